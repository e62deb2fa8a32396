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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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
  const std::string mkbbs = kelmar::test::BuiltProgram("tools/mkbbs/mkbbs").string();
  const std::string command = mkbbs + " '" + h.Dir().string() + "' > /dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "mkbbs failed\n");
    return 1;
  }
  h.env["KELMAR_DRIVE_C"] = h.Dir().string();
  h.env["RA"] = "C:\\RA";
  h.env["KELMAR_DOOR_DIR"] = "C:\\KELMAR\\";
  if (!h.Start(kelmar::test::BuiltProgram("app/kelmar"), h.Dir() / "NODE1")) {
    std::fprintf(stderr, "the door did not start\n");
    return 1;
  }
  if (!h.WaitForCallerText("continue", 10s)) {
    std::fprintf(stderr, "no title screen:\n%s\n", h.Output().c_str());
    return 1;
  }
  h.CallerTypes("\r");
  if (!h.WaitForCallerText("min. remaining", 10s)) {
    std::fprintf(stderr, "no main menu:\n%s\n", h.Output().c_str());
    return 1;
  }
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
  // The time is taken when the harness read it, before it decoded anything.
  std::vector<double> micros;
  for (int i = 0; i < 200; ++i) {
    const std::size_t before = h.CallerBytes().size();
    h.ForgetCallerReadTime();
    const auto sent = Clock::now();
    h.CallerTypes("\r");
    if (!h.WaitFor([&] { return h.CallerBytes().size() > before; }, 5s)) break;
    micros.push_back(std::chrono::duration<double, std::micro>(*h.CallerReadTime() - sent).count());
    h.WaitFor([&] { return h.CallerBytes().find("min. remaining", before) != std::string::npos; }, 5s);
    // The door then redraws the local screen; the next key comes to a door
    // (and a harness) waiting for it, as a caller's key at a menu does.
    h.WaitFor([] { return false; }, 20ms);
  }
  if (micros.empty()) {
    std::fprintf(stderr, "no echo\n");
    return 1;
  }
  std::sort(micros.begin(), micros.end());
  std::printf("menu key to echo over %zu keys: median %.0f us, 90th percentile %.0f us, max %.0f us (goal: median < 1000 us)\n",
              micros.size(), micros[micros.size() / 2], micros[micros.size() * 9 / 10], micros.back());
  h.CallerTypes("Q");
  h.WaitExit(10s);
  return 0;
}
