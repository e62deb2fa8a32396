/*
 * Feeds terminal bytes to a libvterm terminal and reads its grid back as PC characters and
 * colours. Code page 437 text is turned into UTF-8 first, and AVATAR commands are cut out of the
 * stream and replaced by escape sequences, so every input path ends in Feed and changes the same
 * terminal. Beside that terminal the object keeps a half-received AVATAR command, the insert mode
 * flag, the bell count and the terminal's answers. Row, Text and Contains build on CellAt; Cell
 * packs its colours into an attribute byte.
 */
#include "tests/harness/vt_screen.h"

#include <vterm.h>

#include <algorithm>
#include <array>

#include "pc/cp437.h"

namespace kelmar::test {
namespace {

// The PC's 16 text colours as RGB.
constexpr std::array<std::array<std::uint8_t, 3>, 16> kPcRgb = {{
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};
// ANSI colour number (SGR 30 + n) -> PC colour number, and back.
constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

// Default colours become light grey on black. Indexes 0-15 keep their bright bit and have the low
// three bits reordered: index 9 gives 4 + 8 = 12.
int PcColour(const VTermColor& colour, bool foreground) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&colour) && foreground) return 7;
  if (VTERM_COLOR_IS_DEFAULT_BG(&colour) && !foreground) return 0;
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    const int index = colour.indexed.idx;
    if (index < 16) return kAnsiToPc[index & 7] + (index & 8);
  }
  VTermColor rgb = colour;
  if (!VTERM_COLOR_IS_RGB(&rgb)) {
    // A 256-colour index beyond the first 16: the nearest PC colour.
    return foreground ? 7 : 0;
  }
  // Smallest squared RGB distance wins, and a tie keeps the lower number. {0, 0, 200} is 900 away
  // from colour 1 and 40000 from colour 0, so it reads as 1.
  int best = 0;
  int bestDistance = 1 << 30;
  for (int pc = 0; pc < 16; ++pc) {
    const int dr = rgb.rgb.red - kPcRgb[pc][0];
    const int dg = rgb.rgb.green - kPcRgb[pc][1];
    const int db = rgb.rgb.blue - kPcRgb[pc][2];
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      best = pc;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

VtScreen::VtScreen(int columns, int rows) : columns_(columns), rows_(rows) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  VTermState* state = vterm_obtain_state(vt_);
  // Each ANSI slot gets the RGB of its PC counterpart: slot 1 is loaded with PC colour 4, {170, 0,
  // 0}.
  for (int ansi = 0; ansi < 16; ++ansi) {
    const int pc = kAnsiToPc[ansi & 7] + (ansi & 8);
    VTermColor colour;
    vterm_color_rgb(&colour, kPcRgb[pc][0], kPcRgb[pc][1], kPcRgb[pc][2]);
    vterm_state_set_palette_color(state, ansi, &colour);
  }
  screen_ = vterm_obtain_screen(vt_);
  // libvterm keeps the pointer to this table, so it must outlive the constructor. One table serves
  // all screens because `this` travels as the user pointer.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.bell = &VtScreen::OnBell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_output_set_callback(vt_, &VtScreen::OnOutput, this);
  vterm_screen_reset(screen_, 1);
}

// Freeing the terminal also frees the state and screen obtained from it.
VtScreen::~VtScreen() { vterm_free(vt_); }

int VtScreen::OnBell(void* user) {
  ++static_cast<VtScreen*>(user)->bells_;
  return 1;
}

// The bytes come with a length and no closing zero. They gather here until TakeReplies.
void VtScreen::OnOutput(const char* bytes, std::size_t length, void* user) {
  static_cast<VtScreen*>(user)->replies_.append(bytes, length);
}

void VtScreen::Feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void VtScreen::FeedCp437(std::string_view bytes) { Feed(pc::Cp437StreamToUtf8(bytes)); }

