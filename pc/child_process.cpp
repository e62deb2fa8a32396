#include "pc/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace pc {

namespace {

// Everything the child needs, built before the fork: between fork and exec
// the child only makes system calls.
struct Prepared {
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

Prepared Prepare(const ChildLaunch& launch) {
  Prepared p;
  p.strings.push_back(launch.program.path);
  for (const std::string& a : launch.args) p.strings.push_back(a);
  for (const std::string& e : launch.env) p.strings.push_back(e);
  const std::size_t args = 1 + launch.args.size();
  for (std::size_t i = 0; i < args; ++i) p.argv.push_back(p.strings[i].data());
  p.argv.push_back(nullptr);
  if (launch.env.empty()) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) p.envp.push_back(*e);
  } else {
    for (std::size_t i = args; i < p.strings.size(); ++i) p.envp.push_back(p.strings[i].data());
  }
  p.envp.push_back(nullptr);
  return p;
}

void MoveTo(int from, int to) {
  if (from == to) {
    fcntl(to, F_SETFD, 0);
  } else {
    dup2(from, to);
  }
}

// The child's standard input, output and error; false when the terminal
// does not open.
bool SetUpStdio(const ChildStdio& stdio) {
  if (stdio.inherit) {
    tcsetpgrp(0, getpid());  // the door's terminal, when it is one: as below
    return true;
  }
  if (!stdio.terminal.empty()) {
    const int fd = open(stdio.terminal.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    for (int to = 0; to <= 2; ++to) MoveTo(fd, to);
    if (fd > 2) close(fd);
    // The sysop's shell on the door's own terminal is its foreground job,
    // so that Ctrl-C at the keyboard is the shell's (and reading does not
    // stop it). On another terminal this fails and changes nothing.
    tcsetpgrp(0, getpid());
    return true;
  }
  const int null = open("/dev/null", O_RDWR);
  const int from[3] = {stdio.in, stdio.out, stdio.err};
  for (int to = 0; to <= 2; ++to) MoveTo(from[to] >= 0 ? from[to] : null, to);
  if (null > 2) close(null);
  return true;
}

[[noreturn]] void RunChild(const ChildLaunch& launch, const Prepared& p, int report) {
  if (launch.stdio.controllingTerminal) {
    setsid();
    ioctl(launch.stdio.in, TIOCSCTTY, 0);
  } else {
    setpgid(0, 0);
  }
  int e = 0;
  if (!SetUpStdio(launch.stdio)) e = errno;
  // The door's own descriptors (the caller's link among them) stay behind.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (e == 0 && !launch.directory.empty() && chdir(launch.directory.c_str()) != 0) e = errno;
  if (e == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (launch.program.searchPath) {
      execvpe(p.argv[0], p.argv.data(), p.envp.data());
    } else {
      execve(p.argv[0], p.argv.data(), p.envp.data());
    }
    e = errno;
  }
  [[maybe_unused]] const ssize_t n = write(report, &e, sizeof e);
  _exit(127);
}

// True while a process of the child's group still runs. One that has
// ended but is not yet reaped (a zombie whose parent is gone, waiting for
// init) holds nothing and counts as gone.
bool GroupAlive(pid_t pid) {
  if (kill(-pid, 0) != 0 && errno == ESRCH) return false;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return true;
  bool alive = false;
  while (!alive) {
    const dirent* entry = readdir(proc);
    if (entry == nullptr) break;
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
    FILE* stat = std::fopen(path, "r");
    if (stat == nullptr) continue;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    // "pid (comm) state ppid pgrp ...": the name may hold blanks, so the
    // fields are read after its last parenthesis.
    const char* rest = read ? std::strrchr(line, ')') : nullptr;
    char state = 0;
    long ppid = 0, group = 0;
    if (rest != nullptr && std::sscanf(rest + 1, " %c %ld %ld", &state, &ppid, &group) == 3)
      alive = group == pid && state != 'Z' && state != 'X';
  }
  closedir(proc);
  return alive;
}

}  // namespace

