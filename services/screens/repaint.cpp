#include "services/screens/repaint.h"

#include <algorithm>
#include <vector>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/output_driver.h"

namespace kelmar {

namespace {

// The character a cell is sent as. Control codes cannot be shown through a
// terminal's text stream (the output driver and the caller's terminal would
// act on them: ^A waits for Enter, ^L clears, ESC starts a sequence), so
// they go as blanks; code 0 looks like a blank anyway.
std::uint8_t SentChar(std::uint8_t ch) { return ch < 32 ? ' ' : ch; }

// One character as markup text: a back-quote doubled so that it shows.
void AddChar(std::string& text, std::uint8_t ch) {
  text.push_back(static_cast<char>(ch));
  if (ch == '`') text.push_back('`');
}

}  // namespace

std::vector<std::string> RepaintText(std::span<const pc::Cell> cells) {
  std::vector<std::string> pieces;
  std::string text;
  std::uint8_t attribute = 7;
  const int last = static_cast<int>(std::min<std::size_t>(cells.size(), kRepaintCells)) - 1;
  int run = 0;
  for (int i = 0; i <= last; ++i) {
    ++run;
    const std::uint8_t ch = SentChar(cells[i].ch);
    const std::uint8_t attr = cells[i].attr;
    const bool rowEnd = i % pc::kColumns == pc::kColumns - 1;
    const bool ends = i == last || rowEnd || run == kRepaintMaxRun ||
                      SentChar(cells[i + 1].ch) != ch || cells[i + 1].attr != attr;
    if (!ends) continue;
    if (attr != attribute) {
      text += "`a" + std::to_string(attr) + ":";
      attribute = attr;
    }
    if (run == 1) {
      AddChar(text, ch);
    } else if (run > 3 && ch == ' ' && (attr & 0x70) == 0) {
      // Blanks on black are already there after the clear: move over them.
      text += "`g" + std::to_string((i + 1) % pc::kColumns + 1) + "," +
              std::to_string((i + 1) / pc::kColumns + 1) + ":";
    } else if (run <= 4) {
      for (int k = 0; k < run; ++k) AddChar(text, ch);
    } else {
      text += "`d" + std::to_string(ch) + "," + std::to_string(run) + ":";
    }
    if (rowEnd) text += "`g1,1:`y" + std::to_string(i / pc::kColumns + 2) + ":";
    run = 0;
    if (text.size() > kRepaintFlush) {
      pieces.push_back(std::move(text));
      text.clear();
    }
  }
  if (!text.empty()) pieces.push_back(std::move(text));
  return pieces;
}

void RepaintCallerScreen(Door& door) {
  OutputDriver& out = *door.out;
  const int column = out.CursorColumn();
  const int row = out.CursorRow();
  const std::uint8_t colour = out.CurrentColour();
  const auto& all = door.pc.video.Cells();
  const std::vector<pc::Cell> cells(all.begin(), all.begin() + kRepaintCells);

  out.ClearScreen();
  Write(door, "`a7:");
  for (const std::string& piece : RepaintText(cells)) Write(door, piece);
  Write(door, "`a" + std::to_string(colour) + ":`g" + std::to_string(column) + "," +
                  std::to_string(row) + ":");
}

}  // namespace kelmar
