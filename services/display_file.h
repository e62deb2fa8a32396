// Display files: prepared screens stored as files in three forms, .AVT for
// AVATAR callers, .ANS for ANSI callers and .ASC for plain text. The right
// form is looked for in the caller's language directory, the door's own
// directory, the current directory and the host's text directory, and is
// sent byte for byte through the output driver.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelmar {

struct Door;

namespace display {
inline constexpr std::uint8_t kShown = 0;
inline constexpr std::uint8_t kNotFound = 1;
}  // namespace display

// The paths tried for `name`, in order. A name with a backslash, a slash or a
// dot is its own only candidate.
std::vector<std::string> DisplayFileCandidates(const Door& door, std::string_view name);

// Shows the first candidate that opens. Returns display::kShown, or
// display::kNotFound when none opens, or the key the caller or the sysop
// pressed while it was being sent: sending stops there, what is still queued
// for the caller is discarded, and keys typed ahead are dropped. (An extended
// key gives its scan code.)
std::uint8_t ShowDisplayFile(Door& door, std::string_view name);

}  // namespace kelmar
