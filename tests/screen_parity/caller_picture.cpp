/*
 * Turns the bytes sent to a caller into the cells that caller would see, and compares two such
 * pictures. CallerPicture picks the emulator: Avatar streams go to BiosTerminal, converted to code
 * page 437 first if they are UTF-8, and ANSI streams go to VtScreen, which has a feed for either
 * charset. Pictures are indexed row by row, with rows and columns counted from 1.
 */
#include "tests/screen_parity/caller_picture.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include "pc/cp437.h"
#include "tests/harness/bios_terminal.h"

namespace kelmar::test {
namespace {

// The code point of the UTF-8 sequence at `at` and its length, when it is a
// well-formed one of two to four bytes.
std::optional<std::pair<char32_t, std::size_t>> DecodeUtf8(std::string_view s, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(s[at]);
  std::size_t length;
  char32_t cp;
  // 0xC0 and 0xC1 are left out because they could only begin an overlong form of an ASCII
  // character.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (at + length > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(s[at + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each following byte adds six bits: E2 96 88 goes from 0x02 to 0x96 to 0x2588.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects values that a shorter sequence could hold, such as E0 80 80 for 0, and those beyond
  // the Unicode range.
  if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return std::nullopt;
  return std::pair{cp, length};
}

bool Blank(std::uint8_t ch) { return ch == 0 || ch == ' '; }

std::string Describe(const pc::Cell& cell) {
  char text[48];
  std::string glyph;
  pc::AppendUtf8(glyph, pc::Cp437ToUnicode(cell.ch));
  std::snprintf(text, sizeof text, "code %u (", cell.ch);
  // The first part is copied into the string here, before the same buffer is used again for the
  // colour.
  std::string out = text + glyph;
  std::snprintf(text, sizeof text, ") colour 0x%02X", cell.attr);
  return out + text;
}

std::string RowText(const Picture& picture, int row) {
  std::string text;
  for (int column = 1; column <= pc::kColumns; ++column) {
    const std::uint8_t ch = picture[(row - 1) * pc::kColumns + column - 1].ch;
    pc::AppendUtf8(text, pc::Cp437ToUnicode(ch));
  }
  return text;
}

}  // namespace

std::string_view NameOf(CallerTerminal terminal) { return terminal == CallerTerminal::kAnsi ? "ansi" : "avatar"; }
std::string_view NameOf(CallerCharset charset) { return charset == CallerCharset::kCp437 ? "cp437" : "utf-8"; }

// Follows the Avatar command structure while converting, because a parameter may have the value of
// a command byte or be no valid text. Without the count, a parameter of 22 would be taken for the
// start of a new command.
std::string AvatarUtf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // The parameter bytes still to come of the command being read; -1 while
  // the byte after ^V (which tells the command) is awaited.
  int parameters = 0;
  bool patternLength = false;  // the next parameter is a ^V ^Y pattern's length
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<std::uint8_t>(utf8[i]);
    std::optional<std::uint8_t> code;
    std::size_t length = 1;
    if (byte < 0x80) {
      code = byte;
    } else if (const auto decoded = DecodeUtf8(utf8, i)) {
      code = pc::UnicodeToCp437(decoded->first);
      length = decoded->second;
    }
    if (parameters > 0) {
      // A parameter that cannot be converted passes through as its raw byte, since a question mark
      // would change a count, colour or position.
      const std::uint8_t value = code ? *code : byte;
      out += static_cast<char>(value);
      i += code ? length : 1;
      --parameters;
      // After the pattern's length come that many characters and a repeat count, so a length of 3
      // leaves 4 bytes to read. This must follow the decrement above, which would otherwise take
      // one off the new total.
      if (patternLength) parameters = value + 1, patternLength = false;
      continue;
    }
    out += static_cast<char>(code.value_or('?'));
    // A malformed byte is skipped singly, but a valid character without a code page 437 equivalent
    // is skipped whole, giving one question mark and not one per byte.
    i += length;
    if (!code) {
      parameters = 0;
      continue;
    }
    // Tested before the plain codes because 25 has two meanings: after ^V it starts a pattern,
    // alone it repeats one character.
    if (parameters == -1) {
      switch (*code) {
        case 1: parameters = 1; break;
        case 8: parameters = 2; break;
        case 12: parameters = 3; break;
        case 13: parameters = 4; break;
        case 10: case 11: parameters = 5; break;
        case 25: parameters = 1, patternLength = true; break;
        default: parameters = 0; break;  // no parameters, or not a command
      }
    } else if (*code == 22) {  // ^V
      parameters = -1;
    } else if (*code == 25) {  // ^Y: the character and the count
      parameters = 2;
    }
  }
  return out;
}

Picture PictureOf(const VtScreen& screen) {
  Picture picture;
  picture.reserve(pc::kColumns * pc::kRows);
  for (int row = 1; row <= pc::kRows; ++row) {
    for (int column = 1; column <= pc::kColumns; ++column) picture.push_back(screen.Cell(column, row));
  }
  return picture;
}

Picture CallerPicture(std::string_view stream, CallerTerminal terminal, CallerCharset charset) {
  if (terminal == CallerTerminal::kAvatar) {
    BiosTerminal avatar(true);
    avatar.Feed(charset == CallerCharset::kUtf8 ? AvatarUtf8ToCp437(stream) : std::string(stream));
    const auto& cells = avatar.video().Cells();
    return Picture(cells.begin(), cells.end());
  }
  VtScreen screen;
  if (charset == CallerCharset::kUtf8) {
    screen.Feed(stream);
  } else {
    screen.FeedCp437(stream);
  }
  return PictureOf(screen);
}

::testing::AssertionResult SamePicture(const Picture& local, const Picture& caller, int firstRow, int lastRow) {
  // Both row limits are inclusive, and both pictures must hold all rows up to lastRow, as the
  // cells are indexed directly.
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = 1; column <= pc::kColumns; ++column) {
      const std::size_t at = static_cast<std::size_t>((row - 1) * pc::kColumns + column - 1);
      const pc::Cell& l = local[at];
      const pc::Cell& c = caller[at];
      // A blank shows no foreground, so two blanks need only the same background bits: a zero with
      // colour 0x07 equals a space with 0x0F, but not one with 0x17. Any other pair must match in
      // code and colour.
      const bool same = Blank(l.ch) && Blank(c.ch) ? (l.attr & 0x70) == (c.attr & 0x70) : l == c;
      if (same) continue;
      return ::testing::AssertionFailure()
             << "first difference at row " << row << ", column " << column << ": local " << Describe(l)
             << ", caller " << Describe(c) << "\n  local  row " << row << ": |" << RowText(local, row) << "|"
             << "\n  caller row " << row << ": |" << RowText(caller, row) << "|";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kelmar::test
