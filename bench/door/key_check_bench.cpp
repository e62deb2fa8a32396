// What the key check costs the output driver: the same 1 MiB ANSI text as
// the output benchmark (bench/output) written through a door's output
// driver, once with the door's real key check after every piece (the time
// and carrier watch, the status line's live fields, both key sources) and
// once with the stand-in the output benchmark uses, and once with a key
// check that does nothing. Both to a caller on a socket pair
// behind the Linux FOSSIL layer, and to the fake link (no system calls),
// where the difference shows most. The goal: under 10 % more time.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/ansi_text.h"
#include "bench/common/socket_pc.h"
#include "framework/core/door.h"
#include "framework/core/output_driver.h"
#include "framework/core/remote_link.h"
#include "framework/core/status_line.h"
#include "pc/fakes/fake_system.h"

namespace {

using Clock = std::chrono::steady_clock;

// The key check: the door's own, the output benchmark's stand-in for it (a
// tick read and a carrier test), or none.
enum class Check { kReal, kStandIn, kNone };

void Prepare(kelmar::Door& door, Check check) {
  door.phase.frameworkStarted = true;
  door.phase.startupFinished = true;
  door.line.fossilPort = 0;
  door.emulation.ansiMode = true;
  door.exitInfo.timeLimit = 60;
  door.exitInfo.user.name = "Bench Caller";
  // A drop file was read, as in a call: the crash save keeps its image.
  door.phase.exitInfoLoaded = true;
  door.exitInfo.statusLinePage = 10;
  kelmar::ShowStatusPage(door, 1, kelmar::PageShow::kRedraw);
  if (check == Check::kNone) door.out->SetHooks({.keyWaiting = [] { return false; }});
  if (check == Check::kStandIn) {
    door.out->SetHooks({.keyWaiting = [&door] {
      door.pc.clock.Ticks();
      door.link->CarrierPresent();
      return false;
    }});
  }
  door.out->InstallChannel();
}

double ToSocket(const std::vector<std::string>& lines, std::size_t total, Check check) {
  bench::SocketPc socket;
  kelmar::Door door(*socket.machine);
  door.line.fossilPort = 0;
  if (!door.link->OpenLink()) return 0;
  Prepare(door, check);
  std::thread reader([fd = socket.CallerFd(), total] {
    std::vector<char> buffer(1 << 16);
    std::size_t got = 0;
    while (got < total) {
      const ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  });
  const auto start = Clock::now();
  for (const std::string& line : lines) door.out->Write(line);
  door.out->Flush();
  door.link->DrainOutput();
  reader.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  door.link->CloseLink();
  return seconds;
}

double ToFakeLink(const std::vector<std::string>& lines, Check check) {
  pc::FakeSystem sys;
  kelmar::Door door(sys.pc());
  sys.link.Initialize(0);
  Prepare(door, check);
  const auto start = Clock::now();
  for (const std::string& line : lines) door.out->Write(line);
  door.out->Flush();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  const std::vector<std::string> lines = bench::AnsiText(1 << 20, 23);
  std::size_t total = 0;
  for (const std::string& line : lines) total += line.size();
  const double mb = static_cast<double>(total) / 1e6;
  constexpr Check kChecks[] = {Check::kReal, Check::kStandIn, Check::kNone};
  double socket[3] = {1e9, 1e9, 1e9}, fake[3] = {1e9, 1e9, 1e9};
  for (int round = 0; round < 7; ++round) {
    for (int c = 0; c < 3; ++c) {
      socket[c] = std::min(socket[c], ToSocket(lines, total, kChecks[c]));
      fake[c] = std::min(fake[c], ToFakeLink(lines, kChecks[c]));
    }
  }
  const char* names[] = {"the door's key check", "the output bench's stand-in", "no key check"};
  std::printf("ANSI display text: %zu bytes in %zu lines, best of 7\n", total, lines.size());
  for (int c = 0; c < 3; ++c)
    std::printf("socket pair, %-28s %7.1f MB/s (%.2f ms)\n", names[c], mb / socket[c], socket[c] * 1e3);
  std::printf("  the key check adds %+.1f %% to the output benchmark (goal < 10 %%), %+.1f %% to no check\n",
              100.0 * (socket[0] / socket[1] - 1), 100.0 * (socket[0] / socket[2] - 1));
  for (int c = 0; c < 3; ++c)
    std::printf("fake link,   %-28s %7.1f MB/s (%.2f ms)\n", names[c], mb / fake[c], fake[c] * 1e3);
  std::printf("  the key check adds %+.1f %% to the stand-in, %+.1f %% to no check\n",
              100.0 * (fake[0] / fake[1] - 1), 100.0 * (fake[0] / fake[2] - 1));
  return 0;
}
