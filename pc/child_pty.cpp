#include "pc/child_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "pc/child_process.h"
#include "pc/linux_devices.h"

extern char** environ;

namespace pc {

namespace {

// Caller's bytes held for a child that does not read them; beyond this the
// caller's typing is dropped, as a full keyboard buffer drops keys.
constexpr std::size_t kToChildLimit = 64 * 1024;
// The longest the relay sleeps before it looks at the carrier again (a
// serial line's DCD is not a descriptor event).
constexpr std::uint32_t kCarrierLookMs = 1000;

// The pty's master side in the one wait: the child's output, and room for
// the caller's bytes.
class MasterSource : public PollSource {
 public:
  int fd = -1;
  bool wantRead = true;
  bool wantWrite = false;
  bool readable = false;
  bool writable = false;

  int Fd() override { return fd; }
  short PollEvents() override {
    return static_cast<short>((wantRead && !readable ? POLLIN : 0) | (wantWrite && !writable ? POLLOUT : 0));
  }
  void OnReady(short revents) override {
    // A hang-up (no slave left open) or an error: the next read reports it.
    if ((revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) readable = true;
    if ((revents & POLLOUT) != 0) writable = true;
  }
  bool HasPending() override { return fd >= 0 && ((wantRead && readable) || (wantWrite && writable)); }
  WakeReason Reason() const override { return WakeReason::kLink; }
};

struct Registered {
  PollRegistry& registry;
  PollSource* source;
  Registered(PollRegistry& r, PollSource* s) : registry(r), source(s) { registry.Add(source); }
  ~Registered() { registry.Remove(source); }
};

bool Carrier(Fossil& fossil, std::uint16_t port) {
  return (fossil.Status(port) & fossil_status::kCarrier) != 0;
}

// The pty's two ends, the window set on the slave; false when there is none.
struct Pty {
  int master = -1;
  int slave = -1;
};
bool OpenPty(const CallerTerminal& terminal, Pty& pty) {
  pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char slaveName[128] = {};
  if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0 ||
      ptsname_r(pty.master, slaveName, sizeof slaveName) != 0 ||
      (pty.slave = open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
    if (pty.master >= 0) close(pty.master);
    return false;
  }
  winsize size{};
  size.ws_row = terminal.rows;
  size.ws_col = terminal.columns;
  ioctl(pty.slave, TIOCSWINSZ, &size);
  return true;
}

// The door's environment with the terminal's type and size.
std::vector<std::string> TerminalEnvironment(const CallerTerminal& terminal) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("TERM=") || entry.starts_with("COLUMNS=") || entry.starts_with("LINES=")) continue;
    env.emplace_back(entry);
  }
  env.push_back("TERM=" + terminal.type);
  env.push_back("COLUMNS=" + std::to_string(terminal.columns));
  env.push_back("LINES=" + std::to_string(terminal.rows));
  return env;
}

// The relay between the pty's master side and the caller's link.
class Relay {
 public:
  Relay(const CallerTerminal& terminal, Fossil& fossil, Waiter& waiter, int master, Child& child)
      : terminal_(terminal), fossil_(fossil), waiter_(waiter), port_(terminal.port), child_(child) {
    out_.fd = master;
  }
  PollSource* Output() { return &out_; }
  PollSource* End() { return &end_; }

  // Until the child has ended and its output is out; true when the door
  // cut it off (the carrier is gone, or a signal came for the door).
  bool Run() {
    for (;;) {
      if (!Carrier(fossil_, port_)) return true;
      FeedChild();
      switch (SendToCaller()) {
        case Sent::kCut: return true;
        case Sent::kMore: continue;
        case Sent::kAll: break;
      }
      if (ReadChild()) continue;
      if (!exited_) exited_ = end_.Exited() || (child_.pidfd < 0 && ChildReaped(child_));
      // The child ended and what it wrote has gone out (a program it left
      // running with the pty open does not hold the door).
      if (exited_ && (outputDone_ || !out_.readable)) return false;
      const auto wakeOn = static_cast<std::uint8_t>(wake::kLink | wake::kSignal |
                                                    (terminal_.localKeys && !outputDone_ ? wake::kConsole : 0));
      if (waiter_.Wait(kCarrierLookMs, wakeOn) == WakeReason::kSignal) return true;
    }
  }

 private:
  enum class Sent { kAll, kMore, kCut };

