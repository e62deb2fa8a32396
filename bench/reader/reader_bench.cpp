// The built door on a base of 32 000 messages in 200 boards (mkbbs
// --base=large), the caller on a socket pair and the console on a pty:
//   1. the board list (200 boards): from the caller's A to the last byte of
//      its first page (the page prompt), over 20 lists; goal < 5 ms;
//   2. a reader stepping forward through board 1, 5 000 messages: from each
//      N to the first byte of the next message's screen (its clear-screen
//      command), and to its whole screen (the key prompt); goal: median of
//      the first < 2 ms; and the whole board's time.
//
//   reader_bench [messages-to-step]   (default: the whole board)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

void Report(const char* what, std::vector<double> micros, const char* goal) {
  if (micros.empty()) {
    std::printf("%s: no samples\n", what);
    return;
  }
  std::sort(micros.begin(), micros.end());
  std::printf("%s over %zu: median %.0f us, 90th percentile %.0f us, max %.0f us (%s)\n", what, micros.size(),
              micros[micros.size() / 2], micros[micros.size() * 9 / 10], micros.back(), goal);
}

// Waits until the caller's bytes from `from` on hold `text`; the time it was seen.
bool WaitForBytes(kelmar::test::Harness& h, std::size_t from, const std::string& text, Clock::time_point& seen) {
  const bool ok = h.WaitFor(
      [&] {
        if (h.CallerBytes().find(text, from) == std::string::npos) return false;
        seen = Clock::now();
        return true;
      },
      10s);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int steps = argc > 1 ? std::atoi(argv[1]) : 5000;
  kelmar::test::Harness h;
  const std::string mkbbs = kelmar::test::BuiltProgram("tools/mkbbs/mkbbs").string();
  const std::string command = mkbbs + " --base=large '" + h.Dir().string() + "' > /dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "mkbbs failed\n");
    return 1;
  }
  h.env["KELMAR_DRIVE_C"] = h.Dir().string();
  h.env["RA"] = "C:\\RA";
  h.env["KELMAR_DOOR_DIR"] = "C:\\KELMAR\\";
  if (!h.Start(kelmar::test::BuiltProgram("app/kelmar"), h.Dir() / "NODE1") || !h.WaitForCallerText("continue", 10s)) {
    std::fprintf(stderr, "no title screen:\n%s\n", h.Output().c_str());
    return 1;
  }
  h.CallerTypes("\r");
  if (!h.WaitForCallerText("min. remaining", 10s)) {
    std::fprintf(stderr, "no main menu:\n%s\n", h.Output().c_str());
    return 1;
  }
  h.WaitFor([] { return false; }, 500ms);

  // 1. The board list.
  std::vector<double> lists;
  for (int i = 0; i < 20; ++i) {
    const std::size_t before = h.CallerBytes().size();
    const auto sent = Clock::now();
    h.CallerTypes("A");
    Clock::time_point seen;
    if (!WaitForBytes(h, before, "Continue ? [Y/n] :", seen)) break;
    lists.push_back(Micros(sent, seen));
    h.CallerTypes("N");
    if (!h.WaitFor([&] { return h.CallerBytes().find("Enter board :", before) != std::string::npos; }, 10s)) break;
    const std::size_t menu = h.CallerBytes().size();
    h.CallerTypes("1\r");
    if (!h.WaitFor([&] { return h.CallerBytes().find("min. remaining", menu) != std::string::npos; }, 10s)) break;
    h.WaitFor([] { return false; }, 20ms);
  }
  Report("board list of 200 boards, A to its first page", lists, "goal < 5000 us");

  // 2. Stepping through board 1.
  h.CallerTypes("L");
  if (!h.WaitForCallerText("Choice :", 10s)) return 1;
  std::size_t before = h.CallerBytes().size();
  h.CallerTypes("F");
  Clock::time_point seen;
  if (!WaitForBytes(h, before, "top :", seen)) return 1;
  std::vector<double> firstByte, wholeScreen;
  const auto boardStart = Clock::now();
  int shown = 1;
  for (; shown < steps; ++shown) {
    h.WaitFor([] { return false; }, 1ms);  // the key comes to a door waiting for it
    before = h.CallerBytes().size();
    const auto sent = Clock::now();
    h.CallerTypes("N");
    Clock::time_point cleared;
    if (!WaitForBytes(h, before, "\x1B[2J", cleared)) break;
    Clock::time_point prompt;
    if (!WaitForBytes(h, before, "top :", prompt)) {
      if (h.CallerBytes().find("End of messages", before) != std::string::npos) break;
      std::fprintf(stderr, "no message after %d:\n%s\n", shown, h.CallerScreen().Text().c_str());
      return 1;
    }
    firstByte.push_back(Micros(sent, cleared));
    wholeScreen.push_back(Micros(sent, prompt));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - boardStart).count();
  Report("reader, N to the first byte of the next message", firstByte, "goal: median < 2000 us");
  Report("reader, N to the whole next message", wholeScreen, "");
  std::printf("stepped through %d messages of board 1 in %.2f s (%.2f ms a message, with a 1 ms pause each)\n",
              shown, seconds, 1000.0 * seconds / std::max(shown - 1, 1));
  h.CallerTypes("S");
  h.WaitForCallerText("min. remaining", 10s);
  h.CallerTypes("Q");
  h.WaitExit(10s);
  return 0;
}
