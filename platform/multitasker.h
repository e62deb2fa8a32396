// Which multitasker the door runs under, found once at start-up through the
// environments' published identification calls: its kind, version and name
// for the door's screens, and DESQview's shadow screen and time-slice release.
#pragma once
#include <cstdint>
#include <string>

#include "pc/devices.h"

namespace kelmar {

namespace multitasker {
inline constexpr std::uint8_t kNone = 0;
inline constexpr std::uint8_t kDesqview = 1;
inline constexpr std::uint8_t kTopView = 2;
inline constexpr std::uint8_t kOs2 = 3;
inline constexpr std::uint8_t kWindowsEnhanced = 4;
inline constexpr std::uint8_t kDoubleDos = 5;
inline constexpr std::uint8_t kWindowsStandard = 6;
inline constexpr std::uint8_t kTaskSwitcher = 7;
inline constexpr std::uint8_t kMultiDos = 8;
inline constexpr std::uint8_t kVmix = 9;
inline constexpr std::uint8_t kWindowsNt = 10;
}  // namespace multitasker

inline constexpr std::uint16_t kColourVideoSegment = 0xB800;
inline constexpr std::uint16_t kMonochromeVideoSegment = 0xB000;

struct MultitaskerState {
  std::uint8_t kind = multitasker::kNone;
  // The register the version is taken from, as the detecting call left it.
  std::uint16_t answer = 0;
  // DESQview answered its identification call (whatever its version).
  bool desqview = false;
  std::uint16_t desqviewVersion = 0;
  // Where the local text screen is written: the adapter's segment or
  // DESQview's shadow buffer.
  std::uint16_t videoSegment = kColourVideoSegment;
  bool shadowScreen = false;  // the segment is a multitasker's shadow buffer
  bool directVideo = false;   // decided afterwards by the host configuration
};

// Tries the environments in their fixed order and keeps the first that answers.
void DetectMultitasker(pc::Multitaskers& calls, MultitaskerState& state);
// Major version in the high byte, minor in the low; 0 for kinds without one.
std::uint16_t MultitaskerVersion(const MultitaskerState& state);
// The environment's name for the door's screens; empty when none was found.
std::string MultitaskerName(const MultitaskerState& state);
// The local video segment from the BIOS video mode (7: monochrome), replaced
// by DESQview's shadow buffer when DESQview answers.
void DetectDesqviewScreen(pc::Multitaskers& calls, std::uint8_t biosVideoMode, MultitaskerState& state);
// Gives the rest of the time slice back to DESQview; nothing elsewhere.
void ReleaseTimeSlice(pc::Multitaskers& calls, const MultitaskerState& state);

}  // namespace kelmar
