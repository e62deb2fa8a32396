// The local (sysop's) keyboard as the BIOS presents it.
#pragma once
#include <cstdint>
#include <optional>

namespace pc {

// BIOS keyboard flag bits of the byte at 0040:0017.
namespace kbflag {
inline constexpr std::uint8_t kRightShift = 0x01;
inline constexpr std::uint8_t kLeftShift = 0x02;
inline constexpr std::uint8_t kCtrl = 0x04;
inline constexpr std::uint8_t kAlt = 0x08;
inline constexpr std::uint8_t kScrollLock = 0x10;
inline constexpr std::uint8_t kNumLock = 0x20;
inline constexpr std::uint8_t kCapsLock = 0x40;
inline constexpr std::uint8_t kInsert = 0x80;
}  // namespace kbflag

// PC scan codes of the extended keys the door uses (second code after 0).
namespace scan {
inline constexpr std::uint8_t kShiftTab = 15;
inline constexpr std::uint8_t kAltQ = 16, kAltW = 17, kAltE = 18, kAltR = 19, kAltT = 20,
                              kAltY = 21, kAltU = 22, kAltI = 23, kAltO = 24, kAltP = 25;
inline constexpr std::uint8_t kAltA = 30, kAltS = 31, kAltD = 32, kAltF = 33, kAltG = 34,
                              kAltH = 35, kAltJ = 36, kAltK = 37, kAltL = 38;
inline constexpr std::uint8_t kAltZ = 44, kAltX = 45, kAltC = 46, kAltV = 47, kAltB = 48,
                              kAltN = 49, kAltM = 50;
inline constexpr std::uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64,
                              kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68;
inline constexpr std::uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77,
                              kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
inline constexpr std::uint8_t kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117,
                              kCtrlPgDn = 118, kCtrlHome = 119, kCtrlPgUp = 132;
}  // namespace scan

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key code is waiting (never blocks).
  virtual bool KeyPressed() = 0;
  // The next key code without waiting, or nothing. An extended key gives two
  // codes: 0, then its scan code (the way DOS ReadKey reports it).
  virtual std::optional<std::uint8_t> ReadKey() = 0;
  // The BIOS keyboard flags byte (see kbflag); Scroll Lock is bit 4.
  virtual std::uint8_t ShiftFlags() = 0;
};

}  // namespace pc
