// Key-to-echo latency and block throughput of the Linux FOSSIL layer over a
// socket pair. The door side runs the loop a door runs (the one wait, receive,
// send, the flush before the next wait); the caller side measures.
//
//   pc_link_bench [round trips] [MiB]
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/fossil_door.h"

namespace {

using Clock = std::chrono::steady_clock;

using Door = bench::FossilDoor;

void Latency(int rounds, bool telnet) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  std::thread door([&] {
    Door d("fd:" + std::to_string(sv[0]) + (telnet ? ",telnet" : ""));
    while (d.fossil->Status(0) & pc::fossil_status::kCarrier) {
      d.waiter.Wait(1000);
      while (d.fossil->Status(0) & pc::fossil_status::kRxReady) {
        d.fossil->SendWait(0, d.fossil->ReceiveWait(0));
      }
    }
  });
  int peer = sv[1];
  if (telnet) {  // the door's offers; the client answers nothing (not binary)
    char offers[12];
    for (std::size_t got = 0; got < sizeof offers;) {
      ssize_t n = read(peer, offers + got, sizeof offers - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  std::vector<double> us;
  us.reserve(rounds);
  for (int i = 0; i < rounds; ++i) {
    char c = static_cast<char>('a' + i % 26), back = 0;
    auto t0 = Clock::now();
    if (write(peer, &c, 1) != 1 || read(peer, &back, 1) != 1 || back != c) {
      std::fprintf(stderr, "echo failed at round %d\n", i);
      std::exit(1);
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  close(peer);
  door.join();
  close(sv[0]);
  std::sort(us.begin(), us.end());
  std::printf("key-to-echo%s: %d round trips, median %.1f us, p99 %.1f us, max %.1f us\n",
              telnet ? " (telnet)" : "", rounds, us[us.size() / 2], us[us.size() * 99 / 100],
              us.back());
}

void Throughput(std::size_t mib, bool telnet) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  const std::size_t total = mib << 20;
  auto t0 = Clock::now();
  std::thread door([&] {
    Door d("fd:" + std::to_string(sv[0]) + (telnet ? ",telnet" : ""));
    std::vector<std::uint8_t> block(8192);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    std::size_t sent = 0;
    while (sent < total) {
      std::size_t want = std::min(block.size(), total - sent);
      std::size_t n = d.fossil->WriteBlock(0, std::span(block.data(), want));
      sent += n;
      if (n < want) {  // full: 01h waits for room
        d.fossil->SendWait(0, block[n]);
        ++sent;
      }
    }
    while (!(d.fossil->Status(0) & pc::fossil_status::kTxEmpty)) d.waiter.Wait(100);
    shutdown(sv[0], SHUT_WR);  // the peer reads to the end
  });
  std::vector<char> buffer(1 << 16);
  std::size_t got = 0;
  // Telnet doubles 0xFF, so the peer reads to the end rather than a count.
  while (true) {
    ssize_t n = read(sv[1], buffer.data(), buffer.size());
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  door.join();
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  close(sv[0]);
  close(sv[1]);
  std::printf("WriteBlock throughput%s: %zu MiB in %.3f s, %.1f MB/s\n", telnet ? " (telnet)" : "",
              mib, s, static_cast<double>(total) / s / 1e6);
}

// Function 03h is called after every piece of output; it must stay cheap.
void StatusCost(int calls) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  Door d("fd:" + std::to_string(sv[0]));
  std::uint32_t sink = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < calls; ++i) sink += d.fossil->Status(0);
  double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / calls;
  auto t1 = Clock::now();
  for (int i = 0; i < calls; ++i) {
    if (d.fossil->Status(0) & pc::fossil_status::kCarrier) d.fossil->SendWait(0, 'x');
    if ((i & 1023) == 0) {  // the peer reads now and then
      char buffer[65536];
      while (recv(sv[1], buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
      }
    }
  }
  double perChar = std::chrono::duration<double, std::nano>(Clock::now() - t1).count() / calls;
  std::printf("status (03h): %.1f ns per call idle; status + send (01h): %.1f ns per character%s\n",
              ns, perChar, sink == 1 ? " " : "");
  close(sv[1]);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::size_t mib = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 64;
  StatusCost(2'000'000);
  Latency(rounds, false);
  Latency(rounds, true);
  Throughput(mib, false);
  Throughput(mib, true);
  return 0;
}
