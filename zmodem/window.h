// The transfer status window (rows 5 to 16 from column 12) and the file grid
// (rows 19 to 24) on the local screen, the screen copy around a batch, and
// the words shown for what the frame layer reported. The sender and the
// receiver feed it the values it shows.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/clock.h"
#include "zmodem/batch.h"
#include "zmodem/frame_io.h"
#include "zmodem/transfer_screen.h"

namespace kelmar::zmodem {

// The values the window shows.
struct Progress {
  bool receiveMode = false;
  std::string fileName;
  std::string crcText;
  std::uint32_t fileSize = 0;
  std::uint16_t estimatedSeconds = 0;
  std::uint32_t startTicks = 0;    // when the file's transfer began
  std::uint32_t startOffset = 0;   // where it began in the file
  std::uint32_t bytesThisRun = 0;  // bytes moved since then
  // Shown once, at the next draw or refresh.
  std::string statusText;
};

class Window {
 public:
  Window(TransferScreen& screen, pc::Clock& clock, const TransferList& list)
      : screen_(screen), clock_(clock), list_(list) {}

  Progress& progress() { return progress_; }
  const Progress& progress() const { return progress_; }
  void Status(std::string text) { progress_.statusText = std::move(text); }
  // The words for what a read brought, when it has any.
  void Note(HeaderOutcome outcome);
  void Note(SubpacketOutcome outcome);

  // Keeps a copy of the screen for the batch, and puts it back.
  void Open();
  void Close();
  // The attribute the batch started in, and the cursor.
  std::uint8_t TextAttr() const { return screen_.TextAttr(); }
  void SetCursor(int column, int row) { screen_.SetCursor(column, row); }

  // The whole window with the values known at the start of a file.
  void Draw();
  // The changing values.
  void Refresh();
  // The same during the data phase, at most once per tick (a status text
  // waiting to be shown is shown at once).
  void RefreshWhileStreaming();

  void DrawFileGrid();
  // Entry `index` (1 to 20) of the list in the grid, in `attr`.
  void WriteGridEntry(int index, std::uint8_t attr);

 private:
  void ShowStatus();
  void WriteValue(int column, int row, std::string_view text);

  TransferScreen& screen_;
  pc::Clock& clock_;
  const TransferList& list_;
  Progress progress_;
  bool open_ = false;
  std::uint32_t lastRefreshTick_ = 0xFFFFFFFF;
};

}  // namespace kelmar::zmodem
