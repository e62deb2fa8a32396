// The door's text rules: upper case, trim, two-digit numbers, the host's
// date form, the directory join, and a piece of text repeated.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/clock.h"
#include "pc/files.h"

namespace kelmar {

// Upper case by the door's rule: a-z and the code page 437 pairs 129->154,
// 130->144, 132->142, 134->143, 135->128, 145->146, 148->153, 164->165.
std::string UpperCase(std::string_view text);
char UpperChar(char c);
std::uint8_t UpperChar(std::uint8_t c);
using pc::DirectoryEnd;  // the directory join lives with the file services
using pc::JoinDirectory;
std::string Trim(std::string_view text);  // codes 0, 9, 32 and 255 at both ends
std::string TwoDigits(unsigned value);  // at least two digits, "07"
// The date as MM-DD-YY, the way the host's files store dates.
std::string MmDdYy(const pc::DosDate& date);
// `piece` `count` times over (nothing for a count of 0 or less).
std::string Repeat(std::string_view piece, int count);

}  // namespace kelmar
