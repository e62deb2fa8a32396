// Key to echo inside the split-screen chat against the main menu's, in the
// built door on the sample BBS (mkbbs): the caller on a socket pair, the
// sysop's console on a pty.
//   1. the main menu: Enter from the caller to the first byte of the door's
//      answer on the caller's link (as door_idle_bench measures it);
//   2. the chat (opened with ALT-C): a caller's key to the first byte of its
//      echo on the caller's link, and to the first bytes on the sysop's
//      console, with keys 20 ms apart (as the menu's) and 2 ms apart;
//   3. the main menu again.
// Each over 200 keys; the goal is a chat median within the menu's.
//
//   chat_echo_bench [keys]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/common/built_door.h"

using namespace std::chrono_literals;
using bench::Clock;

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 200;
  kelmar::test::Harness h;
  if (!bench::StartAtMainMenu(h)) return 1;
  h.WaitFor([] { return false; }, 1s);

  const std::vector<double> menu = bench::MenuKeyEchoes(h, keys);

  h.SysopTypes("\x1b" "c");
  if (!h.WaitForCallerText("Kelmar v1.30+", 10s)) {
    std::fprintf(stderr, "no chat:\n%s\n", h.CallerScreen().Text().c_str());
    return 1;
  }
  h.WaitFor([] { return false; }, 500ms);
  // Keys 20 ms apart, as the menu's, and 2 ms apart: a machine idle for
  // 20 ms wakes more slowly, which the menu's redraw after each key hides.
  const std::string text = "the quick brown fox jumps over the lazy dog ";
  auto chatKeys = [&](std::vector<double>& caller, std::vector<double>& console, std::chrono::milliseconds pause) {
    for (int i = 0; i < keys; ++i) {
      const std::size_t callerBefore = h.CallerBytes().size();
      const std::size_t consoleBefore = h.ConsoleBytes().size();
      h.ForgetCallerReadTime();
      const auto sent = Clock::now();
      h.CallerTypes(std::string(1, text[static_cast<std::size_t>(i) % text.size()]));
      std::optional<Clock::time_point> local;
      if (!h.WaitFor(
              [&] {
                if (!local && h.ConsoleBytes().size() > consoleBefore) local = Clock::now();
                return local && h.CallerBytes().size() > callerBefore;
              },
              5s))
        break;
      caller.push_back(bench::Micros(sent, *h.CallerReadTime()));
      console.push_back(bench::Micros(sent, *local));
      h.WaitFor([] { return false; }, pause);
    }
  };
  std::vector<double> caller, console, fastCaller, fastConsole;
  chatKeys(caller, console, 20ms);
  chatKeys(fastCaller, fastConsole, 2ms);
  h.SysopTypes("\x1b");
  h.WaitForCallerText("min. remaining", 10s);
  h.WaitFor([] { return false; }, 1500ms);
  const std::vector<double> menuAfter = bench::MenuKeyEchoes(h, keys);
  bench::Report("main menu, key to echo on the caller's link", menu);
  bench::Report("chat, key to echo on the caller's link", caller);
  bench::Report("chat, key to echo on the sysop's console", console);
  bench::Report("chat, keys 2 ms apart, on the caller's link", fastCaller);
  bench::Report("chat, keys 2 ms apart, on the sysop's console", fastConsole);
  bench::Report("main menu again after the chat", menuAfter);
  h.CallerTypes("Q");
  h.WaitExit(10s);
  return 0;
}
