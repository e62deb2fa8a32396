// A door's PC for the output benchmarks: the fakes for everything except the
// caller's link, which is the Linux FOSSIL layer on one end of a socket pair
// (COM1 = fd:N) with the Linux clock and wait, as a caller's link runs. The
// benchmark reads the caller's bytes from the other end.
#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "pc/fakes/fake_system.h"
#include "pc/linux_clock.h"
#include "pc/linux_fossil.h"
#include "pc/linux_waiter.h"
#include "pc/pc.h"

namespace bench {

struct SocketPc {
  SocketPc() {
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    sys.environment.Set("KELMAR_COM1", "fd:" + std::to_string(fds[0]));
    fossil = pc::MakeLinuxFossil(registry, clock, sys.environment);
    fossil->SetWaiter(&waiter);
    machine = std::make_unique<pc::Pc>(pc::Pc{clock, waiter, sys.keyboard, sys.video, *fossil, sys.faults,
                                              sys.environment, sys.printer, sys.speaker, sys.programs,
                                              sys.events, sys.multitaskers, sys.ems});
  }
  ~SocketPc() {
    close(fds[0]);
    close(fds[1]);
  }
  SocketPc(const SocketPc&) = delete;
  SocketPc& operator=(const SocketPc&) = delete;

  int DoorFd() const { return fds[0]; }
  int CallerFd() const { return fds[1]; }

  int fds[2] = {-1, -1};
  pc::FakeSystem sys;
  pc::PollRegistry registry;
  pc::LinuxClock clock;
  pc::LinuxWaiter waiter{registry, clock};
  std::unique_ptr<pc::LinuxFossil> fossil;
  std::unique_ptr<pc::Pc> machine;
};

}  // namespace bench
