// The one way the door starts and ends a child program (the sysop's shell,
// the external editor, the printer command): finding it, starting it with
// only its standard input, output and error, every signal at its default,
// in a process group of its own, and ending that group.
#pragma once
#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/files.h"
#include "pc/sources.h"
#include "pc/types.h"

namespace pc {

// How long a child that does not end on SIGHUP gets before SIGTERM, and
// again before SIGKILL.
inline constexpr std::uint32_t kChildEndStepMs = 5000;

// What to run: the native path, or a bare name looked up on PATH.
struct ProgramPath {
  std::string path;
  bool searchPath = false;
};

// The program a DOS path names, mapped through `files`: an existing file
// (a directory or a file that may not be run: access denied), else a bare
// name that PATH may find, else not found (or path not found).
Result<ProgramPath> FindProgram(Files& files, std::string_view program);

// How the child's standard input, output and error are made.
struct ChildStdio {
  // Opened read/write as 0, 1 and 2 (the sysop's console terminal).
  std::string terminal;
  // Else these descriptors become 0, 1 and 2 (-1: /dev/null).
  int in = -1, out = -1, err = -1;
  // Keeps the door's own 0, 1 and 2 (a local "/C" command).
  bool inherit = false;
  // The child starts a session whose controlling terminal is `in` (a pty).
  bool controllingTerminal = false;
};

struct ChildLaunch {
  ProgramPath program;
  std::vector<std::string> args;  // argv[1] ...
  std::string directory;          // "" keeps the door's
  std::vector<std::string> env;   // empty: the door's environment
  ChildStdio stdio;
};

struct Child {
  pid_t pid = -1;
  int pidfd = -1;  // readable once the child has ended; -1 when the kernel has none
  DosError error = dos::kOk;
  bool reaped = false;
  int status = 0;
};

// Starts the child: it inherits no descriptor of the door but 0, 1 and 2,
// has every signal at its default and none blocked, and leads a process
// group of its own (a session, with a controlling terminal). The start
// reports the exec's failure as a DOS error (the child never ran).
Child StartChild(const ChildLaunch& launch);
// True once the child has ended and is reaped (status set).
bool ChildReaped(Child& child);
// Waits for the child to end (blocking).
void WaitChild(Child& child);
// Waits up to `ms` for the child and every process of its group to end.
bool WaitChildGroup(Child& child, std::uint32_t ms);
// SIGHUP to the child's process group, then SIGTERM and SIGKILL
// kChildEndStepMs apart, until every process of it has gone.
void EndChildGroup(Child& child);
// Closes the pidfd.
void ReleaseChild(Child& child);
// The exit code DOS function 4Dh gives: the program's, or 128 + n for signal n.
std::uint8_t ChildExitCode(const Child& child);

// The child's end in the one wait: its pidfd becomes readable when it
// exits, which the wait reports as `reason`.
class ChildEndSource : public PollSource {
 public:
  ChildEndSource(int pidfd, WakeReason reason) : fd_(pidfd), reason_(reason) {}
  bool Exited() const { return exited_; }

  int Fd() override { return exited_ ? -1 : fd_; }
  short PollEvents() override { return POLLIN; }
  void OnReady(short) override { exited_ = true; }
  bool HasPending() override { return exited_; }
  WakeReason Reason() const override { return reason_; }

 private:
  int fd_;
  WakeReason reason_;
  bool exited_ = false;
};

// The DOS error for an errno from starting a program: not found, access
// denied, no memory, bad format, environment too large.
DosError StartError(int e);

}  // namespace pc
