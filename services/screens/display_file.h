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
struct Bbs;
struct Emulation;

enum class DisplayOutcome : std::uint8_t {
  kShown,     // sent whole
  kNotFound,  // no candidate opens
  kStopped,   // a key stopped it
};

struct DisplayResult {
  DisplayOutcome outcome = DisplayOutcome::kShown;
  std::uint8_t key = 0;  // kStopped: the key (an extended key gives its scan code)
  bool operator==(const DisplayResult&) const = default;
};

// The paths tried for `name`, in order. A name with a backslash, a slash or a
// dot is its own only candidate.
std::vector<std::string> DisplayFileCandidates(const Bbs& bbs, const Emulation& emulation, std::string_view name);

// Shows the first candidate that opens. A key the caller or the sysop
// presses while it is being sent stops it: sending stops there, what is
// still queued for the caller is discarded, keys typed ahead are dropped,
// and the result holds the key.
DisplayResult ShowDisplayFile(Door& door, std::string_view name);

}  // namespace kelmar
