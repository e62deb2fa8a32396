// The two text files of paging that other nodes share with the door:
// PageStat.RA, whose first line holds the paging status (1 paging hours,
// 2 off, 3 on), and the page tune PAGE.RA, lines of "TONE f d" and "WAIT d".
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmar {

inline constexpr std::uint8_t kPageStatusHours = 1;
inline constexpr std::uint8_t kPageStatusOff = 2;
inline constexpr std::uint8_t kPageStatusOn = 3;

// The status in the text of PageStat.RA: its first line read as a signed
// 16-bit decimal number (blanks around it allowed), low 8 bits; 1 when the
// text is empty or the line is not a number.
std::uint8_t ParsePageStatus(std::string_view text);
// The whole content written for a status: the decimal number and CR LF.
std::string FormatPageStatus(std::uint8_t status);

// One line of a tune file as written by the tools of this system.
std::string FormatToneLine(std::uint16_t hertz, std::uint16_t hundredths);
std::string FormatWaitLine(std::uint16_t hundredths);

}  // namespace kelmar
