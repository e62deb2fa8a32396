// The engine on the Linux PC layer (LinuxFossil on a descriptor, the real
// clock and wait, real files) and lrzsz's sz or rz as the caller's program on
// the other end of a socket pair, a pty, or a relay thread that can damage
// the traffic or speak telnet. Shared by the interop tests and the benchmark.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pc/fakes/fake_devices.h"
#include "pc/fakes/fake_keyboard.h"
#include "pc/linux_clock.h"
#include "pc/linux_files.h"
#include "pc/linux_fossil.h"
#include "pc/linux_waiter.h"
#include "pc/sources.h"
#include "pc/video.h"
#include "zmodem/engine.h"

extern char** environ;

namespace kelmar::test {

using namespace ::kelmar::zmodem;

inline bool HaveLrzsz() { return access("/usr/bin/sz", X_OK) == 0 && access("/usr/bin/rz", X_OK) == 0; }

inline std::string TempDir(const std::string& tag) {
  std::string base = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  std::string templ = base + "/kelmar-zm-" + tag + "-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  char* made = mkdtemp(buf.data());
  return made ? std::string(made) : std::string();
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The sysop's keyboard, with a call before each look at it: the engine looks
// once per data subpacket, so a test can press a key at a point of the
// transfer that does not depend on how fast the line is.
struct CheckedKeyboard : pc::FakeKeyboard {
  std::function<void()> onCheck;
  bool KeyPressed() override {
    if (onCheck) onCheck();
    return FakeKeyboard::KeyPressed();
  }
};

// The door's side of the line.
struct DoorSide {
  pc::PollRegistry registry;
  pc::LinuxClock clock;
  pc::LinuxWaiter waiter{registry, clock};
  pc::FakeEnvironment environment;
  std::unique_ptr<pc::LinuxFossil> fossil;
  CheckedKeyboard keyboard;
  pc::VideoMemory video;
  std::unique_ptr<pc::LinuxFiles> files;
  TransferScreen screen{video};
  std::unique_ptr<Engine> engine;

  // `fd` is the door's end of the link; `directory` is drive C: and the
  // current directory.
  DoorSide(int fd, const std::string& directory, bool telnet = false) {
    environment.Set("KELMAR_COM1", "fd:" + std::to_string(fd) + (telnet ? ",telnet" : ""));
    fossil = pc::MakeLinuxFossil(registry, clock, environment);
    fossil->SetWaiter(&waiter);
    fossil->Initialize(0);
    pc::DriveMap map;
    map.drives['C'] = directory;
    files = std::make_unique<pc::LinuxFiles>(map);
    engine = std::make_unique<Engine>(*fossil, clock, waiter, keyboard, *files, screen);
    engine->settings().transferPort = 1;
    engine->settings().transferSpeed = 38400;
  }
  ~DoorSide() {
    engine.reset();
    fossil->Deinitialize(0);
  }
};

// A child program with its standard input and output on `fd`.
struct Child {
  pid_t pid = -1;
  int status = -1;
  rusage usage{};  // the program's own CPU time, once it ended

  double CpuSeconds() const {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }

  bool Start(const std::vector<std::string>& argv, int fd, const std::string& directory,
             int closeInChild = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 0);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (closeInChild >= 0) posix_spawn_file_actions_addclose(&actions, closeInChild);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The test ignores SIGPIPE (see below); the peer gets it back as usual.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    int rc = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
  }
  // Waits for the end, killing the program after `ms`. Blocks on a pidfd, so
  // the end is seen the moment it comes (a benchmark times it).
  int Finish(int ms = 20000) {
    if (pid < 0) return status;
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    if (pidFd >= 0) {
      pollfd fd{pidFd, POLLIN, 0};
      int n;
      do n = poll(&fd, 1, ms);
      while (n < 0 && errno == EINTR);
      close(pidFd);
      ended = n > 0;
    } else {
      // No pidfd (an old kernel): look every 5 ms.
      auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      for (;;) {
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
          pid = -1;
          return status;
        }
        if (std::chrono::steady_clock::now() > end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (!ended) kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    pid = -1;
    return status;
  }
  ~Child() { Finish(1); }
};

// A peer that ends (a cancelled transfer) closes its end while the relay
// still writes to it: that write must fail with EPIPE, not end the test.
[[maybe_unused]] inline const bool kSigpipeIgnored = [] {
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Copies bytes between two descriptors in a thread. `toPeer` sees the door's
// bytes before they go on to the peer, `toDoor` the peer's bytes; each may
// change them in place (corrupt, drop, telnet-code).
struct Relay {
  int doorFd, peerFd;
  std::function<void(std::string&)> toPeer, toDoor;
  // Bytes a hook wants to reach the door now (the relay plays the peer).
  std::string injectToDoor;
  std::atomic<bool> stop{false};
  std::thread thread;

  Relay(int door, int peer) : doorFd(door), peerFd(peer) {}
  void Start() {
    thread = std::thread([this] { Run(); });
  }
  void Run() {
    std::vector<char> buf(65536);
    bool doorOpen = true, peerOpen = true;
    while (!stop && doorOpen && peerOpen) {
      pollfd fds[2] = {{doorFd, POLLIN, 0}, {peerFd, POLLIN, 0}};
      if (poll(fds, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = read(fds[i].fd, buf.data(), buf.size());
        if (n <= 0) {
          (i == 0 ? doorOpen : peerOpen) = false;
          continue;
        }
        std::string chunk(buf.data(), static_cast<std::size_t>(n));
        auto& hook = i == 0 ? toPeer : toDoor;
        if (hook) hook(chunk);
        if (!injectToDoor.empty()) {
          std::string extra;
          extra.swap(injectToDoor);
          if (write(doorFd, extra.data(), extra.size()) < 0) doorOpen = false;
        }
        int out = i == 0 ? peerFd : doorFd;
        std::size_t off = 0;
        while (off < chunk.size()) {
          ssize_t w = write(out, chunk.data() + off, chunk.size() - off);
          if (w < 0) {
            if (errno == EAGAIN || errno == EINTR) {
              pollfd p{out, POLLOUT, 0};
              poll(&p, 1, 50);
              continue;
            }
            break;
          }
          off += static_cast<std::size_t>(w);
        }
      }
    }
    shutdown(doorFd, SHUT_RDWR);
    shutdown(peerFd, SHUT_RDWR);
  }
  void Join() {
    if (thread.joinable()) thread.join();
  }
  ~Relay() {
    stop = true;
    Join();
  }
};

// The telnet side of a relay: a minimal client that agrees to binary mode
// both ways (RFC 856), answers other options with WONT/DONT, doubles IAC
// towards the door and undoes IAC IAC from it.
struct TelnetClient {
  enum { kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240 };
  int state = 0;  // 0 data, 1 after IAC, 2 option of WILL/WONT/DO/DONT, 3 inside SB, 4 IAC inside SB
  int verb = 0;
  bool binaryToDoor = false;
  std::string answers;  // to send to the door before the next data

  void FromDoor(std::string& chunk) {
    std::string out;
    for (char ch : chunk) {
      auto b = static_cast<unsigned char>(ch);
      switch (state) {
        case 0:
          if (b == kIac) state = 1;
          else out += ch;
          break;
        case 1:
          if (b == kIac) {
            out += ch;
            state = 0;
          } else if (b >= kWill && b <= kDont) {
            verb = b;
            state = 2;
          } else if (b == kSb) {
            state = 3;
          } else {
            state = 0;
          }
          break;
        case 2:
          Answer(verb, b);
          state = 0;
          break;
        case 3:
          if (b == kIac) state = 4;
          break;
        case 4:
          state = b == kSe ? 0 : 3;
          break;
      }
    }
    chunk = out;
  }
  void Answer(int v, unsigned char option) {
    const bool binary = option == 0;
    if (v == kDo) {
      answers += {static_cast<char>(kIac), static_cast<char>(binary ? kWill : kWont),
                  static_cast<char>(option)};
      if (binary) binaryToDoor = true;
    } else if (v == kWill) {
      answers += {static_cast<char>(kIac), static_cast<char>(binary || option == 3 ? kDo : kDont),
                  static_cast<char>(option)};
    }
  }
  void ToDoor(std::string& chunk) {
    std::string out = answers;
    answers.clear();
    for (char ch : chunk) {
      auto b = static_cast<unsigned char>(ch);
      out += ch;
      if (b == kIac) out += ch;
      else if (b == '\r' && !binaryToDoor) out += '\0';
    }
    chunk = out;
  }
};

}  // namespace kelmar::test
