// The door's KELMAR.CFG: one record of 406 bytes in the current (1.30)
// layout, or of 399 bytes in the older 1.20 layout that only the converter
// reads. Both layouts share every offset from 0 to 398 except the field at 9.
//
// Each record keeps the raw image it was decoded from; encoding writes the
// decoded fields over a copy of that image.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kelmar {

inline constexpr std::size_t kDoorConfigSize = 406;
inline constexpr std::size_t kDoorConfig120Size = 399;

// Field comments give the most characters a string holds.
struct DoorConfig {
  std::string noteName;        // 8: base name of the two note files
  std::string menuFile;        // 8: display file shown as main menu; empty: built-in
  std::string titleLine;       // 72
  std::string clearAfterNote;  // 255: exactly "yes" ends the notes with a clear-screen code
  std::uint16_t noteDateFormat = 0;  // 5: plain MM-DD-YY, else a FormatDate format
  std::uint16_t sysopMsgArea = 0;    // low 8 bits: area index
  std::string taglineFile;     // 13, relative to the door directory; empty: none
  std::uint8_t useEms = 0;
  std::uint8_t logNoteText = 0;
  std::int32_t noteColour = 0;  // 1 to 15
  std::array<std::uint16_t, 7> printFrom{};   // hour, Sunday first
  std::array<std::uint16_t, 7> printUntil{};  // hour; both 0: all day
  std::array<std::uint8_t, 7> reserved{};     // not read by the door

  std::array<std::uint8_t, kDoorConfigSize> raw{};
};

// The 1.20 layout: the 1.30 fields without menuFile (a 9-byte field the
// converter drops sits at its place) and without the reserved tail.
struct DoorConfig120 {
  std::string noteName;
  std::array<std::uint8_t, 9> dropped{};
  std::string titleLine;
  std::string clearAfterNote;
  std::uint16_t noteDateFormat = 0;
  std::uint16_t sysopMsgArea = 0;
  std::string taglineFile;
  std::uint8_t useEms = 0;
  std::uint8_t logNoteText = 0;
  std::int32_t noteColour = 0;
  std::array<std::uint16_t, 7> printFrom{};
  std::array<std::uint16_t, 7> printUntil{};

  std::array<std::uint8_t, kDoorConfig120Size> raw{};
};

// Bytes past the end of `bytes` decode as zeros; string length bytes above
// a field's maximum are cut to it.
DoorConfig DecodeDoorConfig(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kDoorConfigSize> EncodeDoorConfig(const DoorConfig& config);
DoorConfig120 DecodeDoorConfig120(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kDoorConfig120Size> EncodeDoorConfig120(const DoorConfig120& config);

// The value the reserved field of a 1.30 record gets when a tool of this
// system writes a new record: seven zero bytes.
inline constexpr std::array<std::uint8_t, 7> kDoorConfigReservedInitial{};

// The converter's rule: every 1.20 field copied (strings cut to their
// maximum), menuFile empty, the reserved field at its initial value. The new
// record is built from zero bytes, so the bytes after each string's counted
// characters are zero.
DoorConfig ConvertDoorConfig(const DoorConfig120& old);

}  // namespace kelmar
