/*
 * Loads the door's configuration by opening, reading, closing and decoding in turn; a failure is
 * reported through the status and leaves the config at its defaults.
 */
#include "config/door_config_file.h"

#include <array>
#include <span>

namespace kelmar {

DoorConfigRead ReadDoorConfigFile(pc::Files& files, const std::string& doorDirectory) {
  DoorConfigRead result;
  // No separator is added here, so doorDirectory has to end with one.
  result.path = doorDirectory + kDoorConfigFileName;
  auto opened = files.Open(result.path, pc::Access::kRead, pc::Share::kCompatibility);
  if (!opened.ok()) {
    result.status = DoorConfigStatus::kCannotOpen;
    result.error = opened.error;
    return result;
  }
  std::array<std::uint8_t, kDoorConfigSize> record{};
  const pc::Result<std::size_t> got = pc::ReadFull(files, opened.value, record);
  // Closing before the result is checked spares the returns below a close of their own.
  files.Close(opened.value);
  if (!got.ok()) {
    result.status = DoorConfigStatus::kReadError;
    result.error = got.error;
    return result;
  }
  // A short read is not a DOS failure, so error stays 0 here.
  if (got.value < record.size()) {
    // A partial record (such as an unconverted older file) is not used.
    result.status = DoorConfigStatus::kTooShort;
    return result;
  }
  result.config = DecodeDoorConfig(record);
  result.status = DoorConfigStatus::kOk;
  return result;
}

}  // namespace kelmar
