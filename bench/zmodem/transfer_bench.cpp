// Zmodem throughput against lrzsz on one machine, over socket pairs:
//   send:    our sender -> rz   against   sz -> rz, data phase (first ZDATA
//            header to the ZEOF header, timed by a relay on the line);
//   receive: sz -> our receiver against   sz -> rz, whole transfer.
// Prints the times and the ratios (ours / lrzsz; at most 1.0 is the goal),
// and the fixed time per file that the engine's line pauses add.
//
//   zmodem_bench [MiB [runs]]      (default 64 MiB, 5 runs; the best and the
//                                   median run of each side are shown)
#include <algorithm>
#include <chrono>
#include <sys/resource.h>

#include <cstdio>

#include "tests/zmodem/lrzsz.h"
#include "tests/zmodem/rig.h"

using namespace kelmar::zmodem;
using namespace kelmar::test;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Watches the sender's bytes for the first ZDATA and the last ZEOF header
// (binary, CRC-32).
struct PhaseClock {
  std::string tail;
  bool sawData = false;
  Clock::time_point firstData, lastEof;
  void Scan(const std::string& chunk) {
    std::string s = tail + chunk;
    if (!sawData && s.find("*\x18" "C\x0a") != std::string::npos) {
      sawData = true;
      firstData = Clock::now();
    }
    if (s.find("*\x18" "C\x0b") != std::string::npos) lastEof = Clock::now();
    tail = s.size() > 3 ? s.substr(s.size() - 3) : s;
  }
  double DataPhase() const { return Seconds(firstData, lastEof); }
};

struct Run {
  double dataPhase = 0, whole = 0;
  double senderCpu = 0;    // sz's CPU seconds (receive runs)
  double receiverCpu = 0;  // rz's CPU seconds, or this process's: our engine (receive runs)
  bool identical = false;
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string MakeDir(const char* tag) { return TempDir(tag); }

// A sender (ours when `ours`, else sz) to rz through a timing relay.
Run SendToRz(bool ours, const std::string& data) {
  std::string src = MakeDir("src"), dst = MakeDir("dst");
  WriteAll(src + "/BIG.BIN", data);
  int a[2], b[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, a);
  socketpair(AF_UNIX, SOCK_STREAM, 0, b);
  PhaseClock phase;
  Relay relay(a[1], b[0]);
  relay.toPeer = [&](std::string& c) { phase.Scan(c); };
  relay.Start();
  Run run;
  auto start = Clock::now();
  Child rz;
  rz.Start({"/usr/bin/rz", "-q"}, b[1], dst, b[0]);
  close(b[1]);
  if (ours) {
    DoorSide door(a[0], src);
    door.engine->settings().transferSpeed = 38400;
    door.engine->transferList()[0].name = "C:\\BIG.BIN";
    door.engine->SendBatch(1);
  } else {
    // sz on the door's end of the relay.
    Child sz;
    sz.Start({"/usr/bin/sz", "-q", "BIG.BIN"}, a[0], src, a[1]);
    sz.Finish(600000);
  }
  close(a[0]);
  rz.Finish(600000);
  run.whole = Seconds(start, Clock::now());
  relay.stop = true;
  relay.Join();
  close(a[1]);
  close(b[0]);
  run.dataPhase = phase.DataPhase();
  std::string got = ReadAll(dst + (ours ? "/big.bin" : "/BIG.BIN"));
  run.identical = got == data;
  std::filesystem::remove_all(src);
  std::filesystem::remove_all(dst);
  return run;
}

// sz to a receiver (ours when `ours`, else rz), whole transfer.
Run ReceiveFromSz(bool ours, const std::string& data) {
  std::string src = MakeDir("src"), dst = MakeDir("dst");
  WriteAll(src + "/BIG.BIN", data);
  int a[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, a);
  Run run;
  auto start = Clock::now();
  double cpu = CpuSeconds();
  Child sz;
  sz.Start({"/usr/bin/sz", "-q", "BIG.BIN"}, a[1], src, a[0]);
  close(a[1]);
  if (ours) {
    DoorSide door(a[0], dst);
    door.engine->settings().transferSpeed = 38400;
    door.engine->settings().receiveDirectory = "C:\\";
    door.engine->ReceiveBatch();
  } else {
    Child rz;
    rz.Start({"/usr/bin/rz", "-q"}, a[0], dst, -1);
    rz.Finish(600000);
    run.receiverCpu = rz.CpuSeconds();
  }
  close(a[0]);
  sz.Finish(600000);
  run.whole = Seconds(start, Clock::now());
  run.senderCpu = sz.CpuSeconds();
  if (ours) run.receiverCpu = CpuSeconds() - cpu;
  run.identical = ReadAll(dst + "/BIG.BIN") == data;
  std::filesystem::remove_all(src);
  std::filesystem::remove_all(dst);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HaveLrzsz()) {
    std::puts("zmodem_bench: lrzsz is not installed");
    return 0;
  }
  setenv("TZ", "UTC", 0);
  std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  std::string data = kelmar::test::RandomBytes(mib << 20, 99);
  const double mb = static_cast<double>(data.size()) / 1e6;

