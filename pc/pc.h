// The PC the door runs on: one reference to each PC service. The door's code
// is handed a Pc once at start-up and never learns which implementation
// (Linux or the test fakes) is behind it.
#pragma once
#include <memory>

#include "pc/clock.h"
#include "pc/devices.h"
#include "pc/files.h"
#include "pc/fossil.h"
#include "pc/keyboard.h"
#include "pc/video.h"
#include "pc/wait.h"

namespace pc {

struct Pc {
  Clock& clock;
  Waiter& waiter;
  Keyboard& keyboard;
  VideoMemory& video;
  Fossil& fossil;
  Files& files;
  Environment& environment;
  Printer& printer;
  Speaker& speaker;
  Programs& programs;
  Events& events;
  Multitaskers& multitaskers;
  Ems& ems;
};

// The Linux PC, configured from the environment (KELMAR_DRIVE_<letter>,
// KELMAR_COM<n>, KELMAR_CONSOLE, KELMAR_LPT1). Owns every implementation;
// destroying it puts the sysop's terminal back.
class LinuxSystem {
 public:
  virtual ~LinuxSystem() = default;
  virtual Pc& pc() = 0;
};
std::unique_ptr<LinuxSystem> MakeLinuxSystem(int argc, char** argv);

}  // namespace pc
