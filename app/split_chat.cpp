#include "app/split_chat.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/chat_window.h"
#include "app/kelmar_app.h"
#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/core/status_line.h"
#include "pc/keyboard.h"
#include "pc/scoped_value.h"
#include "services/host/log.h"
#include "services/screens/repaint.h"

namespace kelmar {

namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kEscape = 27;
// How long "Returned from chat." shows before the interrupted screen is back.
constexpr std::uint32_t kReturnedFromChatMs = 1000;

// Text that is shown as it is: what the sysop and the caller type, and the
// names, are never markup codes.
void WritePlain(Door& door, std::string_view text) {
  const pc::ScopedValue markupOff(door.emulation.markupEnabled, false);
  Write(door, text);
  door.out->Flush();
}

void DrawScreen(Door& door, std::string_view version) {
  OutputDriver& out = *door.out;
  ShowStatusPage(door, 1);
  out.ClearScreen();
  // Row 23 is written to its last column with the status line off, so that
  // the window does not scroll.
  ShowStatusPage(door, 10);
  out.MoveCursor(1, 23);
  Write(door, "`b1:" + std::string(80, '\xDB'));
  out.MoveCursor(1, 1);
  Write(door, "`b0:");
  ShowStatusPage(door, 1);
  out.MoveCursor(1, 23);
  Write(door, "`c:`b1:`f3: Kelmar v" + std::string(version) + "+ a message door by " + std::string(kCreditName) +
                  " `b0:");

  Write(door, "`f10:");
  out.MoveCursor(1, 1);
  Write(door, std::string(80, '\xB1'));
  out.MoveCursor(4, 1);
  Write(door, "`f15:`b2:");
  WritePlain(door, " " + door.bbs.host.sysopName + " ");
  Write(door, "`b0:`f13:");
  out.MoveCursor(1, 12);
  Write(door, std::string(80, '\xB1'));
  out.MoveCursor(4, 12);
  Write(door, "`b5:`f15:");
  WritePlain(door, " " + door.exitInfo.user.name + " ");
  out.SetForeground(15);
  out.SetBackground(0);
}

// Carries out a window's draws on both screens and leaves the cursor where
// typing goes on in that window.
void Draw(Door& door, const ChatWindow& window, const std::vector<ChatDraw>& draws) {
  OutputDriver& out = *door.out;
  out.SetForeground(window.Layout().colour);
  for (const ChatDraw& draw : draws) {
    out.MoveCursor(draw.column, draw.row);
    if (draw.kind == ChatDraw::Kind::kClearToEnd) {
      out.ClearToLineEnd();
    } else {
      WritePlain(door, draw.text);
    }
  }
  out.MoveCursor(window.Column(), window.Row());
}

// One key into a window. Control codes other than Backspace and Enter are
// dropped: written through the output driver they would act as AVATAR
// commands or macros (^L clears both screens, ^K X hangs up) instead of
// showing.
void TypeKey(ChatWindow& window, std::uint8_t key, std::vector<ChatDraw>& draws) {
  if (key == kBackspace) {
    window.Backspace(draws);
  } else if (key == kEnter) {
    window.Enter(draws);
  } else if (key >= 32) {
    window.Type(key, draws);
  }
}

}  // namespace

void SplitChat(Door& door, std::string_view version) {
  WriteLogLine(door.bbs, "KM: Sysop chats with user");
  SetNodeActivity(door.bbs, "Sysop chatting with user using Kelmar " + std::string(version));
  // The caller's time does not run while the sysop chats.
  const pc::ScopedValue clockStopped(door.input.clockStopped, true);
  door.exitInfo.wantsChat = 0;
  // ALT-C inside the chat would start a second chat over this one.
  const pc::ScopedValue chatKey(door.hooks.keys[pc::scan::kAltC], door.hooks.nullHook);

  DrawScreen(door, version);
  ChatWindow sysop(kSysopWindow);
  ChatWindow caller(kCallerWindow);
  door.out->MoveCursor(sysop.Column(), sysop.Row());

  std::vector<ChatDraw> draws;
  for (;;) {
    const std::uint8_t key = InputKey(door);
    const bool local = door.input.lastKeyLocal;
    if (key == 0) {
      // An extended key, from either side, shows nothing: its scan code is
      // read and dropped.
      InputKey(door);
      continue;
    }
    if (key == kEscape) {
      if (local) break;
      continue;  // the caller's Escape would leave a stray character
    }
    ChatWindow& window = local ? sysop : caller;
    draws.clear();
    TypeKey(window, key, draws);
    if (!draws.empty() || door.out->CursorColumn() != window.Column() || door.out->CursorRow() != window.Row())
      Draw(door, window, draws);
  }
  WriteLogLine(door.bbs, "KM: Chat mode ended");
}

void SysopChatAction(Door& door) {
  OutputDriver& out = *door.out;
  // The interrupted screen, to put back afterwards.
  const auto cells = door.pc.video.Cells();
  const int column = out.CursorColumn();
  const int row = out.CursorRow();
  const std::uint8_t colour = out.CurrentColour();
  const std::uint8_t page = door.exitInfo.statusLinePage;
  const bool hold = door.statusLine.hold;

  out.ClearScreen();
  Write(door, "Sysop invoked chat.");
  WriteLogLine(door.bbs, "KM: Sysop invoked chat");
  DoorWait(door, 250);
  SplitChat(door, kVersion);
  out.ClearScreen();
  WriteLine(door, "Returned from chat.");
  out.SetForeground(13);
  DoorWait(door, kReturnedFromChatMs);

  // Back to the screen the sysop interrupted: the status page it had, the
  // cells of rows 1 to 23 on both screens (as the repaint key sends them),
  // and the cursor and colour it left. A screen that held the status rows
  // for itself gets them back too.
  const std::uint8_t shownPage = page == 0 ? 10 : page;
  ShowStatusPage(door, shownPage, PageShow::kRedraw);
  auto& video = door.pc.video.Cells();
  std::copy(cells.begin(), cells.begin() + kRepaintCells, video.begin());
  out.MoveCursor(column, row);
  out.SetCurrentColour(colour);
  RepaintCallerScreen(door);
  // The repaint leaves out the last cell of row 23 (writing it would scroll
  // the window); with the status line off for a moment it can be written.
  const pc::Cell corner = cells[kRepaintCells];
  if (!(door.pc.video.At(80, 23) == corner)) {
    ShowStatusPage(door, 10);
    out.MoveCursor(80, 23);
    Write(door, "`a" + std::to_string(corner.attr) + ":");
    WritePlain(door, std::string(1, static_cast<char>(corner.ch < 32 ? ' ' : corner.ch)));
    ShowStatusPage(door, shownPage, PageShow::kRedraw);
    Write(door, "`a" + std::to_string(colour) + ":");
    out.MoveCursor(column, row);
  }
  out.Flush();
  if (hold) std::copy(cells.begin() + 23 * pc::kColumns, cells.end(), video.begin() + 23 * pc::kColumns);
  door.statusLine.hold = hold;
}

}  // namespace kelmar
