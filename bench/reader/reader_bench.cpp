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

#include "bench/common/built_door.h"

using namespace std::chrono_literals;
using bench::Clock;
using bench::Micros;
using bench::Report;
using bench::WaitForBytes;

int main(int argc, char** argv) {
  const int steps = argc > 1 ? std::atoi(argv[1]) : 5000;
  kelmar::test::Harness h;
  if (!bench::StartAtMainMenu(h, "--base=large")) return 1;
  h.WaitFor([] { return false; }, 500ms);

  // 1. The board list.
  std::vector<double> lists;
  for (int i = 0; i < 20; ++i) {
    const std::size_t before = h.CallerBytes().size();
    h.CallerTypes("A");
    const auto sent = h.CallerWriteTime();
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
    h.CallerTypes("N");
    const auto sent = h.CallerWriteTime();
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
  Report("reader, N to the whole next message", wholeScreen);
  std::printf("stepped through %d messages of board 1 in %.2f s (%.2f ms a message, with a 1 ms pause each)\n",
              shown, seconds, 1000.0 * seconds / std::max(shown - 1, 1));
  h.CallerTypes("S");
  h.WaitForCallerText("min. remaining", 10s);
  h.CallerTypes("Q");
  h.WaitExit(10s);
  return 0;
}
