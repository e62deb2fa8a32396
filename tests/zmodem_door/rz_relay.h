// lrzsz's rz as the caller's Zmodem program, relayed to the caller's end of
// the door's link: shared by the download tests over a plain link and over
// telnet (and the start of an lrzsz program on a socket, by the uploads). rz runs on a socket of its own; the relay copies between it and the
// caller's end, so the test sees every byte and can end rz at any point.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/door_session.h"

extern char** environ;

namespace kelmar::test {

// The caller's end of the link as the relay uses it: a non-blocking
// descriptor, the door's data bytes read from it, the caller's bytes queued
// for it and written as far as it takes them.
class CallerEnd {
 public:
  virtual ~CallerEnd() = default;
  virtual int Fd() const = 0;
  // Appends what has arrived, without waiting; false once the door closed.
  virtual bool Read(std::string& data) = 0;
  virtual void Queue(std::string_view data) = 0;
  virtual void Flush() = 0;
  virtual bool Pending() const = 0;
};

// A plain link: bytes pass unchanged.
class PlainCaller final : public CallerEnd {
 public:
  explicit PlainCaller(int fd) : fd_(fd) {}
  int Fd() const override { return fd_; }
  bool Read(std::string& data) override {
    std::array<char, 8192> buffer;
    for (;;) {
      const ssize_t n = read(fd_, buffer.data(), buffer.size());
      if (n > 0) {
        data.append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return n < 0 && errno == EAGAIN;
      }
    }
  }
  void Queue(std::string_view data) override { out_ += data; }
  void Flush() override {
    while (!out_.empty()) {
      const ssize_t n = write(fd_, out_.data(), out_.size());
      if (n > 0) {
        out_.erase(0, static_cast<std::size_t>(n));
      } else if (!(n < 0 && errno == EINTR)) {
        break;  // EAGAIN: the rest goes when the link has room
      }
    }
  }
  bool Pending() const override { return !out_.empty(); }

 private:
  int fd_;
  std::string out_;
};

// An lrzsz program started on a socket of its own: `argv` (the program's
// path first) with its standard input and output on the socket's far end
// and its standard error to `errPath`, in `directory` when one is given.
// `relay` is the near end, non-blocking; -1 (and no pid) when the socket or
// the program did not start.
struct SocketChild {
  pid_t pid = -1;
  int relay = -1;
};
inline SocketChild SpawnOnSocket(std::vector<std::string> argv, const std::string& errPath,
                                 const std::filesystem::path& directory = {}) {
  SocketChild child;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return child;
  fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const int spawned = posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  if (spawned != 0) {
    close(pair[0]);
    child.pid = -1;
    return child;
  }
  child.relay = pair[0];
  return child;
}

// What one run of rz on the caller's link gave.
struct RzRun {
  bool ended = false;    // rz ended by itself within the time
  int status = -1;       // its wait status
  std::string fromDoor;  // the door's data bytes while rz ran
  std::string afterEnd;  // the door's data after the Zmodem session ("OO" left out)
  std::string error;     // what went wrong in the relay, if anything
};

// Runs rz -q in `directory` and relays until rz ends or `timeout` passes
// (then rz is killed). `pending` is what the door has already sent since
// the download began. Once rz has answered the door's ZFIN with its own, the
// door's next bytes are the "OO" that ends the session and then screen
// output again: rz gets the "OO", the screen output is kept back in
// `afterEnd` for the caller's screen.
//
// `stopAt`, when given, is a header rz sends (its hex form, "B09" for
// ZRPOS): once rz has sent it, rz is killed there and then, as if the
// caller's program had died in the middle of the transfer.
inline RzRun ReceiveWithRz(CallerEnd& caller, std::string pending, const std::filesystem::path& directory,
                           std::chrono::milliseconds timeout, std::string_view stopAt = {}) {
  RzRun run;
  if (caller.Fd() < 0) {
    run.error = "no link";
    return run;
  }
  const std::string errPath = (directory / ".." / "rz.err").lexically_normal().string();
  SocketChild rz = SpawnOnSocket({kRz, "-q"}, errPath, directory);
  if (rz.relay < 0) {
    run.error = "rz did not start";
    return run;
  }
  const int relay = rz.relay;
  pid_t pid = rz.pid;
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

  std::string toRz, fromRz;
  bool rzOpen = true;    // rz's output is still open
  bool finSeen = false;  // rz has sent its ZFIN
  std::size_t ohs = 0;   // the "OO" bytes passed on after it
  auto fromDoor = [&](const std::string& data) {
    run.fromDoor += data;
    for (char c : data) {
      if (!finSeen) {
        toRz += c;
      } else if (ohs < 2 && run.afterEnd.empty() && c == 'O') {
        toRz += c;
        ++ohs;
      } else {
        run.afterEnd += c;
      }
    }
  };
  fromDoor(pending);
  const std::int64_t deadline = NowMs() + timeout.count();
  std::array<char, 8192> buffer;
  for (;;) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) break;
    pollfd fds[3] = {{caller.Fd(), static_cast<short>(POLLIN | (caller.Pending() ? POLLOUT : 0)), 0},
                     {rzOpen ? relay : -1, static_cast<short>(POLLIN | (toRz.empty() ? 0 : POLLOUT)), 0},
                     {pidFd, POLLIN, 0}};
    if (poll(fds, pidFd >= 0 ? 3 : 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      std::string data;
      const bool open = caller.Read(data);
      fromDoor(data);
      if (!open) {
        run.error = "the door closed the link";
        break;
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(relay, buffer.data(), buffer.size());
      if (n > 0) {
        const std::string_view data(buffer.data(), static_cast<std::size_t>(n));
        fromRz += data;
        caller.Queue(data);
        // A hex ZFIN header: ZPAD ZPAD ZDLE 'B' and the type 08 in hex.
        if (fromRz.find("**\x18" "B08") != std::string::npos) finSeen = true;
        if (!stopAt.empty() && fromRz.find("**\x18" + std::string(stopAt)) != std::string::npos) {
          kill(pid, SIGKILL);
          waitpid(pid, &run.status, 0);
          pid = -1;
          break;
        }
      } else if (n == 0) {
        rzOpen = false;
      }
    }
    caller.Flush();
    if (!toRz.empty() && rzOpen) {
      const ssize_t n = write(relay, toRz.data(), toRz.size());
      if (n > 0) toRz.erase(0, static_cast<std::size_t>(n));
    }
    if (waitpid(pid, &run.status, WNOHANG) == pid) {
      run.ended = true;
      pid = -1;
      break;
    }
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &run.status, 0);
    if (run.error.empty()) run.error = "rz did not end in time";
  }
  if (pidFd >= 0) close(pidFd);
  close(relay);
  if (!run.error.empty()) run.error += "; rz said: " + ReadAll(errPath);
  return run;
}

}  // namespace kelmar::test
