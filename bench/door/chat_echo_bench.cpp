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
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Figure {
  std::vector<double> micros;
  void Print(const char* what) {
    if (micros.empty()) {
      std::printf("%-48s no echo\n", what);
      return;
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%-48s median %5.0f us, 90th percentile %5.0f us, max %6.0f us (%zu keys)\n", what,
                micros[micros.size() / 2], micros[micros.size() * 9 / 10], micros.back(), micros.size());
  }
};

double Since(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 200;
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
  if (!h.Start(kelmar::test::BuiltProgram("app/kelmar"), h.Dir() / "NODE1") || !h.WaitForCallerText("continue", 10s)) {
    std::fprintf(stderr, "the door did not start:\n%s\n", h.Output().c_str());
    return 1;
  }
  h.CallerTypes("\r");
  if (!h.WaitForCallerText("min. remaining", 10s)) {
    std::fprintf(stderr, "no main menu:\n%s\n", h.Output().c_str());
    return 1;
  }
  h.WaitFor([] { return false; }, 1s);

  auto menuKeys = [&](Figure& menu) {
  for (int i = 0; i < keys; ++i) {
    const std::size_t before = h.CallerBytes().size();
    h.ForgetCallerReadTime();
    const auto sent = Clock::now();
    h.CallerTypes("\r");
    if (!h.WaitFor([&] { return h.CallerBytes().size() > before; }, 5s)) break;
    menu.micros.push_back(Since(sent, *h.CallerReadTime()));
    h.WaitFor([&] { return h.CallerBytes().find("min. remaining", before) != std::string::npos; }, 5s);
    h.WaitFor([] { return false; }, 20ms);
  }
  };
  Figure menu, menuAfter;
  menuKeys(menu);

  h.SysopTypes("\x1b" "c");
  if (!h.WaitForCallerText("Kelmar v1.30+", 10s)) {
    std::fprintf(stderr, "no chat:\n%s\n", h.CallerScreen().Text().c_str());
    return 1;
  }
  h.WaitFor([] { return false; }, 500ms);
  // Keys 20 ms apart, as the menu's, and 2 ms apart: a machine idle for
  // 20 ms wakes more slowly, which the menu's redraw after each key hides.
  const std::string text = "the quick brown fox jumps over the lazy dog ";
  auto chatKeys = [&](Figure& caller, Figure& console, std::chrono::milliseconds pause) {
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
      caller.micros.push_back(Since(sent, *h.CallerReadTime()));
      console.micros.push_back(Since(sent, *local));
      h.WaitFor([] { return false; }, pause);
    }
  };
  Figure caller, console, fastCaller, fastConsole;
  chatKeys(caller, console, 20ms);
  chatKeys(fastCaller, fastConsole, 2ms);
  h.SysopTypes("\x1b");
  h.WaitForCallerText("min. remaining", 10s);
  h.WaitFor([] { return false; }, 1500ms);
  menuKeys(menuAfter);
  menu.Print("main menu, key to echo on the caller's link:");
  caller.Print("chat, key to echo on the caller's link:");
  console.Print("chat, key to echo on the sysop's console:");
  fastCaller.Print("chat, keys 2 ms apart, on the caller's link:");
  fastConsole.Print("chat, keys 2 ms apart, on the sysop's console:");
  menuAfter.Print("main menu again after the chat:");
  h.CallerTypes("Q");
  h.WaitExit(10s);
  return 0;
}
