// Text into the local screen's video memory, or a test's sink (see transfer_screen.h).
#include "zmodem/transfer_screen.h"

namespace kelmar::zmodem {

void TransferScreen::WriteAt(int column, int row, std::string_view text) {
  WriteAt(column, row, text, video_.TextAttr());
}

void TransferScreen::WriteAt(int column, int row, std::string_view text, std::uint8_t attr) {
  // The sink gets the text whole, before the clipping below, so it may see positions that lie off
  // the screen.
  if (sink_) {
    sink_(column, row, attr, text);
    return;
  }
  // A bad row drops the whole text, while columns are checked per character: text starting at
  // column 0 loses only its first character.
  if (row < 1 || row > pc::kRows) return;
  for (char ch : text) {
    if (column >= 1 && column <= pc::kColumns)
      video_.At(column, row) = pc::Cell{static_cast<std::uint8_t>(ch), attr};
    ++column;
  }
}

void TransferScreen::Save() {
  copy_ = video_.Cells();
  copyColumn_ = video_.CursorColumn();
  copyRow_ = video_.CursorRow();
}

void TransferScreen::Restore() {
  video_.Cells() = copy_;
  video_.SetCursor(copyColumn_, copyRow_);
}

}  // namespace kelmar::zmodem
