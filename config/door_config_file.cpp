/*
 * Loads one full record from the door's directory and decodes it only when every byte has arrived.
 * Each way out after a successful open closes the file first, and a failure leaves the returned
 * config at its defaults.
 */
#include "config/door_config_file.h"

#include <array>
#include <span>

namespace kelmar {

DoorConfigRead ReadDoorConfigFile(pc::Files& files, const std::string& doorDirectory) {
  DoorConfigRead result;
  // The name is appended as is, so doorDirectory must already end with a separator.
  result.path = doorDirectory + kDoorConfigFileName;
  auto opened = files.Open(result.path, pc::Access::kRead, pc::Share::kCompatibility);
  if (!opened.ok()) {
    result.status = DoorConfigStatus::kCannotOpen;
    result.error = opened.error;
    return result;
  }
  std::array<std::uint8_t, kDoorConfigSize> record{};
  std::size_t used = 0;
  // A read may deliver less than asked, so reading goes on behind the bytes already held.
  while (used < record.size()) {
    auto got = files.Read(opened.value, std::span<std::uint8_t>(record).subspan(used));
    if (!got.ok()) {
      files.Close(opened.value);
      result.status = DoorConfigStatus::kReadError;
      result.error = got.error;
      return result;
    }
    if (got.value == 0) break;
    used += got.value;
  }
  files.Close(opened.value);
  if (used < record.size()) {
    // A partial record (such as an unconverted older file) is not used.
    result.status = DoorConfigStatus::kTooShort;
    return result;
  }
  result.config = DecodeDoorConfig(record);
  result.status = DoorConfigStatus::kOk;
  return result;
}

}  // namespace kelmar
