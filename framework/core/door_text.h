// Plain text output of the framework and the application. Before the
// console driver is installed at start-up (and again after the exit handler
// removed it) the standard output is the local screen only; afterwards every
// write goes through the output driver to the caller and the local screen.
#pragma once
#include <string_view>

namespace kelmar {

struct Door;

// Standard output in its current state.
void Write(Door& door, std::string_view text);
void WriteLine(Door& door, std::string_view text = {});
// The sysop's screen only, whatever the state of the output.
void LocalWrite(Door& door, std::string_view text);
void LocalWriteLine(Door& door, std::string_view text = {});
// The cursor to column, row (from 1), then `text` there through the output
// driver (which must be installed).
void WriteAt(Door& door, int column, int row, std::string_view text);
// Three bells (code 7) without a line end, as the start-up refusals ring.
void ThreeBells(Door& door);

}  // namespace kelmar