  // The machine is shared: each side runs `reps` times, interleaved, and
  // the best run of each counts.
  std::vector<Run> lsend, osend, lrecv, orecv;
  for (int i = 0; i < reps; ++i) {
    lsend.push_back(SendToRz(false, data));
    osend.push_back(SendToRz(true, data));
    lrecv.push_back(ReceiveFromSz(false, data));
    orecv.push_back(ReceiveFromSz(true, data));
  }
  auto best = [](const std::vector<Run>& runs, bool phase) {
    Run b = runs.front();
    for (const Run& r : runs) {
      if (phase ? r.dataPhase < b.dataPhase : r.whole < b.whole) b = r;
      b.identical = b.identical && r.identical;
    }
    return b;
  };
  Run ls = best(lsend, true), os = best(osend, true), lr = best(lrecv, false), orr = best(orecv, false);
  bool allOk = true;
  for (auto* v : {&lsend, &osend, &lrecv, &orecv})
    for (const Run& r : *v) allOk = allOk && r.identical;

  std::printf("file: %zu MiB random, best of %d runs each\n", mib, reps);
  std::printf("send data phase    sz -> rz  : %7.3f s  %7.1f MB/s\n", ls.dataPhase, mb / ls.dataPhase);
  std::printf("send data phase   our -> rz  : %7.3f s  %7.1f MB/s\n", os.dataPhase, mb / os.dataPhase);
  std::printf("send ratio (ours / lrzsz)    : %7.3f\n", os.dataPhase / ls.dataPhase);
  std::printf("receive whole      sz -> rz  : %7.3f s  %7.1f MB/s\n", lr.whole, mb / lr.whole);
  std::printf("receive whole     sz -> our  : %7.3f s  %7.1f MB/s\n", orr.whole, mb / orr.whole);
  std::printf("receive ratio (ours / lrzsz) : %7.3f\n", orr.whole / lr.whole);
  // The median of one measure over a side's runs, and of the run-by-run
  // ratios of two sides: each of our runs against the lrzsz run just before
  // it, which took the same share of a machine whose load drifts.
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  auto medianOf = [&](const std::vector<Run>& runs, double Run::*field) {
    std::vector<double> values;
    for (const Run& r : runs) values.push_back(r.*field);
    return median(values);
  };
  auto pairedMedian = [&](const std::vector<Run>& ours, const std::vector<Run>& theirs,
                          double Run::*field) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i].*field / theirs[i].*field);
    return median(ratios);
  };
  // A receive lasts as long as sz runs; these show what each receiver cost
  // sz, and itself.
  std::printf("receive CPU (median s)       : sz beside rz %.3f, rz %.3f; sz beside ours %.3f, ours %.3f\n",
              medianOf(lrecv, &Run::senderCpu), medianOf(lrecv, &Run::receiverCpu),
              medianOf(orecv, &Run::senderCpu), medianOf(orecv, &Run::receiverCpu));
  // The best run shows what each side can do; the median shows how a
  // shared machine's noise spreads around it.
  std::printf("median ratios: send %.3f, receive %.3f\n",
              medianOf(osend, &Run::dataPhase) / medianOf(lsend, &Run::dataPhase),
              medianOf(orecv, &Run::whole) / medianOf(lrecv, &Run::whole));
  std::printf("median of run-by-run ratios: send %.3f, receive %.3f\n",
              pairedMedian(osend, lsend, &Run::dataPhase), pairedMedian(orecv, lrecv, &Run::whole));
  std::printf("time outside the data phase (one file, one batch): ours %.3f s, sz %.3f s\n",
              os.whole - os.dataPhase, ls.whole - ls.dataPhase);
  std::printf("every file arrived identical : %s\n", allOk ? "yes" : "NO");
  return allOk ? 0 : 1;
}
