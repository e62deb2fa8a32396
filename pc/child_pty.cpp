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

// The child's end: its pidfd becomes readable when it exits.
class ExitSource : public PollSource {
 public:
  int fd = -1;
  bool exited = false;

  int Fd() override { return exited ? -1 : fd; }
  short PollEvents() override { return POLLIN; }
  void OnReady(short) override { exited = true; }
  bool HasPending() override { return exited; }
  WakeReason Reason() const override { return WakeReason::kLink; }
};

struct Registered {
  PollRegistry& registry;
  PollSource* source;
  Registered(PollRegistry& r, PollSource* s) : registry(r), source(s) { registry.Add(source); }
  ~Registered() { registry.Remove(source); }
};

// Reaps the child when it has ended; true once it has.
bool Reaped(pid_t pid, bool& reaped, int& status) {
  if (!reaped) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    reaped = r == pid || (r < 0 && errno == ECHILD);
  }
  return reaped;
}

// True while a process of the child's session (its process group: the
// shell, the program it started, what that started) is still there.
bool GroupAlive(pid_t pid) { return kill(-pid, 0) == 0 || errno != ESRCH; }

// Waits up to `ms` for the child and every process of its group to end. The
// child's pidfd is polled while it runs; the rest of the group has no
// descriptor to wait on and is looked at every 100 ms.
bool WaitGroup(pid_t pid, int pidfd, std::uint32_t ms, bool& reaped, int& status) {
  std::uint32_t left = ms;
  for (;;) {
    if (Reaped(pid, reaped, status) && !GroupAlive(pid)) return true;
    if (left == 0) return false;
    const bool watchChild = !reaped && pidfd >= 0;
    const std::uint32_t step = watchChild ? left : std::min<std::uint32_t>(left, 100);
    pollfd p{watchChild ? pidfd : -1, POLLIN, 0};
    const auto before = std::chrono::steady_clock::now();
    const int n = poll(&p, 1, static_cast<int>(step));
    if (n < 0 && errno == EINTR) continue;
    const auto spent = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::steady_clock::now() - before)
                                                      .count());
    left -= std::min(left, std::max<std::uint32_t>(spent, n > 0 ? 0 : step));
  }
}

// SIGHUP to the child's session, then SIGTERM and SIGKILL kChildEndStepMs
// apart, until every process of it has gone.
void EndChild(pid_t pid, int pidfd, bool reaped, int& status) {
  for (int sig : {SIGHUP, SIGTERM}) {
    kill(-pid, sig);
    if (!reaped) kill(pid, sig);
    if (WaitGroup(pid, pidfd, kChildEndStepMs, reaped, status)) return;
  }
  kill(-pid, SIGKILL);
  if (!reaped) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::uint8_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint8_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return static_cast<std::uint8_t>(128 + WTERMSIG(status));
  return 0;
}

bool Carrier(Fossil& fossil, std::uint16_t port) {
  return (fossil.Status(port) & fossil_status::kCarrier) != 0;
}

}  // namespace

