// The door's side of a caller's link for the link benchmarks: the Linux
// FOSSIL layer on COM1 (a KELMAR_COM1 setting such as "fd:N"), with the
// Linux clock and the one wait. A link that does not open ends the benchmark.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "pc/fakes/fake_devices.h"
#include "pc/linux_clock.h"
#include "pc/linux_fossil.h"
#include "pc/linux_waiter.h"

namespace bench {

struct FossilDoor {
  pc::LinuxClock clock;
  pc::PollRegistry registry;
  pc::LinuxWaiter waiter{registry, clock};
  pc::FakeEnvironment env;
  std::unique_ptr<pc::LinuxFossil> fossil;

  explicit FossilDoor(const std::string& config) {
    env.Set("KELMAR_COM1", config);
    fossil = pc::MakeLinuxFossil(registry, clock, env);
    fossil->SetWaiter(&waiter);
    if (fossil->Initialize(0) != pc::kFossilSignature) {
      std::fprintf(stderr, "cannot open %s: %s\n", config.c_str(), fossil->LastError(0).c_str());
      std::exit(1);
    }
  }
};

}  // namespace bench
