/*
 * Decodes a packed screen image in one pass. The loop in DrawScreenImage interprets the codes,
 * while Painter carries the position and colour from each code to the next, so bytes must be taken
 * in order.
 */
#include "services/screens/screen_image.h"

namespace kelmar {

namespace {

class Painter {
 public:
  Painter(pc::VideoMemory& video, int column, int row) : video_(video), left_(column), column_(column), row_(row) {}

  void Put(std::uint8_t ch, unsigned count) {
    for (unsigned i = 0; i < count; ++i, ++column_) {
      // Skipped cells still advance column_, so a drawing partly off the left edge keeps its
      // alignment.
      if (column_ < 1 || column_ > pc::kColumns || row_ < 1 || row_ > pc::kRows) continue;
      video_.At(column_, row_) = pc::Cell{ch, attr_};
    }
  }
  void NextRow() {
    column_ = left_;
    ++row_;
  }
  void Foreground(std::uint8_t value) { attr_ = static_cast<std::uint8_t>((attr_ & 0xF0) | value); }
  // The mask 0x8F keeps blink and foreground: with attr_ 0x1E, byte 20 gives value 4 and 0x4E.
  void Background(std::uint8_t value) { attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | (value << 4)); }
  void ToggleBlink() { attr_ ^= 0x80; }

 private:
  pc::VideoMemory& video_;
  int left_;
  int column_;
  int row_;
  std::uint8_t attr_ = 0;
};

}  // namespace

void DrawScreenImage(pc::VideoMemory& video, std::span<const std::uint8_t> image, int column, int row) {
  namespace code = screen_image;
  Painter paint(video, column, row);
  for (std::size_t i = 0; i < image.size(); ++i) {
    const std::uint8_t byte = image[i];
    if (byte <= 15) {
      paint.Foreground(byte);
    } else if (byte <= 23) {
      paint.Background(static_cast<std::uint8_t>(byte - 16));
    } else if (byte == code::kNextRow) {
      paint.NextRow();
    } else if (byte == code::kBlanks) {
      if (i + 1 >= image.size()) return;
      // Adding 1u widens the sum to unsigned, so a count byte of 255 gives 256 blanks instead of
      // wrapping to 0.
      paint.Put(' ', image[++i] + 1u);
    } else if (byte == code::kRun) {
      if (i + 2 >= image.size()) return;
      const unsigned count = image[i + 1] + 1u;
      paint.Put(image[i + 2], count);
      // Skips both operands; the loop's own ++i then passes the code byte.
      i += 2;
    } else if (byte == code::kBlink) {
      paint.ToggleBlink();
    } else if (byte >= 32) {
      paint.Put(byte, 1);
    }
  }
}

void DrawScreenImage(pc::VideoMemory& video, std::string_view image, int column, int row) {
  DrawScreenImage(video, std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()), column, row);
}

}  // namespace kelmar
