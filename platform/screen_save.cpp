/*
 * Flattens the text screen into pairs of character and attribute bytes and writes them back in the
 * same cell order.
 */
#include "platform/screen_save.h"

namespace kelmar {

void DetectVideoSegment(const pc::VideoMemory& video, ScreenSave& save) {
  save.videoSegment = video.Mode() == 7 ? 0xB000 : 0xB800;
}

void SaveScreen(const pc::VideoMemory& video, ScreenSave& save) {
  std::array<std::uint8_t, kScreenSaveBytes> bytes{};
  std::size_t i = 0;
  // 80 x 25 cells at two bytes each fill the 4000-byte array exactly.
  for (const pc::Cell& cell : video.Cells()) {
    bytes[i++] = cell.ch;
    bytes[i++] = cell.attr;
  }
  save.copy = bytes;
}

void RestoreScreen(pc::VideoMemory& video, ScreenSave& save) {
  if (!save.copy) return;
  std::size_t i = 0;
  for (pc::Cell& cell : video.Cells()) {
    cell.ch = (*save.copy)[i++];
    cell.attr = (*save.copy)[i++];
  }
  save.copy.reset();
}

}  // namespace kelmar
