// Throughput of the output driver: a 1 MiB ANSI display text written line by
// line through the whole driver (three passes, the key check after every
// piece, the local ANSI display) to a caller on a socket pair behind the
// Linux FOSSIL layer, against writing the same bytes to a socket pair in one
// go. Prints MB/s of both and their ratio. KELMAR_BENCH_CHARSET=utf-8 sends
// the caller UTF-8 instead of CP437.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/ansi_text.h"
#include "bench/common/socket_pc.h"
#include "framework/core/door.h"
#include "framework/core/output_driver.h"
#include "framework/core/remote_link.h"
#include "pc/cp437.h"
#include "pc/fakes/fake_system.h"
#include "pc/linux_clock.h"

namespace {

using Clock = std::chrono::steady_clock;

kelmar::CallerCharset BenchCharset() {
  const char* value = std::getenv("KELMAR_BENCH_CHARSET");
  return value && std::string(value) == "utf-8" ? kelmar::CallerCharset::kUtf8
                                                : kelmar::CallerCharset::kCp437;
}

// Reads `expected` bytes from `fd` and returns when all arrived.
std::thread Reader(int fd, std::size_t expected, std::atomic<bool>& done) {
  return std::thread([fd, expected, &done] {
    std::vector<char> buffer(1 << 16);
    std::size_t got = 0;
    while (got < expected) {
      const ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    done = true;
  });
}

double Baseline(const std::string& all) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  std::atomic<bool> done{false};
  const auto start = Clock::now();
  std::thread reader = Reader(fds[1], all.size(), done);
  std::size_t at = 0;
  while (at < all.size()) {
    const ssize_t n = write(fds[0], all.data() + at, all.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  reader.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(fds[0]);
  close(fds[1]);
  return seconds;
}

double ThroughTheDriver(const std::vector<std::string>& lines, std::size_t total) {
  bench::SocketPc socket;
  pc::LinuxClock& clock = socket.clock;
  kelmar::Door door(*socket.machine);
  door.phase.frameworkStarted = true;
  door.line.fossilPort = 0;
  door.emulation.ansiMode = true;
  door.emulation.callerCharset = BenchCharset();
  door.exitInfo.timeLimit = 60;
  kelmar::RemoteLink link(door.line, door.pc.fossil, door.pc.clock, door.pc.waiter, door.bbs.modem);
  kelmar::OutputDriver out(door, link);
  // The key check as the door runs it: a tick read and a carrier test.
  out.SetHooks({.keyWaiting = [&] {
    clock.Ticks();
    link.CarrierPresent();
    return false;
  }});
  if (!link.OpenLink()) {
    std::fprintf(stderr, "the FOSSIL layer did not open fd:%d\n", socket.DoorFd());
    return 0;
  }
  out.InstallChannel();

  std::atomic<bool> done{false};
  const auto start = Clock::now();
  std::thread reader = Reader(socket.CallerFd(), total, done);
  for (const std::string& line : lines) out.Write(line);
  out.Flush();
  const auto written = Clock::now();
  link.DrainOutput();
  const auto drained = Clock::now();
  reader.join();
  if (std::getenv("KELMAR_BENCH_VERBOSE")) {
    std::fprintf(stderr, "written %.2f ms, drained %.2f ms, read %.2f ms\n",
                 std::chrono::duration<double>(written - start).count() * 1e3,
                 std::chrono::duration<double>(drained - start).count() * 1e3,
                 std::chrono::duration<double>(Clock::now() - start).count() * 1e3);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  link.CloseLink();
  return seconds;
}

// The driver alone: the same text to the fake link, which hands every byte
// to the caller at once (no system calls).
double DriverOnly(const std::vector<std::string>& lines) {
  pc::FakeSystem sys;
  kelmar::Door door(sys.pc());
  door.phase.frameworkStarted = true;
  door.line.fossilPort = 0;
  door.emulation.ansiMode = true;
  door.emulation.callerCharset = BenchCharset();
  sys.link.Initialize(0);
  kelmar::RemoteLink link(door.line, door.pc.fossil, door.pc.clock, door.pc.waiter, door.bbs.modem);
  kelmar::OutputDriver out(door, link);
  out.SetHooks({.keyWaiting = [&] {
    link.CarrierPresent();
    return false;
  }});
  out.InstallChannel();
  const auto start = Clock::now();
  for (const std::string& line : lines) out.Write(line);
  out.Flush();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const std::vector<std::string> lines = bench::AnsiText(1 << 20, 24);
  std::string all;
  for (const std::string& line : lines) all += line;
  const double mb = static_cast<double>(all.size()) / 1e6;
  // What the caller receives: the same bytes, or their UTF-8.
  const std::size_t sent =
      BenchCharset() == kelmar::CallerCharset::kUtf8 ? pc::Cp437StreamToUtf8(all).size() : all.size();

  if (std::getenv("KELMAR_BENCH_DRIVER_ONLY")) {  // for profiling the driver by itself
    for (int round = 0; round < 50; ++round) DriverOnly(lines);
    return 0;
  }
  if (std::getenv("KELMAR_BENCH_SOCKET_ONLY")) {
    for (int round = 0; round < 50; ++round) ThroughTheDriver(lines, sent);
    return 0;
  }
  double best = 1e9, baseline = 1e9, alone = 1e9;
  for (int round = 0; round < 5; ++round) {
    best = std::min(best, ThroughTheDriver(lines, sent));
    baseline = std::min(baseline, Baseline(all));
    alone = std::min(alone, DriverOnly(lines));
  }
  std::printf("ANSI display text: %zu bytes in %zu lines\n", all.size(), lines.size());
  std::printf("through the output driver to a socket pair: %8.1f MB/s (%.2f ms)\n", mb / best, best * 1e3);
  std::printf("one write to a socket pair:                 %8.1f MB/s (%.2f ms)\n", mb / baseline,
              baseline * 1e3);
  std::printf("ratio driver / one write: %.3f\n", baseline / best);
  std::printf("the driver alone (fake link, no system calls): %8.1f MB/s\n", mb / alone);
  return 0;
}