namespace {

// ECMA-48 SGR for a PC attribute (the AVATAR colour command).
std::string AttributeSgr(std::uint8_t attr) {
  // The same numbers as kAnsiToPc: the table swaps 1 with 4 and 3 with 6, so it is its own
  // inverse.
  static constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
  // The leading 0 drops bold and blink left from earlier text. Attribute 0x1E gives "0;1;33;44".
  std::string sgr = "\x1b[0";
  if (attr & 0x08) sgr += ";1";
  if (attr & 0x80) sgr += ";5";
  sgr += ";3" + std::to_string(kPcToAnsi[attr & 7]);
  sgr += ";4" + std::to_string(kPcToAnsi[(attr >> 4) & 7]) + "m";
  return sgr;
}

// The length of the AVATAR command in `c` once it is complete, or 0 while it
// needs more bytes; -1 when ^V is followed by a byte that is no command.
int AvatarLength(const std::string& c) {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(c[i]); };
  if (at(0) == 0x0C) return 1;
  if (at(0) == 0x19) return c.size() >= 3 ? 3 : 0;
  if (c.size() < 2) return 0;
  // The full length is known from the second byte on, before the rest has arrived, so the caller
  // must compare it with the bytes collected.
  switch (at(1)) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 14: return 2;
    case 1: return 3;
    case 8: return 4;
    case 12: return 5;
    case 13: return 6;
    case 10: case 11: return 7;
    // Two command bytes, the pattern's length, the pattern and a count: a pattern of 2 bytes makes
    // 6.
    case 25: return c.size() >= 3 ? at(2) + 4 : 0;
    default: return -1;
  }
}

}  // namespace

void VtScreen::FeedAvatar(std::string_view bytes) {
  std::string plain;
  for (char byte : bytes) {
    // A command byte counts as a start only when nothing is being collected; inside a command the
    // same value is a plain parameter.
    if (avatar_.empty() && byte != 0x0C && byte != 0x16 && byte != 0x19) {
      plain += byte;
      continue;
    }
    avatar_ += byte;
    const int length = AvatarLength(avatar_);
    if (length == -1) {
      plain += avatar_;  // not a command: shown as it is
      avatar_.clear();
    } else if (length > 0 && avatar_.size() == static_cast<std::size_t>(length)) {
      // Text before the command goes out first, so that it lands at the old cursor position and in
      // the old colour.
      FeedCp437(plain);
      plain.clear();
      // avatar_ must be empty before the command runs, since a repeated pattern calls FeedAvatar
      // again and would otherwise add to it.
      const std::string command = avatar_;
      avatar_.clear();
      AvatarCommand(command);
    }
  }
  FeedCp437(plain);
}

void VtScreen::AvatarCommand(const std::string& c) {
  const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(c[i]); };
  // Insert mode lasts through text, character repeats and a second insert command; any other
  // command ends it before taking effect.
  if (avatarInsert_ && !(at(0) == 0x16 && at(1) == 9) && at(0) != 0x19) {
    Feed("\x1b[4l");
    avatarInsert_ = false;
  }
  if (at(0) == 0x0C) {  // clear the screen, colour 3
    // The colour is set before erasing because the erased cells take the current background.
    Feed(AttributeSgr(3) + "\x1b[2J\x1b[H");
    return;
  }
  if (at(0) == 0x19) {  // repeat a character
    FeedCp437(std::string(at(2), c[1]));
    return;
  }
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  const auto goTo = [](int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  };
  switch (at(1)) {
    case 1: Feed(AttributeSgr(at(2) & 0x7F)); return;
    case 2: Feed("\x1b[5m"); return;
    case 3: Feed("\x1b[A"); return;
    case 4: Feed("\x1b[B"); return;
    case 5: Feed("\x1b[D"); return;
    case 6: Feed("\x1b[C"); return;
    case 7: Feed("\x1b[K"); return;
    case 8: Feed(goTo(at(2), at(3))); return;
    case 9: Feed("\x1b[4h"); avatarInsert_ = true; return;
    case 14: Feed("\x1b[P"); return;
    case 10:
    case 11: {  // scroll an area up or down (0 lines: clear it)
      // An area from row 5 to row 10 with 0 lines scrolls by 6, its whole height, which leaves it
      // blank.
      const int lines = at(2) == 0 ? at(5) - at(3) + 1 : at(2);
      // Mode 69 must be on for "s" to set the left and right margins, and stays on until they are
      // reset. Setting margins moves the cursor, hence the save and restore around it. The
      // literals are split so that the 7 and 8 do not join the hex escape.
      Feed("\x1b" "7\x1b[?69h\x1b[" + std::to_string(at(3)) + ";" + std::to_string(at(5)) + "r\x1b[" +
           std::to_string(at(4)) + ";" + std::to_string(at(6)) + "s\x1b[" + std::to_string(lines) +
           (at(1) == 10 ? "S" : "T") + "\x1b[r\x1b[s\x1b[?69l\x1b" "8");
      return;
    }
    case 12:
    case 13: {  // clear or fill an area from the cursor
      const bool fill = at(1) == 13;
      const std::uint8_t attr = fill ? at(2) : at(2) & 0x7F;
      const char ch = fill ? c[3] : ' ';
      const int rows = fill ? at(4) : at(3);
      const int columns = fill ? at(5) : at(4);
      std::string out = "\x1b" "7" + AttributeSgr(attr);
      for (int row = 0; row < rows && pos.row + row < rows_; ++row) {
        out += goTo(pos.row + row + 1, pos.col + 1);
        // Clipped at the right edge so that a row does not wrap: with pos.col 70 on 80 columns, a
        // width of 20 writes 10 characters.
        out += pc::Cp437StreamToUtf8(std::string(static_cast<std::size_t>(std::min(columns, columns_ - pos.col)), ch));
      }
      // Restoring the cursor also brings back the colours saved with it, so the area's attribute
      // is set once more to stay current.
      Feed(out + "\x1b" "8" + AttributeSgr(attr));
      return;
    }
    case 25: {  // repeat a pattern
      const std::string pattern = c.substr(3, at(2));
      std::string text;
      for (int i = 0; i < at(c.size() - 1); ++i) text += pattern;
      // The text goes back through FeedAvatar, so a pattern may itself hold commands. Pattern "ab"
      // with count 3 feeds "ababab".
      FeedAvatar(text);
      return;
    }
    default:
      return;
  }
}

