// The Hudson base on a base of 32 000 messages in 200 boards (real files):
// a lookup by number, the last message of a board, stepping through a whole
// board, and appending a message. Goals: a lookup or step under 0.5 ms, a
// save under 2 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "msgbase/message_base.h"
#include "pc/fakes/fake_system.h"
#include "pc/linux_clock.h"
#include "pc/linux_files.h"
#include "pc/linux_waiter.h"
#include "pc/sources.h"

namespace {

constexpr int kMessages = 32000;
constexpr int kBoards = 200;

pc::DriveMap DriveAt(const std::string& root) {
  pc::DriveMap map;
  map.drives['C'] = root;
  return map;
}

struct Machine {
  explicit Machine(const std::string& root) : files(DriveAt(root)) {}
  pc::LinuxFiles files;
  pc::LinuxClock clock;
  pc::PollRegistry registry;
  pc::LinuxWaiter waiter{registry, clock};
};

kelmar::MsgHdrRecord Header(int board) {
  kelmar::MsgHdrRecord h;
  h.board = static_cast<std::uint8_t>(board);
  h.fromName = "Benchmark";
  h.toName = "All";
  h.subject = "Load";
  h.attributes = kelmar::msg_attr::kLocalEntry;
  return h;
}

// One base for the whole run, built once: messages spread over the boards
// in turn, texts of one to three blocks.
const std::string& SharedBase() {
  static pc::TempDirectory* temp = [] {
    auto* t = new pc::TempDirectory();
    std::filesystem::create_directory(t->path() + "/MSGBASE");
    Machine machine(t->path());
    kelmar::MessageBase base(machine.files, machine.clock, machine.waiter);
    base.OpenMessageBase("C:\\MSGBASE");
    base.LockMessageBase();
    std::string text;
    for (int i = 0; i < kMessages; ++i) {
      text.assign(100 + (i % 3) * 255, 'x');
      auto h = Header(1 + i % kBoards);
      base.SaveNewMessage(h, text);
    }
    return t;
  }();
  return temp->path();
}

void BM_FindNumber(benchmark::State& state) {
  Machine machine(SharedBase());
  kelmar::MessageBase base(machine.files, machine.clock, machine.waiter);
  base.OpenMessageBase("C:\\MSGBASE");
  std::mt19937 random(1);
  for (auto _ : state) {
    auto found = base.FindNumber(static_cast<std::uint16_t>(1 + random() % kMessages));
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindNumber)->Unit(benchmark::kMicrosecond);

void BM_LastInArea(benchmark::State& state) {
  Machine machine(SharedBase());
  kelmar::MessageBase base(machine.files, machine.clock, machine.waiter);
  base.OpenMessageBase("C:\\MSGBASE");
  std::mt19937 random(2);
  for (auto _ : state) {
    auto found = base.LastInArea(static_cast<int>(1 + random() % kBoards));
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_LastInArea)->Unit(benchmark::kMicrosecond);

// Steps through a whole board (160 messages); the time is per step.
void BM_NextInAreaWholeBoard(benchmark::State& state) {
  Machine machine(SharedBase());
  kelmar::MessageBase base(machine.files, machine.clock, machine.waiter);
  base.OpenMessageBase("C:\\MSGBASE");
  std::int64_t steps = 0;
  for (auto _ : state) {
    auto position = base.FirstInArea(100).value;
    while (position != kelmar::NoPosition) {
      position = base.NextInArea(position).value;
      ++steps;
    }
  }
  // Seconds per step (shown with its unit prefix, e.g. "12u" for 12 us).
  state.counters["per_step"] = benchmark::Counter(
      static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_NextInAreaWholeBoard)->Unit(benchmark::kMillisecond);

// One step from a random message to the next of its board.
void BM_NextInArea(benchmark::State& state) {
  Machine machine(SharedBase());
  kelmar::MessageBase base(machine.files, machine.clock, machine.waiter);
  base.OpenMessageBase("C:\\MSGBASE");
  std::mt19937 random(3);
  for (auto _ : state) {
    auto found = base.NextInArea(static_cast<kelmar::MessagePosition>(random() % kMessages));
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_NextInArea)->Unit(benchmark::kMicrosecond);

// Appends to a copy of the 32 000-message base (a fixed number of saves, so
// the numbers stay below 32 767). With the lock taken and released per save,
// as the writer does.
void BM_SaveNewMessage(benchmark::State& state) {
  pc::TempDirectory copy;
  std::filesystem::copy(SharedBase() + "/MSGBASE", copy.path() + "/MSGBASE");
  Machine machine(copy.path());
  kelmar::MessageBase base(machine.files, machine.clock, machine.waiter);
  base.OpenMessageBase("C:\\MSGBASE");
  const std::string text(600, 't');
  int board = 0;
  for (auto _ : state) {
    base.LockMessageBase();
    auto h = Header(1 + board++ % kBoards);
    if (base.SaveNewMessage(h, text) != pc::dos::kOk) state.SkipWithError("save failed");
    base.UnlockMessageBase();
  }
}
BENCHMARK(BM_SaveNewMessage)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
