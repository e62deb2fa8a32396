// One line to the sysop's printer.
#pragma once
#include <string_view>

#include "pc/devices.h"

namespace kelmar {

// Prints `line` with its CR LF in one write; false when the printer refused
// it (off line, not ready, or the write failed).
bool PrintLine(pc::Printer& printer, std::string_view line);

}  // namespace kelmar
