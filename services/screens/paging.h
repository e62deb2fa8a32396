// Paging the sysop and the services around it: whether the sysop takes
// pages now, the page tune on the PC speaker, and the security-level change
// that takes the caller's limits from the host's LIMITS.RA.
//
// DoorWait, the pause that keeps the key check running, is part of the key
// input (framework/input.h) and is reached through this header too.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/input.h"
#include "pc/devices.h"

namespace kelmar {

struct Door;

// One step of a page tune: a tone of `hertz` (0 or up to 18 Hz: silent) or a
// pause, lasting `hundredths` of a second.
struct TuneStep {
  bool tone = false;
  std::uint16_t hertz = 0;
  std::uint32_t hundredths = 0;
  bool operator==(const TuneStep&) const = default;
};

// A line of a tune file: "TONE f d" or "WAIT d" (any letter case, blanks
// around it trimmed, a ";" after the numbers starts a comment). Nothing for
// any other line.
std::optional<TuneStep> ParseTuneLine(std::string_view line);
// The lines of a tune file's text, up to a byte 26 (end of text).
std::vector<std::string> TuneFileLines(std::string_view text);
// The tune played when no tune file opens: 600, 800 and 1000 Hz, 0.3 s each.
inline constexpr TuneStep kBuiltInTune[] = {{true, 600, 30}, {true, 800, 30}, {true, 1000, 30}};

// Plays the page tune until the sysop presses one of `sysopKeys` on the local
// keyboard, one of `callerKeys` arrives from the caller, or the host's page
// length (seconds of tune) has been played. Returns the key, or 0 when the
// time ran out. The tune is `tuneFile` (by that name, in the RA system
// directory, in the door's directory), else PAGE.RA in the RA system
// directory, else the built-in tune. With Scroll Lock on the tune is silent
// but lasts as long.
std::uint8_t PlayPageTune(Door& door, std::string_view sysopKeys, std::string_view callerKeys,
                          std::string_view tuneFile);
// Switches the PC speaker off.
void StopSound(pc::Speaker& speaker);

// Gives the caller security `level` and the limits of LIMITS.RA (current
// directory, else the RA system directory) for the highest level defined at
// or below it: the time limit for this call (the daily limit less the
// minutes used today, at least 1) and the download limit for the connection
// speed. Without LIMITS.RA only the level changes.
void ApplySecurityLimits(Door& door, std::uint16_t level);

}  // namespace kelmar
