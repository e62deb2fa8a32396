#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

extern char** environ;

namespace kelmar::test {
namespace {

// A program that ends closes its end of the link while a test may still
// type: that write must fail with EPIPE, not end the test. The program
// itself starts with SIGPIPE at its default, as a BBS would start it.
[[maybe_unused]] const bool kSigpipeIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Writes everything to a non-blocking descriptor, waiting up to a second at a time while its
// buffer is full. Any other error drops the rest silently, which suits a program that has already
// closed its end.
void WriteAll(int fd, std::string_view bytes) {
  while (fd >= 0 && !bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// A steady clock keeps the deadlines right when the system time is changed.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The exited flag is tested first because code 0 is a valid result; with neither an exit nor a
// signal the program was not seen to end.
std::string ExitStatus::Describe() const {
  if (exited) return "exit code " + std::to_string(code);
  if (signal != 0) return std::string("signal ") + strsignal(signal);
  return "not ended";
}

// The environment variable wins over the directory compiled in; with neither, the path is relative
// to the current directory.
std::filesystem::path BuiltProgram(const std::string& relative) {
  const char* dir = std::getenv("KELMAR_BINARY_DIR");
#ifdef KELMAR_BINARY_DIR
  if (dir == nullptr) dir = KELMAR_BINARY_DIR;
#endif
  return std::filesystem::path(dir != nullptr ? dir : ".") / relative;
}

// Gives the first readable path, or an empty string when the library is in neither place.
std::string FaketimeLibrary() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                           "/usr/lib/faketime/libfaketime.so.1"}) {
    if (access(path, R_OK) == 0) return path;
  }
  return {};
}

Harness::Harness() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/kelmar-test-XXXXXX";
  // mkdtemp replaces the X characters inside the string itself, so pattern then holds the real
  // name. On failure dir_ stays empty and Start refuses to run.
  if (mkdtemp(pattern.data()) == nullptr) return;
  root_ = pattern;
  dir_ = root_ / "bbs";
  std::error_code ignored;
  std::filesystem::create_directory(dir_, ignored);
  // The output file lies beside the bbs directory, not in it, so ListFiles and the directory
  // watches do not see it.
  outputPath_ = root_ / "output";
}

