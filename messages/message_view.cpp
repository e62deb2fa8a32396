/*
 * Shows message text while keeping its control characters and markup from acting on the caller's
 * screen. InertText and WriteInert turn control characters into blanks or a mark; WriteMessageLine
 * does the same but carries out the colour sequences that SgrLength recognises and SgrColour can
 * translate. Both writers switch the door's markup off for their own output. DrawMessageHeader
 * paints rows 1 to 6 and leaves the cursor on row 7, sending labels through Write and the header's
 * text fields through WriteInert.
 */
#include "messages/message_view.h"

#include <algorithm>
#include <string>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/output_driver.h"
#include "msgbase/areas.h"
#include "pc/scoped_value.h"
#include "services/screens/line_input.h"

namespace kelmar {

namespace {

constexpr char kEsc = '\x1B';
// Longest parameter list of a colour sequence that is carried out.
constexpr std::size_t kMaxSgrLength = 32;
constexpr int kScreenColumns = 80;

// The unsigned type matters: as a signed char, a byte from 0x80 up would be negative and count as
// a control.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Appends `c` to `out` as it is shown; `column` counts the line's columns.
void AppendInert(std::string& out, char c, int& column) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte == '\t') {
    // Blanks to the next tab stop, never past the screen's last column.
    do {
      out.push_back(' ');
      ++column;
    } while (column % kTabWidth != 0 && column < kScreenColumns);
    return;
  }
  out.push_back(IsControl(byte) ? kInertMark : c);
  ++column;
}

// Length of the colour sequence at the start of `text` (ESC [ digits and
// semicolons m), 0 when there is none.
std::size_t SgrLength(std::string_view text) {
  if (text.size() < 3 || text[0] != kEsc || text[1] != '[') return 0;
  // The m must come by index 31, so a sequence has at most 32 characters, ESC and [ included; a
  // longer one counts as none.
  for (std::size_t i = 2; i < text.size() && i < kMaxSgrLength; ++i) {
    const char c = text[i];
    if (c == 'm') return i + 1;
    if ((c < '0' || c > '9') && c != ';') return 0;
  }
  return 0;
}

// The ANSI colour numbers in PC order (ANSI 1 red is PC 4, and so on).
constexpr std::uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string InertText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int column = 0;
  for (char c : text) AppendInert(out, c, column);
  return out;
}

void WriteInert(Door& door, std::string_view text) {
  const pc::ScopedValue markupOff(door.emulation.markupEnabled, false);
  Write(door, InertText(text));
}

// Applies the parameters from left to right to a PC attribute byte: bits 0 to 2 foreground, 3
// intensity, 4 to 6 background, 7 blink. From 0x07, "1;31;44" gives 0x0F, 0x0C and then 0x1C.
// result is set only after the whole list was understood, so a refused list changes nothing.
// params must hold only digits and semicolons, which SgrLength checks beforehand.
bool SgrColour(std::uint8_t colour, std::string_view params, std::uint8_t& result) {
  std::uint8_t c = colour;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = std::min(params.find(';', at), params.size());
    int p = 0;
    // Three digits at most keep p small. An empty parameter passes and counts as 0, a reset, so
    // "1;" ends at 0x07.
    if (end - at > 3) return false;
    for (std::size_t i = at; i < end; ++i) p = p * 10 + (params[i] - '0');
    if (p == 0) {
      c = 0x07;
    } else if (p == 1) {
      c |= 0x08;
    } else if (p == 2 || p == 22) {
      c &= static_cast<std::uint8_t>(~0x08);
    } else if (p == 5) {
      c |= 0x80;
    } else if (p == 25) {
      c &= static_cast<std::uint8_t>(~0x80);
    } else if (p == 7) {
      // Reverse does not swap the colours: it sets black on light grey and keeps intensity and
      // blink, so 0x1C becomes 0x78.
      c = static_cast<std::uint8_t>((c & 0x88) | 0x70);
    } else if (p == 27) {
      c = static_cast<std::uint8_t>((c & 0x88) | 0x07);
    } else if (p == 8) {
      c = static_cast<std::uint8_t>(c & 0x80);
    } else if (p >= 30 && p <= 37) {
      c = static_cast<std::uint8_t>((c & 0xF8) | kAnsiToPc[p - 30]);
    } else if (p == 39) {
      c = static_cast<std::uint8_t>((c & 0xF8) | 0x07);
    } else if (p >= 40 && p <= 47) {
      c = static_cast<std::uint8_t>((c & 0x8F) | (kAnsiToPc[p - 40] << 4));
    } else if (p == 49) {
      c = static_cast<std::uint8_t>(c & 0x8F);
    } else {
      return false;
    }
    if (end >= params.size()) break;
    at = end + 1;
  }
  result = c;
  return true;
}

void WriteMessageLine(Door& door, std::string_view line) {
  OutputDriver& out = *door.out;
  // Kept so that a colour set within the line does not run on into what is drawn next.
  const std::uint8_t before = out.CurrentColour();
  bool coloured = false;
  std::string shown;
  int column = 0;
  const pc::ScopedValue markupOff(door.emulation.markupEnabled, false);
  for (std::size_t i = 0; i < line.size();) {
    if (const std::size_t length = SgrLength(line.substr(i)); length != 0) {
      std::uint8_t colour = 0;
      // length - 3 leaves out ESC, [ and m. When SgrColour refuses the list, the ESC becomes a
      // mark and the rest shows as text.
      if (SgrColour(out.CurrentColour(), line.substr(i + 2, length - 3), colour)) {
        // Pending text goes out first, in the colour that held when it was read. column runs on,
        // since a colour sequence takes no place on the screen.
        if (!shown.empty()) Write(door, shown);
        shown.clear();
        out.SetCurrentColour(colour);
        out.SendColour();
        coloured = true;
        i += length;
        continue;
      }
    }
    AppendInert(shown, line[i], column);
    ++i;
  }
  if (!shown.empty()) Write(door, shown);
  if (coloured) {
    out.SetCurrentColour(before);
    out.SendColour();
  }
}

