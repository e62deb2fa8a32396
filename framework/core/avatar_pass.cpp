#include "framework/core/avatar_pass.h"

#include <algorithm>
#include <array>

#include "pc/scoped_value.h"

namespace kelmar {

namespace {

constexpr std::uint8_t kCtrlL = 12;
constexpr std::uint8_t kCtrlV = 22;
constexpr std::uint8_t kCtrlY = 25;

bool IsTwoByteCommand(std::uint8_t c2) {
  switch (c2) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 14:
      return true;
    default:
      return false;
  }
}

bool IsValidCommand(std::uint8_t c2) { return (c2 >= 1 && c2 <= 14) || c2 == kCtrlY; }

}  // namespace

bool AvatarPass::Complete() const {
  const std::size_t n = length_;
  const std::uint8_t c1 = collector_[0];
  if (c1 == kCtrlL) return n == 1;
  if (c1 == kCtrlY) return n == 3;
  if (n < 2) return false;
  const std::uint8_t c2 = collector_[1];
  switch (c2) {
    case 1: return n == 3;
    case 8: return n == 4;
    case 12: return n == 5;
    case 13: return n == 6;
    case 10:
    case 11: return n == 7;
    case kCtrlY: return n > 3 && n == static_cast<std::size_t>(collector_[2]) + 4;
    default: return n == 2 && IsTwoByteCommand(c2);
  }
}