Result<ProgramPath> FindProgram(Files& files, std::string_view program) {
  const bool bare = program.find_first_of("\\/:") == std::string_view::npos;
  const Result<std::string> native = files.NativePath(program);
  struct stat st {};
  if (native.ok() && stat(native.value.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode) || access(native.value.c_str(), X_OK) != 0) return {{}, dos::kAccessDenied};
    return {{native.value, false}, dos::kOk};
  }
  if (bare && !program.empty()) return {{std::string(program), true}, dos::kOk};
  return {{}, native.ok() || native.error == dos::kFileNotFound ? dos::kFileNotFound : dos::kPathNotFound};
}

DosError StartError(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR: return dos::kFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return dos::kAccessDenied;
    case ENOMEM:
    case EAGAIN: return dos::kInsufficientMemory;
    case ENOEXEC:
    case ELIBBAD: return 11;  // invalid format
    case E2BIG: return 10;    // invalid environment
    default: return dos::kGeneralFailure;
  }
}

Child StartChild(const ChildLaunch& launch) {
  Child child;
  const Prepared prepared = Prepare(launch);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    child.error = dos::kInsufficientMemory;
    return child;
  }
  // The child makes its terminal's foreground group its own before the
  // signals are put back to their defaults: SIGTTOU must not stop it.
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  const pid_t pid = fork();
  if (pid == 0) RunChild(launch, prepared, report[1]);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    child.error = dos::kInsufficientMemory;
    return child;
  }
  if (!launch.stdio.controllingTerminal) setpgid(pid, pid);  // also set by the child: whichever runs first
  child.pid = pid;
  int execErrno = 0;
  ssize_t got;
  do {
    got = read(report[0], &execErrno, sizeof execErrno);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof execErrno)) {
    WaitChild(child);
    child.error = StartError(execErrno);
    return child;
  }
  child.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  return child;
}

bool ChildReaped(Child& child) {
  if (!child.reaped && child.pid > 0) {
    const pid_t r = waitpid(child.pid, &child.status, WNOHANG);
    child.reaped = r == child.pid || (r < 0 && errno == ECHILD);
  }
  return child.reaped;
}

void WaitChild(Child& child) {
  while (!child.reaped && child.pid > 0) {
    const pid_t r = waitpid(child.pid, &child.status, 0);
    if (r == child.pid || (r < 0 && errno != EINTR)) child.reaped = true;
  }
}

bool WaitChildGroup(Child& child, std::uint32_t ms) {
  std::uint32_t left = ms;
  for (;;) {
    if (ChildReaped(child) && !GroupAlive(child.pid)) return true;
    if (left == 0) return false;
    // The child's pidfd is polled while it runs; the rest of the group has
    // no descriptor to wait on and is looked at every 100 ms.
    const bool watchChild = !child.reaped && child.pidfd >= 0;
    const std::uint32_t step = watchChild ? left : std::min<std::uint32_t>(left, 100);
    pollfd p{watchChild ? child.pidfd : -1, POLLIN, 0};
    const auto before = std::chrono::steady_clock::now();
    const int n = poll(&p, 1, static_cast<int>(step));
    if (n < 0 && errno == EINTR) continue;
    const auto spent = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count());
    left -= std::min(left, std::max<std::uint32_t>(spent, n > 0 ? 0 : step));
  }
}

void EndChildGroup(Child& child) {
  if (child.pid <= 0) return;
  for (int sig : {SIGHUP, SIGTERM}) {
    kill(-child.pid, sig);
    if (!child.reaped) kill(child.pid, sig);
    if (WaitChildGroup(child, kChildEndStepMs)) return;
  }
  kill(-child.pid, SIGKILL);
  if (!child.reaped) kill(child.pid, SIGKILL);
  WaitChild(child);
}

void ReleaseChild(Child& child) {
  if (child.pidfd >= 0) close(child.pidfd);
  child.pidfd = -1;
}

std::uint8_t ChildExitCode(const Child& child) {
  if (WIFEXITED(child.status)) return static_cast<std::uint8_t>(WEXITSTATUS(child.status));
  if (WIFSIGNALED(child.status)) return static_cast<std::uint8_t>(128 + WTERMSIG(child.status));
  return 0;
}

}  // namespace pc
