#include "pc/linux_devices.h"

#include "pc/child_process.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

extern char** environ;

namespace pc {

namespace {

// --- process-wide signal state (a signal handler can reach nothing else) ----

volatile sig_atomic_t g_hangup = 0;
// Stays -1 while no LinuxEvents has a pipe, and the handler then skips the write. The pipe is
// non-blocking, so a full one loses a code instead of hanging the handler.
int g_signalPipe = -1;  // write end of the self-pipe
// A null slot is free. The slots are atomic because a signal handler may walk them while normal
// code changes them.
std::atomic<void (*)()> g_restores[8] = {};
std::function<void(int)>* g_fatal = nullptr;
volatile sig_atomic_t g_fatalEntered = 0;

constexpr int kEventSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void OnEventSignal(int sig) {
  const int saved = errno;
  if (sig == SIGHUP) g_hangup = 1;
  const char code = sig == SIGHUP ? 1 : sig == SIGTERM ? 2 : sig == SIGINT ? 3 : 4;
  if (g_signalPipe >= 0) {
    [[maybe_unused]] const ssize_t n = write(g_signalPipe, &code, 1);
  }
  errno = saved;
}

volatile sig_atomic_t g_fatalSignal = 0;
volatile sig_atomic_t g_restoresRun = 0;
volatile sig_atomic_t g_fatalSaveSeconds = 10;

// tcsetattr and fcntl only: safe in a signal handler. Run once.
void RestoreTerminals() {
  if (g_restoresRun != 0) return;
  // Set before the loop, so that a crash inside a restore function, which enters the fatal handler
  // again, does not start the round over.
  g_restoresRun = 1;
  for (auto& restore : g_restores) {
    if (void (*f)() = restore.load()) f();
  }
}

[[noreturn]] void EndWithSignal(int sig) {
  // End with the same signal, so the exit status shows it.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  // A blocked signal would stay pending after raise, and the process would then end through _exit
  // instead of by the signal.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached unless the signal is blocked elsewhere
}

// The saving of the caller's files hung: the process ends all the same.
void OnFatalWatchdog(int) {
  RestoreTerminals();
  // Ends with the signal that started the crash, not SIGALRM, so a hung save after SIGSEGV still
  // shows as SIGSEGV.
  EndWithSignal(g_fatalSignal);
}

void OnFatalSignal(int sig) {
  if (g_fatalEntered == 0) {
    g_fatalEntered = 1;
    g_fatalSignal = sig;
    // The crash save makes only plain system calls; the fatal handler after
    // it may allocate and take locks, which a crash inside the allocator can
    // leave held. A watchdog ends the process if either hangs, so that a
    // crashed door cannot hold the caller's node.
    struct sigaction watchdog {};
    watchdog.sa_handler = OnFatalWatchdog;
    sigemptyset(&watchdog.sa_mask);
    watchdog.sa_flags = SA_ONSTACK;
    sigaction(SIGALRM, &watchdog, nullptr);
    sigset_t alarmSet;
    sigemptyset(&alarmSet);
    sigaddset(&alarmSet, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarmSet, nullptr);
    alarm(static_cast<unsigned>(g_fatalSaveSeconds));
    ProcessCrashSave().Save(sig);
    if (g_fatal != nullptr && *g_fatal) (*g_fatal)(sig);
    alarm(0);
  }
  // Also when the save itself crashed (this handler entered again): the
  // terminals are put back before the end.
  RestoreTerminals();
  EndWithSignal(sig);
}

struct SavedActions {
  struct sigaction hup, term, intr, quit, pipe, segv, bus, fpe, ill, abrt;
};
SavedActions g_saved;
stack_t g_oldStack{};
std::unique_ptr<char[]> g_altStack;

struct sigaction* SavedFor(int sig) {
  switch (sig) {
    case SIGHUP: return &g_saved.hup;
    case SIGTERM: return &g_saved.term;
    case SIGINT: return &g_saved.intr;
    case SIGQUIT: return &g_saved.quit;
    case SIGPIPE: return &g_saved.pipe;
    case SIGSEGV: return &g_saved.segv;
    case SIGBUS: return &g_saved.bus;
    case SIGFPE: return &g_saved.fpe;
    case SIGILL: return &g_saved.ill;
    default: return &g_saved.abrt;
  }
}

}  // namespace

bool HangupSeen() { return g_hangup != 0; }

// Looks for the function in all slots before taking a free one, so registering twice has no
// further effect. When all eight slots are taken, the function is not stored.
void RegisterTerminalRestore(void (*restore)()) {
  for (auto& slot : g_restores) {
    if (slot.load() == restore) return;
  }
  for (auto& slot : g_restores) {
    void (*empty)() = nullptr;
    if (slot.compare_exchange_strong(empty, restore)) return;
  }
}

void UnregisterTerminalRestore(void (*restore)()) {
  for (auto& slot : g_restores) {
    // Set afresh for each slot, because a failed exchange overwrites it with what the slot held.
    void (*expected)() = restore;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

// --- environment -------------------------------------------------------------

std::optional<std::string> LinuxEnvironment::Get(std::string_view name) {
  const std::string key(name);
  if (const char* value = getenv(key.c_str())) return std::string(value);
  // COMSPEC is a DOS variable that Linux normally lacks, so a shell stands in when it is unset:
  // SHELL if it is not empty, otherwise /bin/sh.
  if (key == "COMSPEC") {
    const char* shell = getenv("SHELL");
    return std::string(shell != nullptr && *shell != '\0' ? shell : "/bin/sh");
  }
  return std::nullopt;
}

std::string LinuxEnvironment::ProgramPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  // readlink does not end the text with a null, so the length has to come from its result.
  return std::string(path, static_cast<std::size_t>(n));
}

// --- printer -----------------------------------------------------------------

namespace {

// A write that cannot raise SIGPIPE, whatever the process's disposition: the
// signal is blocked for the call and one it raised is taken back (a pipe
// raises it also when part of the bytes went through before the reader left).
ssize_t WriteNoSigpipe(int fd, const void* data, std::size_t size) {
  sigset_t pipeSet, old, pending;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  sigpending(&pending);
  // A SIGPIPE already pending before the write is not ours to take; it is left for whoever it was
  // meant for.
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t n;
  do {
    n = write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int saved = errno;
  sigpending(&pending);
  if (!wasPending && sigismember(&pending, SIGPIPE) == 1) {
    // A zero timeout takes the pending signal without waiting. This must come before the old mask
    // returns, or the signal would be delivered then.
    const timespec zero{0, 0};
    sigtimedwait(&pipeSet, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

}  // namespace

LinuxPrinter::LinuxPrinter(std::optional<std::string> target) : target_(target.value_or("")) {}

LinuxPrinter::~LinuxPrinter() {
  // Closing comes before the wait: a piped command normally ends when its input does, and waiting
  // with the pipe still open could last forever.
  if (fd_ >= 0) close(fd_);
  if (child_ > 0) {
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

bool LinuxPrinter::Ready() { return !target_.empty() && !failed_; }

DosError LinuxPrinter::OpenTarget() {
  if (target_.front() != '|') {
    fd_ = open(target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    return fd_ >= 0 ? dos::kOk : dos::kNotReady;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return dos::kNotReady;
  // The command reads the pipe; its own output goes to /dev/null, so it
  // cannot reach the caller's link or the local screen.
  ChildLaunch launch;
  launch.program = ProgramPath{"/bin/sh", false};
  launch.args = {"-c", target_.substr(1)};
  launch.stdio.in = fds[0];
  Child child = StartChild(launch);
  close(fds[0]);
  if (child.error != dos::kOk) {
    close(fds[1]);
    return dos::kNotReady;
  }
  ReleaseChild(child);
  child_ = child.pid;
  fd_ = fds[1];
  return dos::kOk;
}

// Opens the target when needed and repeats partial writes until all bytes are out. The first
// failure is final: Ready turns false and later calls return a write fault without trying again.
DosError LinuxPrinter::Write(std::span<const std::uint8_t> bytes) {
  if (target_.empty()) return dos::kNotReady;
  if (failed_) return dos::kWriteFault;
  if (fd_ < 0) {
    const DosError e = OpenTarget();
    if (e != dos::kOk) {
      failed_ = true;
      return e;
    }
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = WriteNoSigpipe(fd_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      failed_ = true;
      return dos::kWriteFault;
    }
    done += static_cast<std::size_t>(n);
  }
  return dos::kOk;
}

// --- child programs ----------------------------------------------------------

namespace {
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

// True for "/C" or "/c" after optional blanks, followed by a blank or the end: "/C dir" and "/c"
// match, "/Cdir" does not.
bool LinuxPrograms::IsCommandTail(std::string_view tail) {
  std::size_t i = 0;
  while (i < tail.size() && Blank(tail[i])) ++i;
  return i + 2 <= tail.size() && tail[i] == '/' && (tail[i + 1] == 'C' || tail[i + 1] == 'c') &&
         (i + 2 == tail.size() || Blank(tail[i + 2]));
}

// Splits at blanks outside double quotes and drops the quotes themselves: a "b c" d gives a, b c
// and d. A pair of quotes alone gives an empty argument, and an unclosed quote runs to the end of
// the tail.
std::vector<std::string> LinuxPrograms::TailArguments(std::string_view tail) {
  std::vector<std::string> args;
  std::size_t i = 0;
  auto blank = Blank;
  while (i < tail.size() && blank(tail[i])) ++i;
  // "/C command ...": the shell runs the rest of the line.
  if (IsCommandTail(tail)) {
    // The rest stays one argument for the shell to split, so "/C dir /w " becomes "-c" and "dir
    // /w".
    std::string_view rest = tail.substr(i + 2);
    while (!rest.empty() && blank(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && blank(rest.back())) rest.remove_suffix(1);
    args.emplace_back("-c");
    args.emplace_back(rest);
    return args;
  }
  while (i < tail.size()) {
    std::string arg;
    bool quoted = false;
    while (i < tail.size() && (quoted || !blank(tail[i]))) {
      if (tail[i] == '"') {
        quoted = !quoted;
      } else {
        arg.push_back(tail[i]);
      }
      ++i;
    }
    args.push_back(std::move(arg));
    while (i < tail.size() && blank(tail[i])) ++i;
  }
  return args;
}

namespace {

// Waits for the child to end; a signal for the door meanwhile (the BBS's
// SIGHUP, SIGTERM, SIGINT or SIGQUIT) ends the child's process group first,
// and the door's key check then acts on the signal.
void WaitOrEndChild(Child& child, Waiter* waiter, PollRegistry* registry) {
  if (waiter == nullptr || registry == nullptr || child.pidfd < 0) {
    WaitChild(child);
    return;
  }
  ChildEndSource end(child.pidfd, WakeReason::kSignal);
  registry->Add(&end);
  // Only the child's end and signals end this wait: the caller's bytes
  // and the console stay buffered for the door.
  while (!end.Exited() && !ChildReaped(child)) {
    if (waiter->Wait(60000, wake::kSignal) == WakeReason::kSignal && !end.Exited()) {
      EndChildGroup(child);
      break;
    }
  }
  registry->Remove(&end);
  WaitChild(child);
}

// The door's terminal back as its foreground after a child that took it.
void TakeTerminalBack(int fd) {
  if (tcgetpgrp(fd) < 0 || tcgetpgrp(fd) == getpgrp() || tcgetsid(fd) != getsid(0)) return;
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  tcsetpgrp(fd, getpgrp());
  sigprocmask(SIG_SETMASK, &old, nullptr);
}
void TakeTerminalBack(const std::string& terminal) {
  if (terminal.empty()) {
    TakeTerminalBack(0);
    return;
  }
  const int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  TakeTerminalBack(fd);
  close(fd);
}

}  // namespace

DosError LinuxPrograms::Run(std::string_view program, std::string_view tail) {
  const Result<ProgramPath> found = FindProgram(files_, program);
  if (!found.ok()) return found.error;
  ChildLaunch launch;
  launch.program = found.value;
  launch.args = TailArguments(tail);
  if (const Result<std::string> cwd = files_.NativePath("."); cwd.ok()) launch.directory = cwd.value;
  const bool command = IsCommandTail(tail);
  launch.stdio.inherit = true;
  if (!command && terminal_) {
    const std::string terminal = terminal_();
    if (terminal.empty()) return dos::kAccessDenied;  // no sysop at a local console
    const int probe = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) return dos::kAccessDenied;
    close(probe);
    launch.stdio.inherit = false;
    launch.stdio.terminal = terminal;
  }

  if (before_) before_();
  Child child = StartChild(launch);
  if (child.error == dos::kOk) {
    ProcessCrashSave().SetChildGroup(child.pid);
    WaitOrEndChild(child, waiter_, registry_);
    ProcessCrashSave().ClearChildGroup();
    TakeTerminalBack(launch.stdio.terminal);
  }
  if (after_) after_();
  ReleaseChild(child);
  if (child.error != dos::kOk) return child.error;
  lastExitCode_ = ChildExitCode(child);
  return dos::kOk;
}

// --- signals -----------------------------------------------------------------

LinuxEvents::LinuxEvents(PollRegistry& registry) : registry_(registry) {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    readFd_ = fds[0];
    g_signalPipe = fds[1];
  }
  g_hangup = 0;
  g_fatalEntered = 0;
  g_restoresRun = 0;
  // Points at the member, so a handler set later through SetFatalHandler is used without
  // installing anything again.
  g_fatal = &fatal_;

  struct sigaction event {};
  event.sa_handler = OnEventSignal;
  sigemptyset(&event.sa_mask);
  event.sa_flags = SA_RESTART;
  for (int sig : kEventSignals) sigaction(sig, &event, SavedFor(sig));

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, SavedFor(SIGPIPE));

  // An alternate stack, so that a stack overflow still reaches the handler.
  const std::size_t size = 64 * 1024 + SIGSTKSZ;
  g_altStack = std::make_unique<char[]>(size);
  stack_t stack{};
  stack.ss_sp = g_altStack.get();
  stack.ss_size = size;
  sigaltstack(&stack, &g_oldStack);

  struct sigaction fatal {};
  fatal.sa_handler = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  // SA_NODEFER lets the same fault inside the save enter the handler again; with the signal
  // blocked, the kernel would end the process before the terminals were restored.
  fatal.sa_flags = SA_ONSTACK | SA_NODEFER;
  for (int sig : kFatalSignals) sigaction(sig, &fatal, SavedFor(sig));

  registry_.Add(this);
}

LinuxEvents::~LinuxEvents() {
  registry_.Remove(this);
  // The old actions return first, so that our handlers can no longer run while the stack, callback
  // and pipe they use are taken away.
  for (int sig : kEventSignals) sigaction(sig, SavedFor(sig), nullptr);
  sigaction(SIGPIPE, SavedFor(SIGPIPE), nullptr);
  for (int sig : kFatalSignals) sigaction(sig, SavedFor(sig), nullptr);
  sigaltstack(&g_oldStack, nullptr);
  // Freed only after sigaltstack has stopped using it.
  g_altStack.reset();
  g_fatal = nullptr;
  const int writeFd = g_signalPipe;
  g_signalPipe = -1;
  if (writeFd >= 0) close(writeFd);
  if (readFd_ >= 0) close(readFd_);
}

void LinuxEvents::Drain() {
  if (readFd_ < 0) return;
  char codes[64];
  for (;;) {
    const ssize_t n = read(readFd_, codes, sizeof codes);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      pending_.push_back(codes[i] == 1   ? SignalEvent::kHangup
                         : codes[i] == 2 ? SignalEvent::kTerminate
                         : codes[i] == 3 ? SignalEvent::kInterrupt
                                         : SignalEvent::kQuit);
    }
  }
}

// Drains first, so a signal is seen even if no poll has run since it came. Returns one event per
// call, oldest first.
SignalEvent LinuxEvents::TakePending() {
  Drain();
  if (pending_.empty()) return SignalEvent::kNone;
  const SignalEvent event = pending_.front();
  pending_.pop_front();
  return event;
}

void LinuxEvents::SetFatalHandler(std::function<void(int)> handler) { fatal_ = std::move(handler); }

// Read when a fatal signal arrives, so a change applies to the next crash. Zero sets no alarm, and
// the save then has no time limit.
void LinuxEvents::SetFatalSaveLimit(unsigned seconds) {
  g_fatalSaveSeconds = static_cast<sig_atomic_t>(seconds);
}

short LinuxEvents::PollEvents() { return POLLIN; }

void LinuxEvents::OnReady(short) { Drain(); }

}  // namespace pc
