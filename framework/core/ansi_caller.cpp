#include "framework/core/ansi_caller.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "framework/core/ansi_display.h"
#include "pc/video.h"

namespace kelmar {

std::string AnsiColourCommand(std::uint8_t from, std::uint8_t to) {
  const bool fromHigh = from & 8, toHigh = to & 8;
  const bool fromBlink = from & 128, toBlink = to & 128;
  // The foreground is the colour 0-15 (intensity included), the background
  // the colour 0-7.
  const int fromFg = from & 15, toFg = to & 15;
  const int fromBg = (from >> 4) & 7, toBg = (to >> 4) & 7;
  bool fgChanged = fromFg != toFg, bgChanged = fromBg != toBg;
  bool highChanged = fromHigh != toHigh, blinkChanged = fromBlink != toBlink;
  std::string command;
  // A loss of high intensity or blink needs a reset ("0") first.
  if ((fromHigh && !toHigh) || (fromBlink && !toBlink)) {
    command = "0;";
    fgChanged = toFg != 7;
    bgChanged = toBg != 0;
    highChanged = toHigh;
    blinkChanged = toBlink;
  }
  if (highChanged && toHigh) command += "1;";
  if (blinkChanged && toBlink) command += "5;";
  if (fgChanged) {
    command += '3';
    command += static_cast<char>('0' + kAnsiColour[toFg & 7]);
    command += ';';
  }
  if (bgChanged) {
    command += '4';
    command += static_cast<char>('0' + kAnsiColour[toBg]);
    command += ';';
  }
  if (command.empty()) return {};
  command.pop_back();
  return "\x1b[" + command + "m";
}

std::string AnsiPositionCommand(int column, int row) {
  const std::string esc = "\x1b[";
  if (column == 1) return row == 1 ? esc + "H" : esc + std::to_string(row) + "H";
  if (row == 1) return esc + ";" + std::to_string(column) + "H";
  return esc + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string AnsiMoveCommand(int column, int row, int toColumn, int toRow) {
  const std::string esc = "\x1b[";
  std::string best = AnsiPositionCommand(toColumn, toRow);
  auto consider = [&best](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  if (toColumn == column) {  // CUU / CUD
    consider(esc + std::to_string(std::abs(toRow - row)) + (toRow < row ? "A" : "B"));
  }
  if (toRow == row) {  // CUB / CUF
    consider(esc + std::to_string(std::abs(toColumn - column)) + (toColumn < column ? "D" : "C"));
  }
  return best;
}

namespace {

// ESC [, parameters (digits and ';'), one final byte: the form both
// families parse alike. A VT-type terminal keeps 16 parameters.
bool PlainForm(std::string_view bytes) {
  if (bytes.size() < 3 || bytes[0] != '\x1b' || bytes[1] != '[') return false;
  int parameters = 1;
  for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == ';') {
      ++parameters;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return parameters <= 16;
}

// Where a VT-type terminal of 80 columns and 25 rows puts its cursor for a
// cursor sequence read from the local cursor's cell (0 and no parameter
// count as 1, and the moves stop at the screen's edges).
void VtCursor(const LocalEscape& local, int& column, int& row) {
  const int n = std::max<int>(local.p1, 1);
  column = local.fromColumn;
  row = local.fromRow;
  switch (local.final) {
    case 'A': row = std::max(row - n, 1); break;
    case 'B': row = std::min(row + n, pc::kRows); break;
    case 'C': column = std::min(column + n, pc::kColumns); break;
    case 'D': column = std::max(column - n, 1); break;
    default:  // H, f
      row = std::min(n, pc::kRows);
      column = std::min(std::max<int>(local.p2, 1), pc::kColumns);
      break;
  }
}

bool Moved(const LocalEscape& local) {
  return local.toColumn != local.fromColumn || local.toRow != local.fromRow;
}

// SGR parameters that mean the same on both families.
bool ColoursMeanTheSame(std::string_view bytes) {
  int value = 0;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      continue;
    }
    if (!SameColourOnBoth(value)) return false;
    value = 0;
  }
  return true;
}

// The whole colour from a reset: what the local colour is, whatever the
// terminal had.
std::string WholeColour(std::uint8_t colour) {
  std::string command = "\x1b[0";
  if (colour & 8) command += ";1";
  if (colour & 128) command += ";5";
  if ((colour & 7) != 7) command += ";3" + std::to_string(kAnsiColour[colour & 7]);
  if ((colour & 0x70) != 0) command += ";4" + std::to_string(kAnsiColour[(colour >> 4) & 7]);
  return command + "m";
}

}  // namespace

void AppendForAnsiCaller(std::string_view bytes, const LocalEscape& local, std::string& out) {
  const bool plain = PlainForm(bytes);
  switch (local.final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'f': {
      int column = 0, row = 0;
      VtCursor(local, column, row);
      if (plain && column == local.toColumn && row == local.toRow) {
        out.append(bytes);
      } else if (Moved(local)) {
        out.append(AnsiPositionCommand(local.toColumn, local.toRow));
      }
      return;
    }
    case 'u':  // the saved position comes back as a position (a VT-type
               // terminal would bring back its colour as well)
      if (Moved(local)) out.append(AnsiPositionCommand(local.toColumn, local.toRow));
      return;
    case 'J':
      if (local.p1 == 2) {
        out.append("\x1b[2J");
        out.append(AnsiPositionCommand(local.toColumn, local.toRow));
      }
      return;
    case 'K':
      out.append(plain && (bytes == "\x1b[K" || bytes == "\x1b[0K") ? bytes : "\x1b[K");
      return;
    case 'L':
    case 'M':
      // A VT-type terminal inserts and deletes within the lines it has and
      // may take its cursor to column 1; the position keeps it on the local
      // cursor's cell.
      if (local.count != 0 && local.p1 == 0) return;
      out.append(plain ? std::string(bytes) : std::string("\x1b[") + std::to_string(std::max<int>(local.p1, 1)) + static_cast<char>(local.final));
      if (local.toColumn != 1) out.append(AnsiPositionCommand(local.toColumn, local.toRow));
      return;
    case 'm':
      out.append(plain && ColoursMeanTheSame(bytes) ? std::string(bytes) : WholeColour(local.colour));
      return;
    default:  // ignored here: not sent
      return;
  }
}

}  // namespace kelmar