PtyRun RunOnCallerPty(const PtyProgram& program, const CallerTerminal& terminal, Fossil& fossil,
                      Waiter& waiter, PollRegistry& registry) {
  PtyRun run;
  const std::uint16_t port = terminal.port;

  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char slaveName[128] = {};
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, slaveName, sizeof slaveName) != 0) {
    if (master >= 0) close(master);
    run.error = dos::kInsufficientMemory;
    return run;
  }
  const int slave = open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    close(master);
    run.error = dos::kInsufficientMemory;
    return run;
  }
  winsize size{};
  size.ws_row = terminal.rows;
  size.ws_col = terminal.columns;
  ioctl(slave, TIOCSWINSZ, &size);

  // Everything the child needs is built before the fork: between fork and
  // exec it only makes system calls.
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("TERM=") || entry.starts_with("COLUMNS=") || entry.starts_with("LINES=")) continue;
    env.emplace_back(entry);
  }
  env.push_back("TERM=" + terminal.type);
  env.push_back("COLUMNS=" + std::to_string(terminal.columns));
  env.push_back("LINES=" + std::to_string(terminal.rows));
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program.path;
  std::vector<std::string> args = program.args;
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string directory = program.directory;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(master);
    close(slave);
    run.error = dos::kInsufficientMemory;
    return run;
  }

  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    // The door's own descriptors (the caller's link among them) stay behind.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    int e = 0;
    if (!directory.empty() && chdir(directory.c_str()) != 0) {
      e = errno;
    } else {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGCHLD, SIGALRM}) sigaction(sig, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (program.searchPath) {
        execvpe(path.c_str(), argv.data(), envp.data());
      } else {
        execve(path.c_str(), argv.data(), envp.data());
      }
      e = errno;
    }
    [[maybe_unused]] const ssize_t n = write(report[1], &e, sizeof e);
    _exit(127);
  }
  close(slave);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    close(master);
    run.error = dos::kInsufficientMemory;
    return run;
  }
  int execErrno = 0;
  ssize_t got;
  do {
    got = read(report[0], &execErrno, sizeof execErrno);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  int status = 0;
  if (got == static_cast<ssize_t>(sizeof execErrno)) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(master);
    run.error = StartError(execErrno);
    return run;
  }

  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  MasterSource out;
  out.fd = master;
  ExitSource end;
  end.fd = pidfd;
  std::string toCaller, toChild;
  std::size_t sent = 0;
  bool outputDone = false;
  bool exited = false;
  bool reaped = false;
  std::uint8_t buffer[8192];
  {
    const Registered a(registry, &out), b(registry, &end);
    for (;;) {
      if (!Carrier(fossil, port)) {
        run.cutOff = true;
        break;
      }
      // The sysop's and the caller's bytes to the child.
      if (terminal.localKeys && toChild.size() < kToChildLimit && !outputDone) toChild += terminal.localKeys();
      for (;;) {
        const std::size_t n = fossil.ReadBlock(port, buffer);
        if (n == 0) break;
        if (toChild.size() < kToChildLimit && !outputDone)
          toChild.append(reinterpret_cast<const char*>(buffer), n);
      }
      if (!toChild.empty()) {
        const ssize_t w = write(master, toChild.data(), toChild.size());
        if (w > 0) {
          toChild.erase(0, static_cast<std::size_t>(w));
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
          toChild.clear();
        } else {
          out.writable = false;
        }
      }
      out.wantWrite = !toChild.empty();

      // The child's bytes to the caller: what the link does not take now is
      // sent with the driver's own wait for room, one byte, before more is read.
      if (sent < toCaller.size()) {
        const auto rest = std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(toCaller.data()) + sent, toCaller.size() - sent);
        sent += fossil.WriteBlock(port, rest);
        if (sent < toCaller.size()) {
          fossil.SendWait(port, static_cast<std::uint8_t>(toCaller[sent]));
          ++sent;
          if (sent < toCaller.size()) {
            // Still no room: a signal or a lost link ended the wait, which
            // the next round sees.
            if (waiter.Wait(0, wake::kSignal) == WakeReason::kSignal) {
              run.cutOff = true;
              break;
            }
            continue;
          }
        }
        toCaller.clear();
        sent = 0;
      }
      if (!outputDone) {
        const ssize_t r = read(master, buffer, sizeof buffer);
        if (r > 0) {
          toCaller.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(r));
          if (terminal.mirror) terminal.mirror(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(r)));
          continue;
        }
        if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
          out.readable = false;
        } else {
          // EIO: no process holds the pty any more.
          outputDone = true;
          out.wantRead = false;
          out.wantWrite = false;
          toChild.clear();
        }
      }
      if (!exited) exited = end.exited || (pidfd < 0 && Reaped(pid, reaped, status));
      // The child ended and what it wrote has gone out (a program it left
      // running with the pty open does not hold the door).
      if (exited && (outputDone || !out.readable)) break;
      const WakeReason why = waiter.Wait(
          kCarrierLookMs, static_cast<std::uint8_t>(wake::kLink | wake::kSignal |
                                                    (terminal.localKeys && !outputDone ? wake::kConsole : 0)));
      if (why == WakeReason::kSignal) {
        run.cutOff = true;
        break;
      }
    }
  }

  if (run.cutOff) {
    close(master);
    EndChild(pid, pidfd, reaped, status);
  } else {
    while (!reaped && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program it left behind loses its terminal with the door's end of it.
    kill(-pid, SIGHUP);
    close(master);
  }
  if (pidfd >= 0) close(pidfd);
  run.exitCode = ExitCodeOf(status);
  return run;
}

// --- LinuxPrograms::RunForCaller ---------------------------------------------

DosError LinuxPrograms::RunForCaller(std::string_view program, std::string_view tail,
                                     const CallerTerminal& terminal) {
  if (fossil_ == nullptr || waiter_ == nullptr || registry_ == nullptr) return dos::kGeneralFailure;
  PtyProgram child;
  const bool bare = program.find_first_of("\\/:") == std::string_view::npos;
  const Result<std::string> native = files_.NativePath(program);
  struct stat st {};
  if (native.ok() && stat(native.value.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) || access(native.value.c_str(), X_OK) != 0) return dos::kAccessDenied;
    child.path = native.value;
  } else if (bare && !program.empty()) {
    child.path = std::string(program);
    child.searchPath = true;
  } else {
    return native.ok() || native.error == dos::kFileNotFound ? dos::kFileNotFound : dos::kPathNotFound;
  }
  child.args = TailArguments(tail);
  if (const Result<std::string> cwd = files_.NativePath("."); cwd.ok()) child.directory = cwd.value;
  const PtyRun run = RunOnCallerPty(child, terminal, *fossil_, *waiter_, *registry_);
  if (run.error != dos::kOk) return run.error;
  lastExitCode_ = run.exitCode;
  return dos::kOk;
}

}  // namespace pc