void AvatarPass::Feed(std::uint8_t byte, std::string& out) {
  if (length_ == 0 && !IsStarter(byte)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  // Every command completes by kCollectorSize bytes, so the collector never
  // overflows.
  collector_[length_++] = byte;
  if (Complete()) {
    Execute(out);
    return;
  }
  if (length_ == 2 && collector_[0] == kCtrlV && !IsValidCommand(collector_[1])) {
    out.push_back(static_cast<char>(collector_[0]));
    out.push_back(static_cast<char>(collector_[1]));
    length_ = 0;
  }
}

// The fill-area command as the caller's terminal would carry it out, in
// commands without a character argument: the colour, then each row of the
// area (cut as the local screen cuts it) from its first cell, then the
// cursor back where it was.
void AvatarPass::SpellOutFill(std::uint8_t ch, std::uint8_t attr, std::uint8_t rows,
                              std::uint8_t columns) {
  const int column = screen_.Column();
  const int row = screen_.Row();
  const int width = std::min<int>(columns, pc::kColumns + 1 - column);
  const int height = std::min<int>(rows, screen_.BottomRow() + 1 - row);
  std::array<std::uint8_t, 4> colour = {kCtrlV, 1, static_cast<std::uint8_t>(attr & 127)};
  sink_.SendToCaller(std::span<const std::uint8_t>(colour.data(), 3));
  if (attr & 128) {
    colour[1] = 2;
    sink_.SendToCaller(std::span<const std::uint8_t>(colour.data(), 2));
  }
  std::array<std::uint8_t, pc::kColumns> run;
  run.fill(ch);
  for (int y = 0; y < height; ++y) {
    const std::array<std::uint8_t, 4> go = {kCtrlV, 8, static_cast<std::uint8_t>(row + y),
                                             static_cast<std::uint8_t>(column)};
    sink_.SendToCaller(go);
    if (width > 0) sink_.SendTextToCaller(std::span<const std::uint8_t>(run.data(), width));
  }
  const std::array<std::uint8_t, 4> back = {kCtrlV, 8, static_cast<std::uint8_t>(row),
                                             static_cast<std::uint8_t>(column)};
  sink_.SendToCaller(back);
}

void AvatarPass::Execute(std::string& out) {
  // Take the command out first: the repeat-pattern command writes through
  // the driver again, which must start from an empty collector.
  std::array<std::uint8_t, kCollectorSize> cmd;
  const std::size_t n = length_;
  std::copy(collector_.begin(), collector_.begin() + static_cast<std::ptrdiff_t>(n), cmd.begin());
  length_ = 0;
  const std::span<const std::uint8_t> bytes(cmd.data(), n);

  OutputColours& colours = screen_.colours();
  if (cmd[0] == kCtrlL) {  // clear screen: the caller gets colour 3 first
    static constexpr std::uint8_t kColour3[] = {kCtrlV, 1, 3};
    sink_.SendToCaller(kColour3);
    colours.current = colours.lastSent = 3;
    screen_.ClearWindow();
    InsertOff();
    sink_.SendToCaller(bytes);
    sink_.ClearedScreen();
    return;
  }
  if (cmd[0] == kCtrlY) {  // repeat a character, locally without the markup pass
    for (unsigned i = 0; i < cmd[2]; ++i) screen_.Put(cmd[1]);
    if (cmd[1] >= 128 && sink_.CallerReadsUtf8()) {
      // The same characters, one by one: the text path sends each as the
      // UTF-8 form of its glyph.
      std::array<std::uint8_t, 255> run;
      run.fill(cmd[1]);
      sink_.SendTextToCaller(std::span<const std::uint8_t>(run.data(), cmd[2]));
      return;
    }
    sink_.SendToCaller(bytes);
    return;
  }

  const int column = screen_.Column();
  const int row = screen_.Row();
  switch (cmd[1]) {
    case 1:  // set colour
      colours.current = cmd[2] & 127;
      colours.lastSent = colours.current;
      InsertOff();
      break;
    case 2:  // blink on
      colours.current |= 128;
      colours.lastSent = colours.current;
      InsertOff();
      break;
    case 3: screen_.GotoXY(column, row - 1); InsertOff(); break;
    case 4: screen_.GotoXY(column, row + 1); InsertOff(); break;
    case 5: screen_.GotoXY(column - 1, row); InsertOff(); break;
    case 6: screen_.GotoXY(column + 1, row); InsertOff(); break;
    case 7: screen_.ClearToLineEnd(); InsertOff(); break;
    case 8: screen_.GotoXY(cmd[3], cmd[2]); InsertOff(); break;
    case 9: colours.avatarInsert = true; break;
    case 10:
    case 11:
      screen_.ScrollArea(cmd[1] == 10, cmd[2], cmd[3], cmd[4], cmd[5], cmd[6]);
      InsertOff();
      break;
    case 12: {  // clear area
      const std::uint8_t attr = cmd[2] & 127;
      colours.current = colours.lastSent = attr;
      screen_.FillArea(' ', attr, cmd[3], cmd[4]);
      InsertOff();
      break;
    }
    case 13:  // fill area
      if (cmd[3] >= 128 && sink_.CallerReadsUtf8()) SpellOutFill(cmd[3], cmd[2], cmd[4], cmd[5]);
      colours.current = colours.lastSent = cmd[2];
      screen_.FillArea(cmd[3], cmd[2], cmd[4], cmd[5]);
      InsertOff();
      if (cmd[3] >= 128 && sink_.CallerReadsUtf8()) return;
      break;
    case 14: screen_.DeleteChar(); InsertOff(); break;
    case kCtrlY: {  // repeat pattern
      if (patternDepth_ > 0) {
        // A pattern inside a pattern is not expanded again (that could nest
        // without bound): it goes on as text.
        out.append(reinterpret_cast<const char*>(cmd.data()), n);
        return;
      }
      const std::span<const std::uint8_t> pattern(cmd.data() + 3, cmd[2]);
      const unsigned count = cmd[n - 1];
      const pc::ScopedValue depth(patternDepth_, patternDepth_ + 1);
      for (unsigned i = 0; i < count; ++i) sink_.WriteThrough(pattern);
      return;  // the caller receives the expanded text, not the command
    }
    default:
      break;
  }
  sink_.SendToCaller(bytes);
}

}  // namespace kelmar
