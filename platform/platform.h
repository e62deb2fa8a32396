// The platform services' state for one run of the door: the multitasker
// found at start-up, the door's memory block with its swap room, and the
// saved local screen.
#pragma once
#include "pc/program_memory.h"
#include "platform/multitasker.h"
#include "platform/screen_save.h"
#include "platform/swap.h"

namespace kelmar {

struct Platform {
  Platform(pc::Files& files, pc::Ems& ems) : swapper(files, ems, memory) {}
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  MultitaskerState multitasker;
  pc::ProgramMemory memory;
  Swapper swapper;
  ScreenSave screen;
};

}  // namespace kelmar
