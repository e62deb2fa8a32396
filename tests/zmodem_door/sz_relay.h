// lrzsz's sz as the caller's Zmodem program for an upload, relayed to the
// caller's end of the door's link: the relay copies between sz's own socket
// and the caller's end, so a test can stop the transfer part way.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "tests/harness/harness.h"
#include "tests/zmodem_door/rz_relay.h"

namespace kelmar::test {

inline constexpr char kSz[] = "/usr/bin/sz";

// Runs sz -q `file` and relays until sz ends or `timeout` passes (sz is then
// killed). With `stopAfter` > 0, once that many of sz's bytes have reached
// the door the relay stops and sz is killed, in the middle of the transfer:
// the caller's side then does what the test says (hang up, say). True when
// sz ended by itself.
inline bool SendWithSz(Harness& h, const std::filesystem::path& file, std::chrono::milliseconds timeout,
                       std::size_t stopAfter = 0) {
  const SocketChild sz = SpawnOnSocket({kSz, "-q", file.string()}, "/dev/null");
  if (sz.relay < 0) return false;
  const int relay = sz.relay;
  const pid_t pid = sz.pid;
  std::string toSz, toDoor;
  std::size_t delivered = 0;
  std::array<char, 8192> buffer;
  bool ended = false;
  const std::int64_t deadline = NowMs() + timeout.count();
  while (NowMs() < deadline && !(stopAfter > 0 && delivered >= stopAfter)) {
    pollfd fds[2] = {{h.CallerFd(), static_cast<short>(POLLIN | (toDoor.empty() ? 0 : POLLOUT)), 0},
                     {relay, static_cast<short>(POLLIN | (toSz.empty() ? 0 : POLLOUT)), 0}};
    poll(fds, 2, 50);
    ssize_t n;
    while ((n = read(h.CallerFd(), buffer.data(), buffer.size())) > 0)
      toSz.append(buffer.data(), static_cast<std::size_t>(n));
    while ((n = read(relay, buffer.data(), buffer.size())) > 0)
      toDoor.append(buffer.data(), static_cast<std::size_t>(n));
    if (!toDoor.empty()) {
      const std::size_t room = stopAfter > 0 ? stopAfter - delivered : toDoor.size();
      if ((n = write(h.CallerFd(), toDoor.data(), std::min(room, toDoor.size()))) > 0) {
        toDoor.erase(0, static_cast<std::size_t>(n));
        delivered += static_cast<std::size_t>(n);
      }
    }
    if (!toSz.empty() && (n = write(relay, toSz.data(), toSz.size())) > 0) toSz.erase(0, static_cast<std::size_t>(n));
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(relay);
  return ended;
}

}  // namespace kelmar::test
