// The start and the end of a call: the framework's module initialisation,
// StartDoor with host detection and the drop files, the write-back of
// EXITINFO.BBS and the framework's exit handler.
#pragma once
#include <optional>
#include <string>

#include "framework/records/runtime_error.h"
#include "pc/types.h"

namespace kelmar {

struct Bbs;
struct Door;

// Registers the framework's exit handler first in the exit chain (so it
// runs last), empties the sysop-key table and installs its defaults.
// (StartDoor prepares what a crash saves.)
void InstallFramework(Door& door);
// Everything a call needs before the application's first screen; ends the
// door (exit code 0) with a message when a host file is missing.
void StartDoor(Door& door);
// Host kind: RemoteAccess when Config.RA is found, another BBS when DORINFO
// is set; otherwise the door stops.
void DetectHost(Door& door);
void ReadExitInfo(Door& door);
// Picks the caller's language with its fallbacks (language 1, then
// ENGLISH.RAL, then no file and built-in texts only) and opens the file.
void LoadLanguage(Door& door);
void ReadDorInfo(Door& door);
// Why EXITINFO.BBS could not be written back.
struct DropFileFailure {
  std::string path;
  IoOperation operation = IoOperation::kOther;
  pc::DosError error = 0;
  bool opened = false;  // it opened, and a write, commit or close failed
};
// Writes the caller's record back to EXITINFO.BBS (committed to disk); the
// failure, when there is one, as a value.
std::optional<DropFileFailure> SaveExitInfo(Door& door);
// The reason as the log line and standard error give it.
std::string DropFileFailureText(const DropFileFailure& failure);
// The same, with the door's way of failing: a drop file that does not open
// shows why and ends the door; a failed write is a run-time error.
void WriteExitInfo(Door& door);

// The directory of the drop file EXITINFO.BBS: the current directory on a
// multi-node host, else the RA system directory.
std::string ExitInfoDirectory(const Bbs& bbs);
// The program's path cut back to (and including) its last backslash (or
// slash, for a Linux path).
std::string DoorDirectoryOf(const std::string& programPath);

// Keeps what the fatal-signal path saves by itself (the drop file's image,
// the log line's date) current; run by every key check, it encodes the
// record at most once a clock tick.
void KeepCrashSaveCurrent(Door& door);
// The same at once: after a change the door makes itself (a minute counted,
// a sysop key, the user editor's save). While CallPhase::crashImageHeld is
// on (the user editor's form is open) the drop file's image stays as it was.
void RefreshCrashSave(Door& door);

// The framework's exit handler; registered by InstallFramework.
void FrameworkExitHandler(Door& door);

}  // namespace kelmar
