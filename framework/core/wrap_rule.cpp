#include "framework/core/wrap_rule.h"

#include <algorithm>

#include "framework/core/ansi_caller.h"

namespace kelmar {

namespace {

constexpr std::uint8_t kCtrlL = 12;
constexpr std::uint8_t kCtrlV = 22;
constexpr std::uint8_t kCtrlY = 25;

// What bytes for the caller do while a wrap is pending, that is while a
// VT-type terminal may still hold its cursor on column 80 of the wrap's row.
enum class WrapEffect {
  kKeeps,          // colour and bell: the cursor stays where it is on both kinds
  kSettles,        // a printable character, an absolute move, a clear screen:
                   // both kinds end on the same cell
  kNeedsPosition,  // anything else: the local cursor's position must go first
};

// One byte outside escape sequences and AVATAR commands.
WrapEffect ByteEffect(std::uint8_t byte) {
  switch (byte) {
    case 8:   // BS
    case 9:   // TAB
    case 10:  // LF, and VT and FF, which VT-type terminals take as LF
    case 11:
    case 12:
    case 13:  // CR
      return WrapEffect::kNeedsPosition;
    default:
      // The other control characters move nothing on a VT-type terminal
      // (the local screen shows them as characters).
      return byte < 32 || byte == 127 ? WrapEffect::kKeeps : WrapEffect::kSettles;
  }
}

// An ANSI sequence from bytes[i] (an ESC): SGR keeps (i moves past it),
// CUP and HVP settle unless onto the very cell a VT-type cursor waits on
// (libvterm keeps its wait there), anything else needs the position.
WrapEffect EscapeEffect(std::string_view bytes, std::size_t& i, int wrapRow) {
  auto at = [bytes](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const std::size_t size = bytes.size();
  if (i + 1 >= size || at(i + 1) != '[') return WrapEffect::kNeedsPosition;
  int parameters[2] = {0, 0};
  int index = 0;
  std::size_t end = i + 2;
  for (; end < size && ((at(end) >= '0' && at(end) <= '9') || at(end) == ';'); ++end) {
    if (at(end) == ';') {
      ++index;
    } else if (index < 2) {
      parameters[index] = std::min(parameters[index] * 10 + (at(end) - '0'), 1000);
    }
  }
  if (end == size) return WrapEffect::kNeedsPosition;
  if (at(end) == 'm') {
    i = end + 1;
    return WrapEffect::kKeeps;
  }
  if (at(end) != 'H' && at(end) != 'f') return WrapEffect::kNeedsPosition;
  const int column = std::max(parameters[1], 1), row = std::max(parameters[0], 1);
  return column == pc::kColumns && row == wrapRow ? WrapEffect::kNeedsPosition
                                                  : WrapEffect::kSettles;
}

WrapEffect EffectOnWrap(std::string_view bytes, int wrapRow) {
  const std::size_t size = bytes.size();
  auto at = [bytes](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t byte = at(i);
    if (byte == 27) {
      const WrapEffect effect = EscapeEffect(bytes, i, wrapRow);
      if (effect != WrapEffect::kKeeps) return effect;
      continue;
    }
    if (byte == kCtrlV && i + 1 < size) {  // AVATAR: colour, blink and insert mode keep
      switch (at(i + 1)) {
        case 1: i += 3; continue;
        case 2:
        case 9: i += 2; continue;
        case 8:
          if (i + 3 >= size) return WrapEffect::kNeedsPosition;
          return at(i + 3) == pc::kColumns && at(i + 2) == wrapRow ? WrapEffect::kNeedsPosition
                                                                    : WrapEffect::kSettles;
        default: return WrapEffect::kNeedsPosition;
      }
    }
    if (byte == kCtrlL) return WrapEffect::kSettles;
    if (byte == kCtrlY) {  // a repeat of no characters keeps
      if (i + 2 >= size) return WrapEffect::kNeedsPosition;
      if (at(i + 2) != 0) return WrapEffect::kSettles;
      i += 3;
      continue;
    }
    const WrapEffect effect = ByteEffect(byte);
    if (effect != WrapEffect::kKeeps) return effect;
    ++i;
  }
  return WrapEffect::kKeeps;
}

}  // namespace

void WrapRule::NoteWrap(int row, std::string& out) {
  if (row < video_.WindowBottom() - video_.WindowTop() + 1) {
    row_ = row;
    return;
  }
  // The window's bottom row: the local screen scrolled at once, as a
  // BIOS-type terminal does on its last row. A space makes a VT-type
  // terminal take its wrap now too, and a backspace steps back: both stand
  // on column 1 of a blank row, as the local cursor does.
  out.append(" \b");
  row_ = 0;
}

void WrapRule::Settle(std::string_view bytes, int column, int row, std::string& out) {
  if (row_ == 0) return;
  const WrapEffect effect = EffectOnWrap(bytes, row_);
  if (effect == WrapEffect::kNeedsPosition) AppendPosition(column, row, out);
  if (effect != WrapEffect::kKeeps) row_ = 0;
}

void WrapRule::Append(std::string_view bytes, int column, int row, std::string& out) {
  Settle(bytes, column, row, out);
  out.append(bytes);
}

void WrapRule::AppendText(std::string_view text, int column, int row, std::string& out) {
  Settle(text, column, row, out);
  encoding_.Append(out, text);
}

bool WrapRule::KeepsWait(std::uint8_t byte, int column, int row, std::string& out) {
  const WrapEffect effect = ByteEffect(byte);
  if (effect == WrapEffect::kKeeps) return true;
  if (effect == WrapEffect::kNeedsPosition) AppendPosition(column, row, out);
  row_ = 0;
  return false;
}

void WrapRule::AppendPosition(int column, int row, std::string& out) const {
  switch (terminal_) {
    case CallerTerminal::kAvatar:
      out.append({static_cast<char>(kCtrlV), 8, static_cast<char>(row), static_cast<char>(column)});
      // The move ends AVATAR insert mode on the caller's side; here it goes on.
      if (colours_.avatarInsert) out.append({static_cast<char>(kCtrlV), 9});
      return;
    case CallerTerminal::kAnsi:
      out.append(AnsiPositionCommand(column, row));
      return;
    case CallerTerminal::kPlain: {
      // A plain terminal has no cursor command: the character under the
      // cursor, written again, makes a VT-type terminal wrap as well, and a
      // backspace steps back onto it.
      std::uint8_t ch =
          video_.At(video_.WindowLeft() + column - 1, video_.WindowTop() + row - 1).ch;
      if (ch < 32 || ch == 127) ch = ' ';
      encoding_.Append(out, std::string_view(reinterpret_cast<const char*>(&ch), 1));
      out.push_back('\b');
      return;
    }
  }
}

}  // namespace kelmar
