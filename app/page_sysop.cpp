#include "app/page_sysop.h"

#include <string>

#include "app/kelmar_app.h"
#include "app/message_commands.h"
#include "app/split_chat.h"
#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/core/startup.h"
#include "framework/core/status_line.h"
#include "pc/scoped_value.h"
#include "services/screens/line_input.h"
#include "services/host/log.h"
#include "services/host/page_status.h"
#include "services/host/text_rules.h"
#include "services/screens/paging.h"

namespace kelmar {

namespace {

constexpr std::uint8_t kReasonLength = 65;
constexpr std::string_view kSysopKeys = "CcAa";  // C chats, A aborts the page
constexpr std::string_view kCallerKeys = " ";    // the caller gives up

// The reason and the sysop's answer keys on the two status rows, which only
// the sysop sees; the status line is off and held meanwhile. The caller's
// cursor and the local one stay on the same cell.
void ShowPageOnStatusRows(Door& door, std::string_view reason) {
  OutputDriver& out = *door.out;
  ShowStatusPage(door, 10);
  door.statusLine.hold = true;
  const int column = out.CursorColumn();
  const int row = out.CursorRow();
  {
    const pc::ScopedValue suspended(door.line.remoteSuspended, true);
    out.SetForeground(door.bbs.host.statusFore);
    out.SetBackground(door.bbs.host.statusBack);
    for (int statusRow : {24, 25}) {
      out.MoveCursor(1, statusRow);
      out.ClearToLineEnd();
    }
    // The reason holds characters 32 to 126 without the back-quote (the
    // field editor refuses it), so it cannot be taken for a markup code.
    out.MoveCursor(1, 24);
    Write(door, "`c:Reason: " + std::string(reason));
    out.MoveCursor(1, 25);
    Write(door, "`c:Sysop: [C]hat [A]bort");
    out.Flush();
    out.MoveCursor(column, row);
  }
}

std::uint8_t PlayTune(Door& door) {
  return UpperChar(PlayPageTune(door, kSysopKeys, kCallerKeys, ""));
}

void RedrawStatusLine1(Door& door) {
  ShowStatusPage(door, 1, PageShow::kRedraw);
  door.statusLine.hold = false;
}

// The reason prompt inside the built-in menu's box, or below a menu file;
// returns the reason typed (empty: no page).
std::string AskReason(Door& door) {
  OutputDriver& out = *door.out;
  const bool builtInMenu = door.bbs.config.menuFile.empty();
  out.SetBackground(builtInMenu ? 1 : 0);
  // Row 20, the field's row, is a bar of the built-in menu's box and is
  // left to the field.
  for (int row : {18, 19, builtInMenu ? 21 : 20}) {
    out.MoveCursor(1, row);
    Write(door, std::string(79, ' '));
  }
  out.SetForeground(14);
  out.MoveCursor(1, 18);
  Write(door, "`c:Reason for chat ?");
  out.SetForeground(13);
  out.MoveCursor(10, 19);
  Write(door, "[" + std::string(63, '\xC4') + "]");
  if (builtInMenu) out.SetBackground(0);
  out.SetBackground(7);
  out.SetForeground(8);
  out.MoveCursor(10, 20);
  std::string reason;
  EditField(door, reason, kReasonLength, CharRange(32, 126), CharsOf("\r\x1B"), ' ');
  return reason;
}

// Counts a page nobody answered, in the drop file at once.
void CountPage(Door& door) {
  door.exitInfo.pageCount = static_cast<std::uint16_t>(door.exitInfo.pageCount + 1);
  WriteExitInfo(door);
}

void OutsideHours(Door& door) {
  OutputDriver& out = *door.out;
  out.ClearScreen();
  out.SetForeground(3);
  RedrawStatusLine1(door);
  WriteLogLine(door.bbs, "KM: Paged outside paginghours");
  CountPage(door);
  WriteLine(door, "You tried to page the Sysop outside paginghours !!!");
  const std::uint8_t today = door.pc.clock.Date().dayOfWeek % 7;
  Write(door, "Paging allowed between ");
  out.HighIntensity();
  Write(door, door.bbs.host.pageStart[today]);
  out.LowIntensity();
  Write(door, " and ");
  out.HighIntensity();
  Write(door, door.bbs.host.pageEnd[today]);
  out.LowIntensity();
  WriteLine(door, ".");
  WriteLine(door);
}

// Leave a message to the sysop? Y and Enter say yes.
void OfferMessage(KelmarApp& app) {
  Door& door = app.door;
  Write(door, "Leave a message to Sysop? [Y/n]:");
  const char answer = UpperChar(static_cast<char>(InputKeyFrom(door, "YyNn\r")));
  if (answer == 'N') {
    Write(door, "No");
    return;
  }
  Write(door, "Yes");
  LeaveSysopMessage(app);
}

}  // namespace

void LeaveSysopMessage(KelmarApp& app) {
  // The board for messages to the sysop, the caller's own back afterwards
  // (however the writer ends).
  const pc::ScopedValue board(app.state.currentArea,
                              static_cast<std::uint8_t>(app.door.bbs.config.sysopMsgArea & 0xFF));
  // A text left behind by an abandoned message is nobody's now.
  RemoveStaleMessageText(app.door.pc.files);
  MessageDesk desk = DeskOf(app);
  desk.presets.toPreset = true;
  WriteMessage(desk, true);
}

void PageSysop(KelmarApp& app) {
  Door& door = app.door;
  OutputDriver& out = *door.out;
  const std::uint16_t allowed = door.bbs.host.maxPages;
  const std::uint16_t pages = door.exitInfo.pageCount;
  if (allowed != 0 && pages >= allowed) {
    out.SetBackground(1);
    out.MoveCursor(1, 20);
    Write(door, "`c:`f14:You paged the Sysop more than `l:" + std::to_string(pages) + "`h: times.");
    out.MoveCursor(1, 21);
    Write(door, "`c:Only `l:" + std::to_string(allowed) + "`h: times is allowed to page the Sysop.");
    DoorWait(door, 2500);
    out.SetBackground(0);
    return;
  }

  SetNodeActivity(door.bbs, "User paged sysop using Kelmar " + std::string(kVersion));
  const std::string reason = AskReason(door);
  if (reason.empty()) return;  // whether Enter or Escape ended it
  WriteLogLine(door.bbs, "KM: Paging Sysop.....");
  WriteLogLine(door.bbs, "KM: Reason: " + reason);

  if (!SysopAvailable(door.bbs)) {
    OutsideHours(door);
    OfferMessage(app);
    return;
  }

  ShowPageOnStatusRows(door, reason);
  out.SetForeground(31);
  out.SetBackground(1);
  out.MoveCursor(1, 22);
  Write(door, "`c:Paging Sysop !!!");
  if (PlayTune(door) == 'C') {
    WriteLogLine(door.bbs, "Sysop answered chat.");
    RedrawStatusLine1(door);
    out.SetBackground(0);
    SplitChat(door, kVersion);
    out.ClearScreen();
    return;
  }
  out.SetBackground(0);
  out.ClearScreen();
  out.SetForeground(3);
  RedrawStatusLine1(door);
  WriteLogLine(door.bbs, "KM: Sysop not responding.");
  CountPage(door);
  WriteLine(door, "Sysop is not responding to your chat.");
  WriteLine(door);
  OfferMessage(app);
}

void PageFromInternalMenu(Door& door) {
  OutputDriver& out = *door.out;
  ShowPageOnStatusRows(door, "I wanna chat with you....");
  out.SetForeground(31);
  out.SetBackground(0);
  out.MoveCursor(1, 22);
  Write(door, "`c:Paging Sysop !!!");
  if (PlayTune(door) == 'C') {
    RedrawStatusLine1(door);
    out.SetBackground(0);
    SplitChat(door, kVersion);
    out.ClearScreen();
  }
  RedrawStatusLine1(door);
}

}  // namespace kelmar
