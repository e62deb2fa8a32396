// The converter's run: the dialogue with the sysop and the replacement of
// KELMAR.CFG (1.20 layout, 399 bytes) by a record in the 1.30 layout (406
// bytes), in the current directory.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "pc/files.h"

namespace kelconv {

// What the run talks to: text out (code page 437), colours, the next key
// (nothing when the input has ended).
struct Console {
  std::function<void(std::string_view)> write;
  std::function<void(std::uint8_t)> setForeground;
  std::function<void()> clearScreen;
  std::function<std::optional<std::uint8_t>()> readKey;
};

// The I/O error number a read of a too-short record reports, as the Pascal
// run-time library numbers it ("disk read error").
inline constexpr int kDiskReadError = 100;
// A write that stored fewer bytes than asked ("disk write error").
inline constexpr int kDiskWriteError = 101;

// Runs the converter and returns its exit code: 0 for every orderly end,
// else the I/O error number.
int Run(pc::Files& files, const Console& console);

}  // namespace kelconv
