// Costs of the local screen: teletype output into video memory, decoding the
// sysop's key sequences, and the console's redraw on a pty (one changed cell
// and a whole changed screen), with the bytes each redraw sends.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "pc/console.h"
#include "pc/console_keys.h"
#include "pc/video.h"

namespace {

// Each pass writes 78 characters plus CR LF, 80 bytes in all. The text stops short of the
// 80-column window's right edge, so lines end only through the CR LF.
void BM_VideoTeletype(benchmark::State& state) {
  pc::VideoMemory video;
  video.SetWindow(1, 1, 80, 23);
  std::string line(78, 'x');
  line += "\r\n";
  for (auto _ : state) {
    for (char c : line) video.Write(static_cast<std::uint8_t>(c));
    benchmark::DoNotOptimize(video.Cells().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_VideoTeletype);

// The input mixes plain letters, escape sequences of several lengths, an ESC-prefixed letter and a
// two-byte UTF-8 character. One decoder serves all passes, so its state carries over from each
// pass to the next.
void BM_KeyDecoder(benchmark::State& state) {
  const std::string keys = "hello\x1b[A\x1b[5;5~\x1bq\x1bOP\x1b[1;5D\xc3\xa9\r";
  pc::ConsoleKeyDecoder decoder;
  std::vector<pc::PcKey> out;
  for (auto _ : state) {
    // Clearing keeps the vector's capacity, so later passes do not time its growth.
    out.clear();
    for (char c : keys) decoder.Feed(static_cast<std::uint8_t>(c), 0, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_KeyDecoder);

// A pty whose master is drained (and counted) by a thread.
class DrainedPty {
 public:
  DrainedPty() {
    // O_NOCTTY keeps the pty from becoming this process's controlling terminal.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    // The slave side cannot be opened until the master is unlocked, so this must precede any use
    // of Path().
    unlockpt(master_);
    std::array<char, 128> name{};
    ptsname_r(master_, name.data(), name.size());
    path_ = name.data();
    winsize size{};
    size.ws_row = pc::kRows;
    size.ws_col = pc::kColumns;
    ioctl(master_, TIOCSWINSZ, &size);
    // Without a reader the pty's buffer would fill and block whoever writes to the slave. The
    // thread starts last, once master_ is set.
    reader_ = std::thread([this] {
      std::array<char, 65536> buffer;
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        // The 20 ms timeout bounds how long a quiet line delays noticing stop_.
        if (poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = read(master_, buffer.data(), buffer.size());
        if (n > 0) bytes_ += static_cast<std::uint64_t>(n);
      }
    });
  }
  ~DrainedPty() {
    stop_ = true;
    // Joined before the close, so the thread never polls a closed descriptor.
    reader_.join();
    close(master_);
  }
  const std::string& Path() const { return path_; }
  std::uint64_t Bytes() const { return bytes_; }

 private:
  int master_ = -1;
  std::string path_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> bytes_{0};
};

void Redraws(benchmark::State& state, bool wholeScreen) {
  // Set before the console is made, so the result does not depend on the caller's terminal type.
  setenv("TERM", "xterm-256color", 1);
  DrainedPty pty;
  pc::VideoMemory video;
  pc::PollRegistry registry;
  auto console = pc::MakeLinuxConsole(video, registry, pc::ConsoleSettings{pty.Path(), -1});
  // The first paint happens outside the timed loop and before the byte count is taken.
  console->Redraw();
  const std::uint64_t before = pty.Bytes();
  std::uint8_t n = 0;
  for (auto _ : state) {
    // Successive values always give a different letter, so every pass has a change to draw: 25
    // gives 'Z', 26 gives 'A', and the wrap from 255 to 0 goes from 'V' to 'A'.
    ++n;
    if (wholeScreen) {
      for (auto& cell : video.Cells()) cell = pc::Cell{static_cast<std::uint8_t>('A' + n % 26), static_cast<std::uint8_t>(n)};
    } else {
      video.At(40, 12) = pc::Cell{static_cast<std::uint8_t>('A' + n % 26), 0x1E};
    }
    console->Redraw();
  }
  console.reset();
  state.counters["bytes_per_redraw"] =
      static_cast<double>(pty.Bytes() - before) / static_cast<double>(state.iterations());
}

void BM_ConsoleRedrawOneCell(benchmark::State& state) { Redraws(state, false); }
void BM_ConsoleRedrawWholeScreen(benchmark::State& state) { Redraws(state, true); }
BENCHMARK(BM_ConsoleRedrawOneCell);
BENCHMARK(BM_ConsoleRedrawWholeScreen);

}  // namespace

BENCHMARK_MAIN();