Harness::~Harness() {
  // A program still running is killed and then waited for, so that it neither outlives the test
  // nor writes into the directory being removed.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  CloseAll();
  if (!root_.empty() && std::getenv("KELMAR_KEEP_TEST_DIRS") == nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

void Harness::CloseAll() {
  for (int* fd : {&callerFd_, &master_, &slave_, &callerSlave_, &pidFd_, &inotifyFd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void Harness::WriteFile(const std::string& relative, std::string_view bytes) {
  const std::filesystem::path path = dir_ / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> Harness::ReadFile(const std::string& relative) const {
  std::ifstream in(dir_ / relative, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Harness::ListFiles() const {
  std::vector<std::string> files;
  std::error_code ec;
  // The error-code forms end the walk quietly instead of throwing when the running program removes
  // something under it.
  for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    files.push_back(std::filesystem::relative(it->path(), dir_).string());
  }
  // Directory order is unspecified, so the names are sorted to make them comparable.
  std::sort(files.begin(), files.end());
  return files;
}

std::string Harness::Output() const {
  std::ifstream in(outputPath_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Harness::Start(const std::filesystem::path& program, const std::filesystem::path& workDir,
                    std::vector<std::string> args) {
  if (dir_.empty() || pid_ > 0) return false;
  int childLink = -1;
  if (callerPty) {
    callerFd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::array<char, 128> name{};
    if (callerFd_ < 0 || grantpt(callerFd_) != 0 || unlockpt(callerFd_) != 0 ||
        ptsname_r(callerFd_, name.data(), name.size()) != 0)
      return false;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(caller_.Rows());
    size.ws_col = static_cast<unsigned short>(caller_.Columns());
    ioctl(callerFd_, TIOCSWINSZ, &size);
    callerSlave_ = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (callerSlave_ < 0) return false;
    tcgetattr(callerSlave_, &callerStart_);
    childLink = callerSlave_;
  } else {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    callerFd_ = pair[0];
    childLink = pair[1];
  }
  fcntl(callerFd_, F_SETFL, fcntl(callerFd_, F_GETFL) | O_NONBLOCK);

  std::string slavePath = "none";
  if (console) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    std::array<char, 128> name{};
    if (ptsname_r(master_, name.data(), name.size()) != 0) return false;
    slavePath = name.data();
    winsize size{};
    size.ws_row = static_cast<unsigned short>(console_.Rows());
    size.ws_col = static_cast<unsigned short>(console_.Columns());
    ioctl(master_, TIOCSWINSZ, &size);
    slave_ = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return false;
    tcgetattr(slave_, &consoleStart_);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }

  // The environment: a small base, then the test's own values.
  std::map<std::string, std::string> vars;
  if (const char* path = std::getenv("PATH")) vars["PATH"] = path;
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"}) {
    if (const char* value = std::getenv(name)) vars[name] = value;
  }
  vars["HOME"] = dir_.string();
  vars["LANG"] = "C.UTF-8";
  vars["TERM"] = "xterm-256color";
  vars["KELMAR_COM1"] = "fd:3";
  vars["KELMAR_CONSOLE"] = slavePath;
  if (!faketime.empty()) {
    vars["LD_PRELOAD"] = FaketimeLibrary();
    vars["FAKETIME"] = faketime;
    vars["FAKETIME_DONT_RESET"] = "1";
    // A sanitizer runtime must otherwise be the first library loaded.
    std::string asan = vars["ASAN_OPTIONS"];
    vars["ASAN_OPTIONS"] = (asan.empty() ? "" : asan + ":") + "verify_asan_link_order=0";
  }
  for (const auto& [name, value] : env) vars[name] = value;
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : vars) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string programPath = program.string();
  args.insert(args.begin(), programPath);
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string cwd = (workDir.empty() ? dir_ : workDir).string();

  const int output = open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    setsid();  // no controlling terminal: the console is the pty named above
    int link = childLink;
    if (link == 3) {
      fcntl(3, F_SETFD, 0);
    } else {
      dup2(link, 3);
    }
    dup2(devNull, 0);
    dup2(output, 1);
    dup2(output, 2);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(programPath.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  pid_ = pid;
  if (!callerPty) close(childLink);
  if (output >= 0) close(output);
  if (devNull >= 0) close(devNull);
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  WatchDirectories();
  return true;
}

// A watch covers one directory and not those below it, so each is added in turn. Adding a path
// already watched just updates its watch, so this can be called again whenever a directory
// appears.
void Harness::WatchDirectories() {
  if (inotifyFd_ < 0) return;
  constexpr std::uint32_t kEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_DELETE;
  inotify_add_watch(inotifyFd_, dir_.c_str(), kEvents);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) inotify_add_watch(inotifyFd_, it->path().c_str(), kEvents);
  }
}

// True when the program's thread is blocked in poll() or ppoll(), which is
// where the door waits for a key, or in wait4() or waitid() for a child
// program that has the terminal (the sysop's shell reads the keys itself);
// nothing when that cannot be told.
static std::optional<bool> BlockedInPoll(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string first;
  if (!(in >> first)) return std::nullopt;
  return first == "7" || first == "271" || first == "61" || first == "247";
}

void Harness::WaitUntilWaiting() {
  // A key typed while the program is still drawing a screen may be thrown
  // away by its next input flush (menus flush typed-ahead keys, as they
  // should); a person types after the screen stands. Wait, reading what the
  // program writes, until it blocks waiting, at most five seconds (a loaded
  // machine may take that long to draw a screen).
  // Giving up is reported: what comes next may be a key the program loses.
  const std::int64_t deadline = NowMs() + 5000;
  bool waiting = false;
  // Blocked once is not enough: a short wait inside a screen (a full link)
  // blocks as well. The program waits when it is blocked, writes nothing for
  // a millisecond and is blocked still.
  bool seenBlocked = false;
  while (Running()) {
    const std::optional<bool> blocked = BlockedInPoll(pid_);
    if (!blocked) return;
    if (*blocked && seenBlocked) {
      waiting = true;
      break;
    }
    if (NowMs() >= deadline) break;
    const std::size_t before = callerBytes_.size() + consoleBytes_.size();
    std::array<pollfd, 2> fds{pollfd{callerFd_, POLLIN, 0}, pollfd{master_, POLLIN, 0}};
    poll(fds.data(), fds.size(), 1);
    ReadCaller();
    ReadConsole();
    Reap();
    seenBlocked = *blocked && callerBytes_.size() + consoleBytes_.size() == before;
  }
  ReadCaller();
  ReadConsole();
  if (!waiting && Running()) Report("the program did not wait for input within 5 s");
}

void Harness::Report(const std::string& what) {
  if (report) {
    report(what);
  } else {
    ADD_FAILURE() << "harness: " << what << "\ncaller's screen:\n" << caller_.Text();
  }
}

void Harness::Send(const int& fd, std::string_view bytes) {
  WaitUntilWaiting();
  if (&fd == &callerFd_) callerWrittenAt_ = std::chrono::steady_clock::now();
  // While the program does not read, keep reading what it writes, so that
  // neither side waits for the other for ever.
  const std::int64_t deadline = NowMs() + 10000;
  while (fd >= 0 && !bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return;
    if (NowMs() >= deadline || status_) return;
    std::array<pollfd, 3> fds{pollfd{fd, POLLOUT, 0}, pollfd{callerFd_, POLLIN, 0}, pollfd{master_, POLLIN, 0}};
    poll(fds.data(), fds.size(), 100);
    ReadCaller();
    ReadConsole();
    Reap();
  }
}

void Harness::CallerTypes(std::string_view bytes) { Send(callerFd_, bytes); }
void Harness::SysopTypes(std::string_view bytes) { Send(master_, bytes); }

void Harness::HangUp() {
  if (callerFd_ >= 0) {
    // What the program has sent so far is read first, because closing the socket would lose it.
    ReadCaller();
    close(callerFd_);
    callerFd_ = -1;
  }
}

void Harness::Signal(int signalNumber) {
  // Once the program has been reaped its number may belong to another process, so no signal is
  // sent then.
  if (Running()) kill(pid_, signalNumber);
}

void Harness::ReadCaller() {
  std::array<char, 4096> buffer;
  while (callerFd_ >= 0) {
    const ssize_t n = read(callerFd_, buffer.data(), buffer.size());
    if (n > 0) {
      if (!callerReadAt_) callerReadAt_ = std::chrono::steady_clock::now();
      const std::string_view data(buffer.data(), static_cast<std::size_t>(n));
      callerBytes_ += data;
      if (callerAvatar) {
        caller_.FeedAvatar(data);
      } else if (callerUtf8) {
        caller_.Feed(data);
      } else {
        caller_.FeedCp437(data);
      }
      // A real terminal answers a cursor position request and the like.
      const std::string replies = caller_.TakeReplies();
      if (!replies.empty()) WriteAll(callerFd_, replies);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    // The program closed its end (or ended).
    close(callerFd_);
    callerFd_ = -1;
  }
}

void Harness::ReadConsole() {
  std::array<char, 4096> buffer;
  while (master_ >= 0) {
    const ssize_t n = read(master_, buffer.data(), buffer.size());
    if (n > 0) {
      const std::string_view data(buffer.data(), static_cast<std::size_t>(n));
      consoleBytes_ += data;
      console_.Feed(data);
      console_.TakeReplies();  // the console is never asked anything
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN: nothing more now. The slave stays open in the harness, so the
    // master never reaches end of file.
    return;
  }
}

// Collects the exit status without blocking. It does nothing before Start or once status_ is set,
// so the program is waited for only once.
void Harness::Reap() {
  if (pid_ <= 0 || status_) return;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done != pid_) return;
  ExitStatus exit;
  if (WIFEXITED(status)) {
    exit.exited = true;
    exit.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
  }
  status_ = exit;
  // An ended process leaves this descriptor readable for good, so every later poll would return at
  // once if it stayed open.
  if (pidFd_ >= 0) close(pidFd_);
  pidFd_ = -1;
  // What the program wrote before it ended is still to be read.
  ReadCaller();
  ReadConsole();
}

// One round of work: sleeps until output, the program's end, a file change or the timeout, then
// reads whatever is there. An interrupted poll returns early, and WaitFor simply calls again.
void Harness::Pump(int timeoutMs) {
  std::array<pollfd, 4> fds{};
  nfds_t count = 0;
  auto add = [&](int fd) {
    if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
  };
  add(callerFd_);
  add(master_);
  add(pidFd_);
  add(inotifyFd_);
  const int n = poll(fds.data(), count, count == 0 ? 0 : timeoutMs);
  if (n < 0) return;
  ReadCaller();
  ReadConsole();
  if (inotifyFd_ >= 0) {
    // A directory the program makes is watched as well.
    alignas(inotify_event) std::array<char, 4096> events;
    bool newDirectory = false;
    for (;;) {
      const ssize_t n = read(inotifyFd_, events.data(), events.size());
      // The descriptor is non-blocking, so this is where the queued events run out.
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
        if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) newDirectory = true;
        // Events vary in length: the fixed header is followed by len bytes of name, and the next
        // event starts after both.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (newDirectory) WatchDirectories();
  }
  Reap();
}

// Returns true as soon as done() holds, false on timeout or when the program has ended without it.
// The condition is tested before status_, so text written just before the end still counts.
bool Harness::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const std::int64_t deadline = NowMs() + timeout.count();
  Pump(0);
  for (;;) {
    if (done()) return true;
    // Once the program has ended (its last output read), nothing changes.
    if (status_) return false;
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    // Waits for the time left, not the full timeout, so frequent output cannot push the deadline
    // back.
    Pump(static_cast<int>(left));
  }
}

bool Harness::WaitForCallerText(std::string_view utf8, std::chrono::milliseconds timeout) {
  return WaitFor([&] { return caller_.Contains(utf8); }, timeout);
}

bool Harness::WaitForConsoleText(std::string_view utf8, std::chrono::milliseconds timeout) {
  return WaitFor([&] { return console_.Contains(utf8); }, timeout);
}

// Gives nothing when no program was started or it is still running at the timeout; the result of
// WaitFor is not needed, as status_ tells both cases apart.
std::optional<ExitStatus> Harness::WaitExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  WaitFor([&] { return status_.has_value(); }, timeout);
  return status_;
}

// Asks through the harness's own slave descriptor, so the settings the program left behind can
// still be read after it has ended.
std::optional<termios> Harness::ConsoleTermios() const {
  termios now{};
  if (slave_ < 0 || tcgetattr(slave_, &now) != 0) return std::nullopt;
  return now;
}

std::optional<termios> Harness::CallerTermios() const {
  termios now{};
  if (callerSlave_ < 0 || tcgetattr(callerSlave_, &now) != 0) return std::nullopt;
  return now;
}

int Harness::CallerLinkFlags() const { return callerSlave_ < 0 ? -1 : fcntl(callerSlave_, F_GETFL); }

}  // namespace kelmar::test
