// The small PC devices on Linux: environment, the printer LPT1, child
// programs, signals, and the multitasker and EMS identification calls (which
// nothing answers on Linux).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/child_process.h"
#include "pc/devices.h"
#include "pc/files.h"
#include "pc/fossil.h"
#include "pc/sources.h"
#include "pc/wait.h"

namespace pc {

// --- signals shared with the other parts of the PC layer ---------------------

// True once SIGHUP arrived: the caller's line is gone, so every link reports
// no carrier. Cheap (reads one flag); safe to call from anywhere.
bool HangupSeen();
// A function that puts the sysop's terminal back; the fatal-signal path calls
// every registered one (after the door's fatal handler, before the process
// ends with the signal). It must only make async-signal-safe calls. At most 8.
void RegisterTerminalRestore(void (*restore)());
void UnregisterTerminalRestore(void (*restore)());


// --- environment ---------------------------------------------------------------

class LinuxEnvironment : public Environment {
 public:
  // The process's environment. COMSPEC, when unset, answers with the sysop's
  // shell ($SHELL, else /bin/sh), so the door's shell and editor commands run
  // the shell a Linux sysop expects.
  std::optional<std::string> Get(std::string_view name) override;
  // The Linux path of the running program (/proc/self/exe); slashes separate
  // in every path the door builds from it.
  std::string ProgramPath() override;
};

// --- printer -------------------------------------------------------------------

// LPT1 from KELMAR_LPT1: a file that every write appends to, or "|command":
// a pipe to that command run by /bin/sh (started at the first write; its own
// output goes to /dev/null so it cannot reach the caller's link or the local
// screen). Unset or empty: a printer that is not ready, whose every write
// fails with dos::kNotReady.
class LinuxPrinter : public Printer {
 public:
  explicit LinuxPrinter(std::optional<std::string> target);
  ~LinuxPrinter() override;
  LinuxPrinter(const LinuxPrinter&) = delete;
  LinuxPrinter& operator=(const LinuxPrinter&) = delete;

  bool Ready() override;
  // The bytes leave in one write() call; a failure is dos::kWriteFault (or
  // dos::kNotReady when the file or command cannot be opened or started).
  DosError Write(std::span<const std::uint8_t> bytes) override;

 private:
  DosError OpenTarget();

  std::string target_;
  int fd_ = -1;
  pid_t child_ = -1;
  bool failed_ = false;
};

// --- child programs ------------------------------------------------------------

// Runs a program as DOS exec would: the path is a DOS path mapped through
// Files (a bare name not found in the current directory is looked up on
// PATH), the child starts in the Files' current directory, and the DOS tail
// "/C command ..." becomes the shell's "-c" with the rest; any other tail is
// split into arguments at blanks (double quotes group). Every child starts
// through the one child-program code (child_process.h): no descriptor of the
// door but 0, 1 and 2, every signal at its default, a process group of its
// own, which is the foreground job of its terminal.
//
// Whose program it is: a "/C" command (the external editor in local mode)
// keeps the door's standard input and output. Any other run (the sysop's
// shell, started with an empty tail) is the sysop's: when SetLocalTerminal
// was given, its standard input, output and error are the local console's
// terminal, and with no local console it is not run (error 5), so the caller
// is never handed the sysop's shell. While it runs the door waits for its
// end or a signal (SIGHUP, SIGTERM, SIGINT, SIGQUIT): a signal ends the
// child's process group (SIGHUP, then SIGTERM and SIGKILL 5 s apart) and the
// call returns, for the door's key check to act on the signal. A caller who
// hangs up meanwhile does not end the sysop's shell.
class LinuxPrograms : public Programs {
 public:
  explicit LinuxPrograms(Files& files) : files_(files) {}

  // Called around each child: `before` hands the console and the link over
  // (terminal back to normal, link descriptors kept open across exec),
  // `after` takes them back (raw mode, full redraw).
  void SetHandover(std::function<void()> before, std::function<void()> after) {
    before_ = std::move(before);
    after_ = std::move(after);
  }
  // The device of the local console's terminal, or "" when there is none.
  void SetLocalTerminal(std::function<std::string()> terminal) { terminal_ = std::move(terminal); }
  // The caller's link and the one wait, for RunForCaller (child_pty.cpp).
  void SetCallerLink(Fossil* fossil, Waiter* waiter, PollRegistry* registry) {
    fossil_ = fossil;
    waiter_ = waiter;
    registry_ = registry;
  }

