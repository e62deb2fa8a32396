// The built door at its main menu on the sample BBS (mkbbs), the caller on a
// socket pair and the console on a pty:
//   1. CPU time the idle door uses over a number of seconds (default 60),
//      read from /proc/<pid>/stat; the goal is under 0.1 % of one core;
//   2. the time from a menu key written on the caller's side to the first
//      byte of the door's answer (the echo of the key), over 200 keys;
//      the goal is a median under 1 ms.
//
//   door_idle_bench [idle-seconds]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/built_door.h"

namespace {

using namespace std::chrono_literals;
using bench::Clock;

// utime + stime of a process in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
  kelmar::test::Harness h;
  if (!bench::StartAtMainMenu(h)) return 1;
  h.WaitFor([] { return false; }, 1s);  // let the menu settle

  // 1. Idle.
  const double cpuStart = CpuSeconds(h.Pid());
  const auto wallStart = Clock::now();
  h.WaitFor([] { return false; }, std::chrono::seconds(idleSeconds));
  const double cpu = CpuSeconds(h.Pid()) - cpuStart;
  const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  std::printf("idle at the main menu: %.3f s CPU in %.1f s = %.4f %% of a core (goal < 0.1 %%)\n", cpu, wall,
              100.0 * cpu / wall);

  // 2. Key to echo: Enter redraws the menu; the first byte back is its echo.
  const std::vector<double> micros = bench::MenuKeyEchoes(h, 200);
  if (micros.empty()) {
    std::fprintf(stderr, "no echo\n");
    return 1;
  }
  bench::Report("menu key to echo", micros, "goal: median < 1000 us");
  h.CallerTypes("Q");
  h.WaitExit(10s);
  return 0;
}
