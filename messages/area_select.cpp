#include "messages/area_select.h"

#include <string>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/records/runtime_error.h"
#include "framework/core/startup.h"
#include "messages/message_view.h"
#include "services/screens/line_input.h"
#include "services/host/text_rules.h"

namespace kelmar {

namespace {

// "Continue ? [Y/n] :" on row 23; false when the caller answered N.
bool BoardPagePrompt(Door& door) {
  OutputDriver& out = *door.out;
  out.MoveCursor(1, 23);
  Write(door, "`f13:Continue ? [Y/n] :");
  const char key = UpperChar(static_cast<char>(InputKeyFrom(door, "YyNn\r")));
  out.MoveCursor(1, 23);
  out.ClearToLineEnd();
  return key != 'N';
}

std::uint8_t DropFileBoard(const ExitInfoRecord& caller) {
  return static_cast<std::uint8_t>(caller.user.msgArea & 0xFF);
}

}  // namespace

void SelectArea(Door& door, AreaTable& areas, std::uint8_t& currentArea) {
  OutputDriver& out = *door.out;
  out.ClearScreen();
  out.SetForeground(14);
  bool listing = true;
  if (auto error = BuildAreaTable(door.pc.files, door.bbs.host.systemPath, areas); error != 0)
    IoFailure(IoOperation::kRead, error, site::kAreaTableRead);

  out.MoveCursor(1, 1);
  Write(door, "Message areas `f12::" + std::string(6, '\xC4'));
  out.SetForeground(10);
  const CallerAccess caller = AccessOf(door.exitInfo);
  int row = kBoardListFirstRow;
  for (int board = 1; board <= kBoardCount; ++board) {
    if (row > kBoardListLastRow) {
      // Only a full page asks; after N the loop runs on without listing.
      if (!BoardPagePrompt(door)) listing = false;
      row = kBoardListFirstRow;
    }
    if (!listing || !MayListArea(areas, board, caller)) continue;
    out.MoveCursor(1, row);
    out.ClearToLineEnd();
    out.MoveCursor(2, row);
    out.SetForeground(11);
    Write(door, std::to_string(board));
    out.MoveCursor(8, row);
    out.SetForeground(9);
    Write(door, std::string(3, '\xC4') + ">");
    out.MoveCursor(15, row);
    out.SetForeground(3);
    WriteInert(door, areas[board].areaName);
    ++row;
  }
  // Lines of an earlier, longer page below the last line written.
  for (int y = out.CursorRow() + 1; y <= 23; ++y) {
    out.MoveCursor(1, y);
    out.ClearToLineEnd();
  }

  out.SetForeground(14);
  out.MoveCursor(1, 23);
  Write(door, "Enter board :");
  out.SetBackground(1);
  out.SetForeground(15);
  std::string input;
  const std::uint8_t ending = EditField(door, input, 3, CharRange('0', '9'), CharsOf("\r"), ' ');
  Write(door, std::string(1, static_cast<char>(ending)));
  out.SetBackground(0);

  if (input.empty()) {
    currentArea = DropFileBoard(door.exitInfo);
    return;
  }
  const std::uint32_t number = FieldNumber(input).value_or(0);
  currentArea = number >= 1 && number <= static_cast<std::uint32_t>(kBoardCount) ? static_cast<std::uint8_t>(number)
                                                                                 : DropFileBoard(door.exitInfo);
  door.exitInfo.user.msgArea = currentArea;
  WriteExitInfo(door);
}

}  // namespace kelmar
