// The local text screen saved whole (80 columns x 25 rows of character and
// attribute, 4000 bytes) and put back, around the sysop's shell; and the
// segment of the adapter's video memory.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "pc/video.h"

namespace kelmar {

inline constexpr std::size_t kScreenSaveBytes = 4000;

struct ScreenSave {
  std::uint16_t videoSegment = 0xB800;
  // The one copy (nothing when none is held).
  std::optional<std::array<std::uint8_t, kScreenSaveBytes>> copy;
};

// From the BIOS video mode: 7 (monochrome) gives B000h, any other B800h.
void DetectVideoSegment(const pc::VideoMemory& video, ScreenSave& save);
// Keeps a copy of every cell (a second call replaces the copy).
void SaveScreen(const pc::VideoMemory& video, ScreenSave& save);
// Puts the copy back and frees it; nothing happens when there is none.
void RestoreScreen(pc::VideoMemory& video, ScreenSave& save);

}  // namespace kelmar
