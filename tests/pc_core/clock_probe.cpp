// Prints the Linux clock as the door reads it, waits, and prints it again:
// "YYYY-MM-DD dow HH:MM:SS ticks" per line. Used with libfaketime by the
// clock tests (a clock that starts just before midnight and runs fast).
//
//   pc_clock_probe <wait-ms>
#include <cstdio>
#include <cstdlib>

#include "pc/linux_clock.h"
#include "pc/linux_waiter.h"

namespace {
void Print(pc::LinuxClock& clock) {
  const pc::DosDate d = clock.Date();
  const pc::DosTime t = clock.Time();
  std::printf("%04u-%02u-%02u %u %02u:%02u:%02u %u\n", d.year, d.month, d.day, d.dayOfWeek,
              t.hour, t.minute, t.second, clock.Ticks());
}
}  // namespace

int main(int argc, char** argv) {
  pc::LinuxClock clock;
  pc::PollRegistry registry;
  pc::LinuxWaiter waiter(registry, clock);
  Print(clock);
  waiter.Wait(static_cast<std::uint32_t>(argc > 1 ? std::atoi(argv[1]) : 1000));
  Print(clock);
  return 0;
}