  // The sysop's and the caller's bytes to the child.
  void FeedChild() {
    if (terminal_.localKeys && toChild_.size() < kToChildLimit && !outputDone_) toChild_ += terminal_.localKeys();
    for (;;) {
      const std::size_t n = fossil_.ReadBlock(port_, buffer_);
      if (n == 0) break;
      if (toChild_.size() < kToChildLimit && !outputDone_) toChild_.append(reinterpret_cast<const char*>(buffer_), n);
    }
    if (!toChild_.empty()) {
      const ssize_t w = write(out_.fd, toChild_.data(), toChild_.size());
      if (w > 0) {
        toChild_.erase(0, static_cast<std::size_t>(w));
      } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        toChild_.clear();
      } else {
        out_.writable = false;
      }
    }
    out_.wantWrite = !toChild_.empty();
  }

  // The child's bytes to the caller: what the link does not take now is
  // sent with the driver's own wait for room, one byte, before more is read.
  Sent SendToCaller() {
    if (sent_ >= toCaller_.size()) return Sent::kAll;
    const auto rest = std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(toCaller_.data()) + sent_, toCaller_.size() - sent_);
    sent_ += fossil_.WriteBlock(port_, rest);
    if (sent_ < toCaller_.size()) {
      fossil_.SendWait(port_, static_cast<std::uint8_t>(toCaller_[sent_]));
      ++sent_;
      // Still no room: a signal or a lost link ended the wait, which the
      // next round sees.
      if (sent_ < toCaller_.size()) return waiter_.Wait(0, wake::kSignal) == WakeReason::kSignal ? Sent::kCut : Sent::kMore;
    }
    toCaller_.clear();
    sent_ = 0;
    return Sent::kAll;
  }

  // True when the child wrote something (to be sent before anything else).
  bool ReadChild() {
    if (outputDone_) return false;
    const ssize_t r = read(out_.fd, buffer_, sizeof buffer_);
    if (r > 0) {
      toCaller_.assign(reinterpret_cast<const char*>(buffer_), static_cast<std::size_t>(r));
      if (terminal_.mirror) terminal_.mirror(std::span<const std::uint8_t>(buffer_, static_cast<std::size_t>(r)));
      return true;
    }
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
      out_.readable = false;
    } else {
      // EIO: no process holds the pty any more.
      outputDone_ = true;
      out_.wantRead = false;
      out_.wantWrite = false;
      toChild_.clear();
    }
    return false;
  }

  const CallerTerminal& terminal_;
  Fossil& fossil_;
  Waiter& waiter_;
  const std::uint16_t port_;
  Child& child_;
  MasterSource out_;
  ChildEndSource end_{child_.pidfd, WakeReason::kLink};
  std::string toCaller_, toChild_;
  std::size_t sent_ = 0;
  bool outputDone_ = false;
  bool exited_ = false;
  std::uint8_t buffer_[8192];
};

}  // namespace

PtyRun RunOnCallerPty(const PtyProgram& program, const CallerTerminal& terminal, Fossil& fossil,
                      Waiter& waiter, PollRegistry& registry) {
  PtyRun run;
  Pty pty;
  if (!OpenPty(terminal, pty)) {
    run.error = dos::kInsufficientMemory;
    return run;
  }
  ChildLaunch launch;
  launch.program = ProgramPath{program.path, program.searchPath};
  launch.args = program.args;
  launch.directory = program.directory;
  launch.env = TerminalEnvironment(terminal);
  launch.stdio.in = launch.stdio.out = launch.stdio.err = pty.slave;
  launch.stdio.controllingTerminal = true;
  Child child = StartChild(launch);
  close(pty.slave);
  if (child.error != dos::kOk) {
    close(pty.master);
    run.error = child.error;
    return run;
  }

  fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
  ProcessCrashSave().SetChildGroup(child.pid);
  {
    Relay relay(terminal, fossil, waiter, pty.master, child);
    const Registered a(registry, relay.Output()), b(registry, relay.End());
    run.cutOff = relay.Run();
  }

  close(pty.master);
  if (run.cutOff) {
    EndChildGroup(child);
  } else {
    WaitChild(child);
    // A program it left behind loses its terminal with the door's end of it.
    kill(-child.pid, SIGHUP);
  }
  ProcessCrashSave().ClearChildGroup();
  ReleaseChild(child);
  run.exitCode = ChildExitCode(child);
  return run;
}

// --- LinuxPrograms::RunForCaller ---------------------------------------------

DosError LinuxPrograms::RunForCaller(std::string_view program, std::string_view tail,
                                     const CallerTerminal& terminal) {
  if (fossil_ == nullptr || waiter_ == nullptr || registry_ == nullptr) return dos::kGeneralFailure;
  const Result<ProgramPath> found = FindProgram(files_, program);
  if (!found.ok()) return found.error;
  PtyProgram child;
  child.path = found.value.path;
  child.searchPath = found.value.searchPath;
  child.args = TailArguments(tail);
  if (const Result<std::string> cwd = files_.NativePath("."); cwd.ok()) child.directory = cwd.value;
  const PtyRun run = RunOnCallerPty(child, terminal, *fossil_, *waiter_, *registry_);
  if (run.error != dos::kOk) return run.error;
  lastExitCode_ = run.exitCode;
  return dos::kOk;
}

}  // namespace pc
