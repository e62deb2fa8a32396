// Sends the sysop's local screen (rows 1 to 23) to the caller again, for when
// the two have drifted apart: the cells are read from video memory and
// written as a compact stream of markup codes (colour, cursor moves, repeats)
// after clearing both screens.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "pc/video.h"

namespace kelmar {

struct Door;

// Cells repainted: rows 1 to 23 less the last cell of row 23, so writing
// them never scrolls the window.
inline constexpr int kRepaintCells = 23 * pc::kColumns - 1;  // 1839
// The longest run one code stands for.
inline constexpr int kRepaintMaxRun = 253;
// The text is handed to the output driver whenever it holds more than this.
inline constexpr std::size_t kRepaintFlush = 100;

// Repaints the caller's screen; the cursor and colour are left where they were.
void RepaintCallerScreen(Door& door);

// The markup text for `cells` (row-major, kRepaintCells of them) written on
// a cleared screen whose current colour is 7, in the pieces the repaint
// hands to the output driver (each piece ends at a run's end).
std::vector<std::string> RepaintText(std::span<const pc::Cell> cells);

}  // namespace kelmar
