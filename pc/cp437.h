// Code page 437, the PC's character set, and Unicode: the glyph each of the
// 256 codes shows on a PC text screen (codes 1-31 and 127 included: on the
// screen they are pictures such as ☺ and ⌂, not control characters).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// The Unicode code point shown for a code; code 0 shows as a blank.
char32_t Cp437ToUnicode(std::uint8_t code);

// The code whose glyph is `codePoint`, or nothing when code page 437 has no
// such glyph. A few look-alikes are accepted as well (Greek beta for sharp s,
// Greek mu for the micro sign, the Ohm sign for Omega).
std::optional<std::uint8_t> UnicodeToCp437(char32_t codePoint);

// Appends the UTF-8 encoding of a code point.
void AppendUtf8(std::string& out, char32_t codePoint);

// UTF-8 of a CP437 text with every code shown as its glyph.
std::string Cp437GlyphsToUtf8(std::string_view cp437);

// UTF-8 of a CP437 byte stream meant for a terminal: codes below 128 pass
// unchanged (so control characters and escape sequences keep working), codes
// 128-255 become their glyphs.
std::string Cp437StreamToUtf8(std::string_view cp437);

}  // namespace pc
