// The framework's sysop-key procedures that talk to the sysop on the status
// line or end the call for the sysop: paging options (ALT-O), the caller's
// security level (ALT-S) and the lock-out (ALT-L). They use the door's
// services (display files, LIMITS.RA, the page tune), so they sit above the
// framework's core and reach it through the sysop-key table: the program
// puts them in their slots with InstallPromptKeys after InstallFramework.
// The hang-up, sysop-next and time keys are in sysop_hooks.h.
#pragma once
#include <cstdint>

namespace kelmar {

struct Door;
struct SysopHooks;

// ALT-O: "Paging options: Paging Hours/Off/oN. (H/O/N)"; H, O or N writes
// paging status 1, 2 or 3 to PageStat.RA, Escape keeps it.
void PagingOptions(Door& door);
// ALT-S: "Enter new security: "; digits (at most 65000), backspace, Enter
// applies the level with the limits of LIMITS.RA, Escape changes nothing.
void SecurityLevel(Door& door);
// ALT-L: security 0, the LockOut display file (or language text 37), the log
// line, no time left, hang up and end the door.
[[noreturn]] void LockOut(Door& door);

// Puts the three procedures above in their slots (ALT-O, ALT-S, ALT-L).
void InstallPromptKeys(SysopHooks& hooks);

// The next key from the local keyboard for a status-line prompt
// (ReadLocalKey), Escape (27) when the wait cannot go on.
std::uint8_t ReadPromptKey(Door& door);

}  // namespace kelmar