namespace {

// Row 1: the board's name, the door's version and the message number.
void DrawTitleRow(Door& door, const AreaRecord& area, std::int16_t number, std::string_view version) {
  OutputDriver& out = *door.out;
  out.SetForeground(3);
  out.MoveCursor(1, 1);
  Write(door, std::string(80, '\xDB'));
  // The same colour as the full blocks just drawn, so the texts look set into the bar.
  out.SetBackground(3);
  out.SetForeground(14);
  out.MoveCursor(2, 1);
  Write(door, "\xFE ");
  WriteInert(door, area.areaName);
  out.SetForeground(8);
  out.MoveCursor(40, 1);
  Write(door, "Kelmar " + std::string(version));
  out.SetForeground(15);
  out.MoveCursor(69, 1);
  Write(door, "Msg: #" + std::to_string(number));
}

// Rows 2 to 5 on blue: date, sender, addressee (with their NetMail
// addresses) and subject.
void DrawFieldRows(Door& door, const MsgHdrRecord& header) {
  OutputDriver& out = *door.out;
  out.SetBackground(1);
  const bool netMail = (header.attributes & msg_attr::kNetMail) != 0;
  auto row = [&](int y, std::string_view label) {
    out.MoveCursor(1, y);
    out.ClearToLineEnd();
    Write(door, label);
  };
  auto address = [&](int zone, int net, int node) {
    if (!netMail) return;
    Write(door, " on (" + std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node) + ")");
  };
  row(2, "`f7: Posted  : `f11:");
  WriteInert(door, FormatDate(door, header.postDate, 0) + "   " + header.postTime);
  row(3, "`f7: From    : `f11:");
  WriteInert(door, header.fromName);
  address(header.origZone, header.origNet, header.origNode);
  row(4, "`f7: To      : `f11:");
  WriteInert(door, header.toName);
  address(header.destZone, header.destNet, header.destNode);
  row(5, "`f7: Subject : `f11:");
  if (header.netAttributes & net_attr::kFile) {
    out.SetForeground(15);
    Write(door, "File(s) attached to this message...");
  } else {
    out.SetForeground(11);
    if (header.subject.empty()) {
      Write(door, "No subject present...");
    } else {
      WriteInert(door, header.subject);
    }
  }
}

// Row 6: the reply badges and the attribute badges.
void DrawBadges(Door& door, const MsgHdrRecord& header) {
  OutputDriver& out = *door.out;
  out.SetForeground(9);
  out.MoveCursor(1, 6);
  Write(door, std::string(80, '\xDB'));
  out.SetForeground(3);
  auto badge = [&](std::string_view text) {
    out.SetForeground(15);
    out.SetBackground(5);
    Write(door, text);
    out.SetForeground(3);
    out.SetBackground(0);
  };
  auto separator = [&] {
    out.SetForeground(9);
    Write(door, "\xDB");
    out.SetForeground(15);
    out.SetBackground(5);
  };
  if (header.prevReply != 0) {
    out.MoveCursor(2, 6);
    badge(" < #" + std::to_string(header.prevReply) + " ");
  }
  // The columns are fixed: a badge with a five-digit number is 10 wide, so the first ends at
  // column 11 and this one at 24, before the attribute badges at 26.
  if (header.nextReply != 0) {
    out.MoveCursor(15, 6);
    badge(" #" + std::to_string(header.nextReply) + " > ");
  }
  out.MoveCursor(26, 6);
  if (header.attributes & msg_attr::kPrivate) badge(" Private ");
  if (header.attributes & msg_attr::kReceived) {
    separator();
    badge(" Received ");
  }
  if (header.netAttributes & net_attr::kFile) {
    separator();
    badge(" File ");
  }
  if (header.attributes & msg_attr::kNetMail) {
    static constexpr std::string_view kNetNames[] = {" Kill ",        " Sent ",        " File ",       " Crash ",
                                                     " Req.Receipt ", " Aud.Receipt ", " Rtn.Receipt "};
    separator();
    // Bit n carries name n: 0x09 shows Kill and Crash.
    for (int bit = 0; bit < 7; ++bit) {
      if (header.netAttributes & (1u << bit)) badge(kNetNames[bit]);
    }
  }
}

}  // namespace

void DrawMessageHeader(Door& door, const AreaRecord& area, const MsgHdrRecord& header, std::int16_t number,
                       std::string_view version) {
  OutputDriver& out = *door.out;
  out.ClearScreen();
  DrawTitleRow(door, area, number, version);
  DrawFieldRows(door, header);
  DrawBadges(door, header);
  // A separator with no badge after it leaves background 5 on, as for NetMail with none of the
  // seven bits set, so the colours are reset here for the text below.
  out.SetBackground(0);
  out.SetForeground(3);
  out.MoveCursor(1, 7);
}

}  // namespace kelmar
