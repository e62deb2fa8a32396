// Main-menu command T: a short note the caller writes in the note editor and
// the door prints at once on the sysop's printer (LPT1), during the printing
// hours the door's configuration sets per weekday.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/note.h"

namespace kelmar {

struct Door;

// Whether printing is allowed at `hour` on a day with these hours (both 0:
// the whole day; otherwise from `from` up to, not including, `until`).
bool PrintingAllowed(std::uint16_t from, std::uint16_t until, unsigned hour);

// The printed page, one string per printer line (each is sent with CR LF).
std::vector<std::string> PrintedPage(Door& door, const NoteLines& lines);

void PrinterNote(Door& door);

}  // namespace kelmar
