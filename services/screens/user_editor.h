// The sysop's user editor: a full-screen form on the local screen over the
// caller's record in memory (the user record inside EXITINFO.BBS and the
// caller's time limit for this call). The caller sees nothing of it: output
// to the caller is suspended while it is open, and the caller's keys wait.
// When the user record or the extended user block changed, the sysop is
// asked on the local keyboard whether to keep the changes. Nothing is
// written here: the record reaches the BBS with the drop file at the end of
// the call.
#pragma once
#include <cstdint>
#include <string_view>

namespace kelmar {

struct Door;

// Fields of the main form are numbered 1 to 54 in their tab order, those of
// the flags window 101 to 116.
inline constexpr int kFirstUserField = 1, kLastUserField = 54;
inline constexpr int kFirstFlagField = 101, kLastFlagField = 116;
inline constexpr int kPasswordField = 4;
inline constexpr int kFlagsButtonField = 40;
inline constexpr int kUploadsField = 41;  // where the form goes on when the flags window closes
// The longest new password the form takes.
inline constexpr std::size_t kPasswordLength = 14;

// The question asked when something changed, centred on row 23.
inline constexpr std::string_view kSaveChangesQuestion = "Save changes (Y/n)";

// Runs the form until the sysop leaves it with Escape; bound to ALT-E.
void EditUser(Door& door);

}  // namespace kelmar
