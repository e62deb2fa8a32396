// The built door on a BBS made by mkbbs, through the test harness (the
// caller on a socket pair, the console on a pty), and the timing the door
// benchmarks share: microseconds between two instants, percentiles of a set
// of samples, and the moment a text arrives on the caller's link.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Micros(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

// The median, 90th percentile and maximum of `micros`, then `goal` in
// brackets when there is one.
inline void Report(const char* what, std::vector<double> micros, const char* goal = "") {
  if (micros.empty()) {
    std::printf("%s: no samples\n", what);
    return;
  }
  std::sort(micros.begin(), micros.end());
  std::printf("%s over %zu: median %.0f us, 90th percentile %.0f us, max %.0f us", what, micros.size(),
              micros[micros.size() / 2], micros[micros.size() * 9 / 10], micros.back());
  if (*goal != '\0') std::printf(" (%s)", goal);
  std::printf("\n");
}

// Waits until the caller's bytes from `from` on hold `text`; `seen` is when
// that was seen.
inline bool WaitForBytes(kelmar::test::Harness& h, std::size_t from, const std::string& text,
                         Clock::time_point& seen) {
  using namespace std::chrono_literals;
  return h.WaitFor(
      [&] {
        if (h.CallerBytes().find(text, from) == std::string::npos) return false;
        seen = Clock::now();
        return true;
      },
      10s);
}

// Makes the BBS with mkbbs (`mkbbsOptions` before the directory) in the
// harness's directory and starts the built door on node 1, up to its title
// screen. False, with the reason on stderr, when any step fails.
inline bool StartAtTitle(kelmar::test::Harness& h, const std::string& mkbbsOptions = "") {
  using namespace std::chrono_literals;
  const std::string mkbbs = kelmar::test::BuiltProgram("tools/mkbbs/mkbbs").string();
  const std::string command =
      mkbbs + (mkbbsOptions.empty() ? "" : " " + mkbbsOptions) + " '" + h.Dir().string() + "' > /dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "mkbbs failed\n");
    return false;
  }
  h.env["KELMAR_DRIVE_C"] = h.Dir().string();
  h.env["RA"] = "C:\\RA";
  h.env["KELMAR_DOOR_DIR"] = "C:\\KELMAR\\";
  if (!h.Start(kelmar::test::BuiltProgram("app/kelmar"), h.Dir() / "NODE1")) {
    std::fprintf(stderr, "the door did not start\n");
    return false;
  }
  if (!h.WaitForCallerText("continue", 10s)) {
    std::fprintf(stderr, "no title screen:\n%s\n", h.Output().c_str());
    return false;
  }
  return true;
}

// StartAtTitle, then Enter to the main menu.
inline bool StartAtMainMenu(kelmar::test::Harness& h, const std::string& mkbbsOptions = "") {
  using namespace std::chrono_literals;
  if (!StartAtTitle(h, mkbbsOptions)) return false;
  h.CallerTypes("\r");
  if (!h.WaitForCallerText("min. remaining", 10s)) {
    std::fprintf(stderr, "no main menu:\n%s\n", h.Output().c_str());
    return false;
  }
  return true;
}

// Enter at the main menu `keys` times, 20 ms apart: the time from each key
// written on the caller's side to the first byte of the door's answer (the
// echo), taken when the harness read it, before it decoded anything.
inline std::vector<double> MenuKeyEchoes(kelmar::test::Harness& h, int keys) {
  using namespace std::chrono_literals;
  std::vector<double> micros;
  for (int i = 0; i < keys; ++i) {
    const std::size_t before = h.CallerBytes().size();
    h.ForgetCallerReadTime();
    h.CallerTypes("\r");
    if (!h.WaitFor([&] { return h.CallerBytes().size() > before; }, 5s)) break;
    micros.push_back(Micros(h.CallerWriteTime(), *h.CallerReadTime()));
    h.WaitFor([&] { return h.CallerBytes().find("min. remaining", before) != std::string::npos; }, 5s);
    // The door then redraws the local screen; the next key comes to a door
    // (and a harness) waiting for it, as a caller's key at a menu does.
    h.WaitFor([] { return false; }, 20ms);
  }
  return micros;
}

}  // namespace bench
