// The board list: the caller picks the message board that the reader and the
// writer work on. The choice is the door's current board and goes into the
// drop file's last-message-area field, which is written back at once.
#pragma once
#include <cstdint>

#include "msgbase/areas.h"

namespace kelmar {

struct Door;

// Rows of board lines on one page of the list (rows 3 to 22).
inline constexpr int kBoardListFirstRow = 3;
inline constexpr int kBoardListLastRow = 22;

// Rebuilds `areas` from the host's files, lists the boards the caller may
// see twenty a page, reads a board number and sets `currentArea`. An empty
// answer keeps the drop file's board and writes nothing; 0 or a number
// above 200 keeps the drop file's board and writes it back; a number of
// 1..200 becomes the current board even when it is not listed.
void SelectArea(Door& door, AreaTable& areas, std::uint8_t& currentArea);

}  // namespace kelmar
