// CPU used by a door that waits for the caller's key through the PC layer:
// the Linux FOSSIL on one end of a socket pair (KELMAR_COM1=fd:N), no
// console, the LinuxWaiter. Two idle patterns are measured, each for the
// given number of seconds (default 10):
//   wait   one Waiter::Wait for the whole time;
//   slices the door's key loop: ReleaseTimeSlice (a one-tick wait) until a
//          byte is waiting, as the key input does it.
// Then the wake-up latency of a key sent from the caller's side. The target
// is under 0.1 % of one core while idle.
//
//   pc_idle_bench [seconds]
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "pc/fakes/fake_devices.h"
#include "pc/fossil.h"
#include "pc/linux_clock.h"
#include "pc/linux_devices.h"
#include "pc/linux_fossil.h"
#include "pc/linux_waiter.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    std::perror("socketpair");
    return 1;
  }
  pc::FakeEnvironment env;
  env.Set("KELMAR_COM1", "fd:" + std::to_string(fds[0]));
  pc::LinuxClock clock;
  pc::PollRegistry registry;
  pc::LinuxEvents events(registry);
  pc::LinuxWaiter waiter(registry, clock);
  auto fossil = pc::MakeLinuxFossil(registry, clock, env);
  fossil->SetWaiter(&waiter);
  if (fossil->Initialize(0) != pc::kFossilSignature) {
    std::fprintf(stderr, "the link did not open\n");
    return 1;
  }
  pc::LinuxMultitaskers multitaskers(waiter);
  const auto ms = static_cast<std::uint32_t>(seconds * 1000);

  // One long wait.
  double cpu = CpuSeconds();
  auto start = std::chrono::steady_clock::now();
  waiter.Wait(ms);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double used = CpuSeconds() - cpu;
  std::printf("idle wait:   %.2f s wall, %.4f s CPU = %.4f %% of one core\n", wall, used,
              100.0 * used / wall);

  // The key loop: one-tick slices until a byte is waiting.
  const std::uint64_t polls = waiter.PollCalls();
  cpu = CpuSeconds();
  start = std::chrono::steady_clock::now();
  const std::uint64_t end = clock.MonotonicMs() + ms;
  while ((fossil->Status(0) & pc::fossil_status::kRxReady) == 0 && clock.MonotonicMs() < end) {
    multitaskers.ReleaseTimeSlice();
  }
  wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  used = CpuSeconds() - cpu;
  std::printf("idle slices: %.2f s wall, %.4f s CPU = %.4f %% of one core (%llu polls)\n", wall,
              used, 100.0 * used / wall,
              static_cast<unsigned long long>(waiter.PollCalls() - polls));

  // The machine's own floor for that many wake-ups: a bare poll() loop at
  // the same rate, without the PC layer (on a virtual machine a timer wake-up
  // alone can cost tens of microseconds).
  const std::uint64_t slices = waiter.PollCalls() - polls;
  cpu = CpuSeconds();
  start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < slices; ++i) poll(nullptr, 0, static_cast<int>(pc::kTickMs));
  wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  used = CpuSeconds() - cpu;
  std::printf("bare poll(): %.2f s wall, %.4f s CPU = %.4f %% of one core (the floor)\n", wall,
              used, 100.0 * used / wall);

  // A key from the caller wakes the wait at once.
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    [[maybe_unused]] ssize_t n = write(fds[1], "k", 1);
  });
  start = std::chrono::steady_clock::now();
  const pc::WakeReason reason = waiter.Wait(10000);
  wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  caller.join();
  std::printf("key wake-up: %s after %.1f ms (the key was sent at 200 ms)\n",
              reason == pc::WakeReason::kLink ? "link" : "other", wall * 1000);
  fossil->Deinitialize(0);
  close(fds[1]);
  return 0;
}
