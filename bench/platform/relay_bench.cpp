// The caller's child program on a pseudo-terminal relayed through the Linux
// FOSSIL layer to a caller on a socket pair: the bytes per second the relay
// carries from the child to the caller, and the time from a key the caller
// sends to its echo by the child (cat on a raw terminal), through the relay
// both ways; and the door's CPU while the child runs idle.
//
//   relay_bench [MiB] [round trips] [telnet]
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/fossil_door.h"
#include "pc/child_pty.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Door : bench::FossilDoor {
  using FossilDoor::FossilDoor;
  pc::PtyRun Run(const std::string& command) {
    pc::PtyProgram program;
    program.path = "/bin/sh";
    program.args = {"-c", command};
    return pc::RunOnCallerPty(program, pc::CallerTerminal{}, *fossil, waiter, registry);
  }
};

std::string Link(int fd, bool telnet) { return "fd:" + std::to_string(fd) + (telnet ? ",telnet" : ""); }

void Throughput(std::size_t mib, bool telnet) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  const std::size_t bytes = mib << 20;
  std::size_t got = 0;
  Clock::time_point end;
  std::thread caller([&] {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t n = read(sv[1], buffer.data(), buffer.size());
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (got >= bytes) {
        end = Clock::now();
        break;
      }
    }
  });
  Door door(Link(sv[0], telnet));
  const auto start = Clock::now();
  // Bytes without 0xFF, so telnet sends them as they are.
  door.Run("stty raw -echo; head -c " + std::to_string(bytes) + " /dev/zero | tr '\\0' 'K'");
  caller.join();
  close(sv[0]);
  close(sv[1]);
  if (got < bytes) {
    std::printf("child to caller%s: only %zu of %zu bytes arrived\n", telnet ? " (telnet)" : "", got, bytes);
    return;
  }
  const double seconds = std::chrono::duration<double>(end - start).count();
  std::printf("child to caller%s: %zu MiB in %.3f s = %.1f MB/s\n", telnet ? " (telnet)" : "", mib, seconds,
              static_cast<double>(got) / seconds / 1e6);
}

void Echo(int rounds, bool telnet) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  std::vector<double> us;
  std::thread caller([&] {
    char ready[64];
    // The child says when its terminal is raw.
    std::string seen;
    while (seen.find("go") == std::string::npos) {
      const ssize_t n = read(sv[1], ready, sizeof ready);
      if (n <= 0) return;
      seen.append(ready, static_cast<std::size_t>(n));
    }
    for (int i = 0; i < rounds; ++i) {
      const char key = static_cast<char>('a' + i % 26);
      const auto t0 = Clock::now();
      [[maybe_unused]] const ssize_t w = write(sv[1], &key, 1);
      char back = 0;
      for (;;) {
        const ssize_t n = read(sv[1], &back, 1);
        if (n <= 0) return;
        if (back == key) break;
      }
      us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    shutdown(sv[1], SHUT_RDWR);  // the caller hangs up: the relay ends the child
  });
  Door door(Link(sv[0], telnet));
  door.Run("stty raw -echo; printf go; exec cat");
  caller.join();
  close(sv[0]);
  close(sv[1]);
  std::sort(us.begin(), us.end());
  if (us.empty()) {
    std::printf("key to echo through the child%s: no round trips\n", telnet ? " (telnet)" : "");
    return;
  }
  std::printf("key to echo through the child%s: median %.0f us, 99th %.0f us (%zu round trips)\n",
              telnet ? " (telnet)" : "", us[us.size() / 2], us[us.size() * 99 / 100], us.size());
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The door's CPU while the child runs and nobody types.
void Idle(int seconds) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  Door door(Link(sv[0], false));
  const double cpu0 = CpuSeconds();
  const auto t0 = Clock::now();
  door.Run("sleep " + std::to_string(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("door idle while the child runs: %.3f %% CPU over %.1f s\n", (CpuSeconds() - cpu0) / wall * 100, wall);
  close(sv[0]);
  close(sv[1]);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2000;
  for (bool telnet : {false, true}) {
    Throughput(mib, telnet);
    Echo(rounds, telnet);
  }
  Idle(3);
  return 0;
}