  DosError Run(std::string_view program, std::string_view tail) override;
  // On a pseudo-terminal relayed to the caller's link (child_pty.h).
  DosError RunForCaller(std::string_view program, std::string_view tail,
                        const CallerTerminal& terminal) override;
  std::uint8_t LastExitCode() override { return lastExitCode_; }

  // The argument vector a DOS tail gives a program (without argv[0]).
  static std::vector<std::string> TailArguments(std::string_view tail);
  // True for a DOS "/C command" tail.
  static bool IsCommandTail(std::string_view tail);

 private:
  Files& files_;
  std::function<void()> before_, after_;
  std::function<std::string()> terminal_;
  Fossil* fossil_ = nullptr;
  Waiter* waiter_ = nullptr;
  PollRegistry* registry_ = nullptr;
  std::uint8_t lastExitCode_ = 0;
};

// --- signals -------------------------------------------------------------------

// SIGHUP, SIGTERM and SIGINT become events: their handlers write to a
// self-pipe that the one wait polls, so a signal wakes a wait at once, and the
// door's key check turns the event into its ordinary exit chain. SIGPIPE is
// ignored (a failed write to the link is carrier loss). Fatal signals run,
// once and on an alternate stack (so a stack overflow is caught too), the
// process's crash save (ProcessCrashSave: no allocation, no lock), the fatal
// handler, then the registered terminal restores, then end the process with
// the same signal. A fatal handler that hangs (it is not async-signal-safe) is
// cut off by an alarm after SetFatalSaveLimit seconds (10), and one that
// crashes still gets the terminals restored. One instance per process; its
// destructor puts the previous dispositions back.
class LinuxEvents : public Events, public PollSource {
 public:
  explicit LinuxEvents(PollRegistry& registry);
  ~LinuxEvents() override;
  LinuxEvents(const LinuxEvents&) = delete;
  LinuxEvents& operator=(const LinuxEvents&) = delete;

  SignalEvent TakePending() override;
  void SetFatalHandler(std::function<void(int)> handler) override;
  void SetFatalSaveLimit(unsigned seconds);
  CrashSave& Crash() override { return ProcessCrashSave(); }

  int Fd() override { return readFd_; }
  short PollEvents() override;
  void OnReady(short revents) override;
  bool HasPending() override { return !pending_.empty(); }
  WakeReason Reason() const override { return WakeReason::kSignal; }

 private:
  void Drain();

  PollRegistry& registry_;
  int readFd_ = -1;
  std::deque<SignalEvent> pending_;
  std::function<void(int)> fatal_;
};

// --- multitaskers and EMS -----------------------------------------------------

// On Linux no multitasker answers its identification call and DOS reports
// 7.10. ReleaseTimeSlice is the door's idle wait: one tick in the Waiter, which
// returns at once when a key, a byte or a signal arrives.
class LinuxMultitaskers : public Multitaskers {
 public:
  explicit LinuxMultitaskers(Waiter& waiter) : waiter_(waiter) {}
  std::optional<std::uint16_t> Desqview() override { return std::nullopt; }
  std::uint16_t TopView() override { return 0; }
  std::uint16_t DosVersion() override { return 0x0A07; }
  std::uint16_t WindowsEnhanced() override { return 0x1600; }
  std::uint8_t DoubleDos() override { return 0; }
  std::uint16_t WindowsStandard() override { return 0x4680; }
  bool TaskSwitcher() override { return false; }
  bool MultiDosSignature() override { return false; }
  std::uint16_t Vmix() override { return 0; }
  std::uint16_t VmixVersion() override { return 0; }
  std::optional<std::uint16_t> DesqviewShadowSegment(std::uint16_t) override {
    return std::nullopt;
  }
  void ReleaseTimeSlice() override { waiter_.Wait(kTickMs); }

 private:
  Waiter& waiter_;
};

// No EMS driver on Linux.
class LinuxEms : public Ems {
 public:
  bool Installed() override { return false; }
  std::optional<std::uint16_t> Allocate(std::uint16_t) override { return std::nullopt; }
  std::optional<std::uint16_t> PageFrame() override { return std::nullopt; }
  std::optional<std::span<std::uint8_t>> Map(std::uint16_t, std::uint16_t) override {
    return std::nullopt;
  }
  bool Release(std::uint16_t) override { return false; }
};

}  // namespace pc
