// The compressed screen images the sysop's full-screen forms are stored in,
// and their decoder, which writes them straight into video memory. Each byte
// in turn:
//
//   0-15     foreground colour (background and blink kept)
//   16-23    background colour byte - 16 (foreground and blink kept)
//   24       to the drawing's first column on the next row
//   25 n     n + 1 blanks
//   26 n c   the character c, n + 1 times
//   27       the blink bit toggled
//   32-255   the character in the current colour
//
// The cursor starts at the drawing's top left corner, the colour at 0.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/video.h"

namespace kelmar {

namespace screen_image {
inline constexpr std::uint8_t kNextRow = 24;
inline constexpr std::uint8_t kBlanks = 25;
inline constexpr std::uint8_t kRun = 26;
inline constexpr std::uint8_t kBlink = 27;
}  // namespace screen_image

// Draws `image` with its top left corner at `column`, `row` (from 1). Cells
// that fall outside the screen are skipped; codes 28 to 31 do nothing, and a
// run cut short by the end of the image draws nothing.
void DrawScreenImage(pc::VideoMemory& video, std::span<const std::uint8_t> image, int column, int row);
void DrawScreenImage(pc::VideoMemory& video, std::string_view image, int column, int row);

}  // namespace kelmar
