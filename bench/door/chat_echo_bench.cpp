// Key to echo inside the split-screen chat against the main menu's, in the
// built door on the sample BBS (mkbbs): the caller on a socket pair, the
// sysop's console on a pty.
//   - the main menu: Enter from the caller to the first byte of the door's
//     answer on the caller's link (as door_idle_bench measures it);
//   - the chat (opened with ALT-C, left with Escape): a caller's key to the
//     first byte of its echo on the caller's link, and to the first bytes on
//     the sysop's console, with keys 20 ms apart (as the menu's) and 2 ms
//     apart.
// The two alternate in rounds, so that both are measured over the same
// stretch of the machine's life. Most of each figure is the processors'
// wake-up from idle, and its cost follows the recent pattern of idling: a
// poll-then-halt idle driver (haltpoll, on virtual machines) polls longer
// after short idles, and the menu's redraw after each key makes short ones
// while the chat's one-character echo does not. So the rounds run twice: as
// the machine idles, and with the processors held out of their idle states
// (/dev/cpu_dma_latency at 0, when the benchmark may open it), where the
// wake-up costs the same on both paths and what remains is the door's own
// work from the key to its echo. The goal is a chat median within the
// menu's.
//
//   chat_echo_bench [keys a round] [rounds]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench/common/built_door.h"

using namespace std::chrono_literals;
using bench::Clock;

namespace {

struct ChatSamples {
  std::vector<double> caller, console;
};

// `keys` caller keys inside the chat, `pause` apart.
bool ChatKeys(kelmar::test::Harness& h, int keys, std::chrono::milliseconds pause, ChatSamples& out) {
  const std::string text = "the quick brown fox jumps over the lazy dog ";
  for (int i = 0; i < keys; ++i) {
    const std::size_t callerBefore = h.CallerBytes().size();
    const std::size_t consoleBefore = h.ConsoleBytes().size();
    h.ForgetCallerReadTime();
    h.CallerTypes(std::string(1, text[static_cast<std::size_t>(i) % text.size()]));
    const auto sent = h.CallerWriteTime();
    std::optional<Clock::time_point> local;
    if (!h.WaitFor(
            [&] {
              if (!local && h.ConsoleBytes().size() > consoleBefore) local = Clock::now();
              return local && h.CallerBytes().size() > callerBefore;
            },
            5s))
      return false;
    out.caller.push_back(bench::Micros(sent, *h.CallerReadTime()));
    out.console.push_back(bench::Micros(sent, *local));
    h.WaitFor([] { return false; }, pause);
  }
  return true;
}

void Append(std::vector<double>& to, const std::vector<double>& from) { to.insert(to.end(), from.begin(), from.end()); }

// Holds every processor out of its idle states while open: a latency
// request of 0 microseconds, kept as long as the descriptor is.
class ProcessorsAwake {
 public:
  ProcessorsAwake() : fd_(open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC)) {
    const std::int32_t microseconds = 0;
    if (fd_ >= 0 && write(fd_, &microseconds, sizeof microseconds) != sizeof microseconds) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~ProcessorsAwake() {
    if (fd_ >= 0) close(fd_);
  }
  ProcessorsAwake(const ProcessorsAwake&) = delete;
  ProcessorsAwake& operator=(const ProcessorsAwake&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

struct Figures {
  std::vector<double> menu;
  ChatSamples chat, fast;
};

// `rounds` of: `keys` menu keys, ALT-C, `keys` chat keys 20 ms apart (as the
// menu's) and `keys` 2 ms apart, Escape.
bool Rounds(kelmar::test::Harness& h, int keys, int rounds, Figures& out) {
  for (int round = 0; round < rounds; ++round) {
    Append(out.menu, bench::MenuKeyEchoes(h, keys));
    h.SysopTypes("\x1b" "c");
    if (!h.WaitForCallerText("Kelmar v1.30+", 10s)) {
      std::fprintf(stderr, "no chat:\n%s\n", h.CallerScreen().Text().c_str());
      return false;
    }
    h.WaitFor([] { return false; }, 500ms);
    if (!ChatKeys(h, keys, 20ms, out.chat) || !ChatKeys(h, keys, 2ms, out.fast)) {
      std::fprintf(stderr, "no echo in the chat:\n%s\n", h.CallerScreen().Text().c_str());
      return false;
    }
    h.SysopTypes("\x1b");
    if (!h.WaitForCallerText("min. remaining", 10s)) {
      std::fprintf(stderr, "no menu after the chat:\n%s\n", h.CallerScreen().Text().c_str());
      return false;
    }
    h.WaitFor([] { return false; }, 1500ms);
  }
  return true;
}

void Report(const std::string& how, const Figures& f) {
  bench::Report(("main menu, key to echo on the caller's link, " + how).c_str(), f.menu);
  bench::Report(("chat, key to echo on the caller's link, " + how).c_str(), f.chat.caller,
                "goal: within the menu's");
  bench::Report(("chat, key to echo on the sysop's console, " + how).c_str(), f.chat.console);
  bench::Report(("chat, keys 2 ms apart, on the caller's link, " + how).c_str(), f.fast.caller);
  bench::Report(("chat, keys 2 ms apart, on the sysop's console, " + how).c_str(), f.fast.console);
}

}  // namespace

int main(int argc, char** argv) {
  const int keys = argc > 1 ? std::atoi(argv[1]) : 50;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 4;
  kelmar::test::Harness h;
  if (!bench::StartAtMainMenu(h)) return 1;
  h.WaitFor([] { return false; }, 1s);

  Figures idling, awake;
  if (!Rounds(h, keys, rounds, idling)) return 1;
  bool held = false;
  {
    ProcessorsAwake hold;
    held = hold.held();
    if (held && !Rounds(h, keys, rounds, awake)) return 1;
  }
  Report("as the machine idles", idling);
  if (held) {
    Report("processors kept awake", awake);
  } else {
    std::printf("(processors not kept awake: /dev/cpu_dma_latency could not be opened for writing)\n");
  }
  h.CallerTypes("Q");
  h.WaitExit(10s);
  return 0;
}
