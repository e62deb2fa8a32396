// Small shared types of the PC layer: DOS error codes and result values.
#pragma once
#include <cstdint>

namespace pc {

// A DOS error code; 0 means success. Every failing PC-layer call reports one.
using DosError = std::uint16_t;

namespace dos {
inline constexpr DosError kOk = 0;
inline constexpr DosError kInvalidFunction = 1;
inline constexpr DosError kFileNotFound = 2;
inline constexpr DosError kPathNotFound = 3;
inline constexpr DosError kTooManyOpenFiles = 4;
inline constexpr DosError kAccessDenied = 5;
inline constexpr DosError kInvalidHandle = 6;
inline constexpr DosError kInsufficientMemory = 8;
inline constexpr DosError kInvalidDrive = 15;
inline constexpr DosError kCurrentDirectory = 16;  // removing the current directory
inline constexpr DosError kNotSameDevice = 17;     // renaming across drives
inline constexpr DosError kNoMoreFiles = 18;
inline constexpr DosError kNotReady = 21;          // a device (the printer) is off line
inline constexpr DosError kSeekError = 25;
inline constexpr DosError kWriteFault = 29;
inline constexpr DosError kReadFault = 30;
inline constexpr DosError kGeneralFailure = 31;
inline constexpr DosError kSharingViolation = 32;
inline constexpr DosError kLockViolation = 33;
inline constexpr DosError kDiskFull = 39;
inline constexpr DosError kFileExists = 80;
}  // namespace dos

// A value or a DOS error. `error == 0` means `value` is valid.
template <class T>
struct Result {
  T value{};
  DosError error = dos::kOk;
  bool ok() const { return error == dos::kOk; }
};

}  // namespace pc
