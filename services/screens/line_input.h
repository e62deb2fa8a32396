// The one field editor every typed line of the door goes through, and the
// door-aware form of the date formatting.
//
// EditField edits one line in place at the cursor, on the local screen and
// the caller's terminal alike (through the output driver), with a maximum
// length, a set of accepted characters and a set of codes that end the edit.
// Besides ordinary key codes the terminator set may hold the pseudo-codes
// below; a pseudo-code not in the set is ignored.
#pragma once
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelmar {

struct Door;

using CharSet = std::bitset<256>;

// Codes EditField returns for keys that are not characters.
namespace field {
inline constexpr std::uint8_t kUp = 1;
inline constexpr std::uint8_t kDown = 2;
inline constexpr std::uint8_t kShiftTab = 3;
inline constexpr std::uint8_t kLeftEdge = 4;   // Left at the first position
inline constexpr std::uint8_t kRightEdge = 5;  // Right behind the last character
inline constexpr std::uint8_t kFull = 6;       // typing reached the maximum length
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kCtrlO = 15;
inline constexpr std::uint8_t kCtrlY = 25;
inline constexpr std::uint8_t kCtrlZ = 26;
inline constexpr std::uint8_t kCtrlV = 22;
inline constexpr std::uint8_t kEscape = 27;
}  // namespace field

// Codes `from` to `to` inclusive.
CharSet CharRange(std::uint8_t from, std::uint8_t to);
// The codes of the characters of `chars`.
CharSet CharsOf(std::string_view chars);

// The number typed into a field that accepts only digits (at most nine):
// 0 when the field is empty, nothing when it holds another character (a
// value shown for editing may, a minus sign say).
std::optional<std::uint32_t> FieldNumber(std::string_view text);

// Edits `text` (cut to `maxLength`, 1 to 255) at the cursor; returns the code
// that ended the edit. `fill` shows the empty part of the field. While markup
// is on the back-quote is never accepted, so a caller cannot type markup.
std::uint8_t EditField(Door& door, std::string& text, std::uint8_t maxLength, const CharSet& accepted,
                       const CharSet& terminators, std::uint8_t fill);

// A stored MM-DD-YY date in `format` (0: the caller's own format), with the
// month names of the caller's language.
std::string FormatDate(Door& door, std::string_view date, std::uint8_t format);

}  // namespace kelmar
