// Arbitrary bytes through the key decoder and arbitrary teletype output into
// video memory: neither may crash, the decoder always ends in its ground
// state once its time is up, and the cursor stays inside the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pc/console_keys.h"
#include "pc/video.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pc::ConsoleKeyDecoder decoder;
  std::vector<pc::PcKey> keys;
  std::uint64_t now = 0;
  for (std::size_t i = 0; i < size; ++i) {
    decoder.Feed(data[i], now, keys);
    now += data[i] & 0x3F;
    decoder.Expire(now, keys);
  }
  decoder.Expire(now + pc::ConsoleKeyDecoder::kEscapeTimeoutMs, keys);
  if (decoder.DeadlineMs().has_value()) std::abort();

  pc::VideoMemory video;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const std::uint8_t op = data[i], arg = data[i + 1];
    switch (op % 8) {
      case 0: video.SetWindow(arg % 81, (arg >> 3) % 26, 40 + arg % 41, 10 + arg % 16); break;
      case 1: video.GotoXY(arg % 82, arg / 8); break;
      case 2: video.InsertLine(); break;
      case 3: video.DeleteLine(); break;
      case 4: video.ScrollUp(arg % 30); break;
      case 5: video.ClearToLineEnd(); break;
      case 6: video.SetCursor(arg - 100, arg / 2 - 20); break;
      default: video.Write(arg); break;
    }
    if (video.CursorColumn() < 1 || video.CursorColumn() > pc::kColumns || video.CursorRow() < 1 ||
        video.CursorRow() > pc::kRows) {
      std::abort();
    }
  }
  return 0;
}
