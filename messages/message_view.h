// How a message from the base reaches the screen. Its header fields and text
// are other people's words, from other callers and from the network, so they
// are shown inert: markup is off while they are written, every control
// character (the host's ^A ^F ^K ^W macros, AVATAR commands, bells, clears)
// shows as a dot, and an ESC sequence shows as a dot and its plain
// characters, except an ANSI colour sequence (ESC [ ... m) in the text,
// which becomes a colour change for the rest of its line, as other BBS
// readers show it. The door's own texts around the message keep their
// markup codes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/records.h"

namespace kelmar {

struct Door;
struct AreaRecord;

// The character shown in place of a control character of a message.
inline constexpr char kInertMark = '.';
// Columns of a tab stop in message text.
inline constexpr int kTabWidth = 8;

// `text` with every control character (codes 0-31 and 127) as a dot and a
// tab as the blanks to the next tab stop (for header fields and the tests).
std::string InertText(std::string_view text);
// Writes `text` inert (markup off, controls as dots, no colour sequences).
void WriteInert(Door& door, std::string_view text);
// Writes one line of message text inert, with its ANSI colour sequences
// carried out as colour changes (in the caller's emulation, ANSI or AVATAR,
// and on the local screen alike); the colour from before the line is back
// afterwards.
void WriteMessageLine(Door& door, std::string_view line);

// The PC attribute after the ANSI SGR parameters `params` (ECMA-48 8.3.117,
// the ANSI.SYS subset: 0 1 2 5 7 8 22 25 27 30-37 39 40-47 49) are applied
// to `colour`; nothing when a parameter is outside that subset.
bool SgrColour(std::uint8_t colour, std::string_view params, std::uint8_t& result);

// The header of the reader's message screen, rows 1 to 6: board and number,
// date, sender, addressee, subject, the reply badges and the attribute
// badges. Leaves the cursor at 1,7 in colour 3 on black.
void DrawMessageHeader(Door& door, const AreaRecord& area, const MsgHdrRecord& header, std::int16_t number,
                       std::string_view version);

}  // namespace kelmar
