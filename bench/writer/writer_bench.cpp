// The built door on a base of 32 000 messages (mkbbs --base=large), the
// caller on a socket pair and the console on a pty: messages written with
// key M and the line editor, each timed from the editor's S (Save) to
//   1. the first byte of "Entered message..." (the text read back, the lock
//      taken, the base opened, the text built), and
//   2. "to disk..." (the message appended and the counters written);
// median over the messages (default 20).
//
//   writer_bench [messages]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/built_door.h"

namespace {

using namespace std::chrono_literals;
using bench::Clock;
using bench::Micros;
using bench::Report;
using bench::WaitForBytes;

// Types `keys` once the caller's bytes from `from` on hold `text`.
bool When(kelmar::test::Harness& h, std::size_t from, const std::string& text, const std::string& keys) {
  if (!h.WaitFor([&] { return h.CallerBytes().find(text, from) != std::string::npos; }, 10s)) {
    std::fprintf(stderr, "waiting for %s:\n%s\n", text.c_str(), h.CallerScreen().Text().c_str());
    return false;
  }
  h.WaitUntilIdle();
  h.CallerTypes(keys);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::atoi(argv[1]) : 20;
  kelmar::test::Harness h;
  h.console = false;
  if (!bench::StartAtTitle(h, "--base=large") || !When(h, 0, "continue", "\r")) return 1;
  std::vector<double> entered, saved;
  for (int i = 0; i < messages; ++i) {
    const std::size_t start = h.CallerBytes().size();
    if (!When(h, start, "min. remaining", "M") || !When(h, start, "To      :", "all\r") ||
        !When(h, start, "Subject :", "Benchmark " + std::to_string(i) + "\r") ||
        !When(h, start, "Private ? [Y/n] :", "n") || !When(h, start, "Upload prepared message ?", "n") ||
        !When(h, start, "Begin message now.", "A line of the benchmark's message\rand a second one\r\r") ||
        !When(h, start, "]ave, ", ""))
      break;
    const std::size_t before = h.CallerBytes().size();
    h.CallerTypes("S");
    const auto sent = h.CallerWriteTime();
    Clock::time_point atEntered, atSaved;
    if (!WaitForBytes(h, before, "Entered message...", atEntered) || !WaitForBytes(h, before, "to disk...", atSaved))
      break;
    entered.push_back(Micros(sent, atEntered));
    saved.push_back(Micros(sent, atSaved));
  }
  Report("Save to \"Entered message...\" on a 32 000-message base", entered);
  Report("Save to \"Saving message #n to disk...\"", saved);
  h.CallerTypes("Q");
  h.WaitExit(10s);
  return entered.size() == static_cast<std::size_t>(messages) ? 0 : 1;
}
