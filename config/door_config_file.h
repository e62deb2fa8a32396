// Reading the door's own KELMAR.CFG from the door's directory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "pc/files.h"

namespace kelmar {

enum class DoorConfigStatus : std::uint8_t {
  kOk,
  kCannotOpen,  // missing, unreadable directory, sharing refusal
  kTooShort,    // shorter than one 406-byte record (e.g. an unconverted 1.20 file)
  kReadError,   // opened but could not be read
};

struct DoorConfigRead {
  DoorConfig config;
  DoorConfigStatus status = DoorConfigStatus::kCannotOpen;
  pc::DosError error = 0;  // the DOS error of a failed open or read
  std::string path;        // the full file name
};

inline constexpr const char* kDoorConfigFileName = "KELMAR.CFG";

// Reads the first record of `doorDirectory` + "KELMAR.CFG". Nothing here
// writes to the screen; the door decides what a failure means.
DoorConfigRead ReadDoorConfigFile(pc::Files& files, const std::string& doorDirectory);

}  // namespace kelmar