VtCellInfo VtScreen::CellAt(int column, int row) const {
  VtCellInfo info;
  // A position off the screen gives the default cell: no text, colour 7 on 0.
  if (column < 1 || row < 1 || column > columns_ || row > rows_) return info;
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    pc::AppendUtf8(info.text, cell.chars[i]);
  }
  int fg = PcColour(cell.fg, true);
  int bg = PcColour(cell.bg, false);
  info.bold = cell.attrs.bold;
  // Bold must brighten the foreground before reverse swaps the two: bold 6 on 1, reversed, reads
  // as 1 on 14.
  if (info.bold && fg < 8) fg += 8;
  if (cell.attrs.reverse) std::swap(fg, bg);
  info.fg = fg;
  info.bg = bg;
  info.blink = cell.attrs.blink;
  return info;
}

pc::Cell VtScreen::Cell(int column, int row) const {
  const VtCellInfo info = CellAt(column, row);
  pc::Cell cell;
  VTermScreenCell raw{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
  if (raw.chars[0] == 0) {
    cell.ch = ' ';
  } else {
    cell.ch = pc::UnicodeToCp437(raw.chars[0]).value_or('?');
  }
  // 14 on 1 packs to 0x1E. A bright background and blink share bit 7, so 15 on 12 and a blinking
  // 15 on 4 both give 0xCF.
  cell.attr = static_cast<std::uint8_t>((info.fg & 0x0F) | ((info.bg & 7) << 4) |
                                        ((info.blink || info.bg >= 8) ? 0x80 : 0));
  return cell;
}

std::string VtScreen::Row(int row) const {
  std::string text;
  // Counts bytes, not columns, because a glyph such as ╔ takes three bytes in UTF-8. A blank row
  // stays at 0 and comes back empty.
  std::size_t kept = 0;
  for (int column = 1; column <= columns_; ++column) {
    const VtCellInfo info = CellAt(column, row);
    text += info.text.empty() ? " " : info.text;
    if (!info.text.empty() && info.text != " ") kept = text.size();
  }
  text.resize(kept);
  return text;
}

std::string VtScreen::Text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += Row(row) + "\n";
  return text;
}

// Rows are joined by "\n" with end blanks removed, so text that wraps onto the next row, or a
// search ending in blanks at a row's end, is not found.
bool VtScreen::Contains(std::string_view utf8) const { return Text().find(utf8) != std::string::npos; }

int VtScreen::CursorColumn() const {
  VTermPos pos{};
  // libvterm counts from 0, the callers from 1.
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int VtScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

std::string VtScreen::TakeReplies() {
  std::string replies;
  // The swap leaves replies_ empty, so each answer is handed out once.
  replies.swap(replies_);
  return replies;
}

}  // namespace kelmar::test
