/*
 * Draws the help page and the version page of the main menu and holds each one until a key is
 * pressed. Both clear the screen and write at fixed rows through the door's output driver, the
 * frame first and the text over it, so the order of the writes decides what stays visible. The
 * version page takes the serial driver's text from FossilIdentification and turns the door's
 * markup off while showing it.
 */
#include "app/help_screens.h"

#include "app/kelmar_app.h"
#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/core/status_line.h"
#include "services/host/text_rules.h"

namespace kelmar {

namespace {

constexpr std::size_t kIdentificationLimit = 127;
// The version screen's box is 64 columns wide inside its borders.
constexpr std::size_t kBoxWidth = 64;

// One row of the box is 66 characters: border, 64 blanks, border. The blanks also wipe the inside
// before a text goes over them.
const std::string kBoxSide = "`c:\xB3" + std::string(kBoxWidth, ' ') + "\xB3";

}  // namespace

void HelpMenu(Door& door, std::string_view version) {
  OutputDriver& out = *door.out;
  out.ClearScreen();
  out.SetForeground(15);
  WriteAt(door, 1, 1, "\xD5" + Repeat("\xCD", 78) + "\xB8");
  for (int row = 2; row <= 22; ++row) {
    WriteAt(door, 1, row, "\xB3");
    WriteAt(door, 80, row, "\xB3");
  }
  WriteAt(door, 1, 23, "\xD4" + Repeat("\xCD", 78));
  // The corner at column 80 of row 23 would scroll a 23-row window.
  ShowStatusPage(door, 10);
  WriteAt(door, 80, 23, "\xBE");
  // Page 10 is needed just for the corner, so page 1 is back before the text is written.
  ShowStatusPage(door, 1, PageShow::kRedraw);

  WriteAt(door, 1, 1, "`c:[`f10: Kelmar " + std::string(version) + "+ - Help Menu`f15:]");
  WriteAt(door, 1, 3, "`c:`f4:Main Menu - Help");
  out.SetForeground(12);
  const std::string_view mainMenu[] = {
      "W `f14:->`f3: Write a note to next user, press CTRL-O in editor screen for help`f12:",
      "R `f14:->`f3: Read back current note to next user`f12:",
      "M `f14:->`f3: Write a message to another user in the message-base`f12:",
      "  `f14:  `f3: You may upload a prepared message with Zmodem`f12:",
      "L `f14:->`f3: Read message-base, with powerfull functions`f12:",
      "A `f14:->`f3: Change message-base area`f12:",
      "P `f14:->`f3: Page Sysop, write a message if not available`f12:",
      "C `f14:->`f3: Change some of your settings`f12:",
      "T `f14:->`f3: Write note on Sysop's printer`f12:",
  };
  // The nine lines take rows 4 to 12 and leave 13 for Q, which stands apart because it needs the
  // host's name at run time.
  int row = 4;
  for (std::string_view line : mainMenu) WriteAt(door, 3, row++, line);
  WriteAt(door, 3, row, "Q `f14:->`f3: Quit Kelmar, back to " + door.bbs.host.systemName);

  WriteAt(door, 1, 15, "`c:`f4:Help on 'L' menu`f12:");
  const std::string_view readMenu[] = {
      "N `f14:->`f3: Next message, Enter has same effect`f12:",
      "L `f14:->`f3: Last message in current area`f12:",
      "R `f14:->`f3: React on current message, with '-' and '+', read through reply's`f12:",
      "A `f14:->`f3: Displays message again`f12:",
      "S `f14:->`f3: Stop reading messages`f12:",
      "T `f14:->`f3: Download the message wich you currently reading",
  };
  row = 16;
  for (std::string_view line : readMenu) WriteAt(door, 3, row++, line);
  out.SetForeground(10);
  WriteAt(door, 1, 23, "`c: Any key for Main: ");
  // An extended PC key arrives as 0 followed by a scan code; the second read takes that code, so
  // both halves count as one key.
  if (InputKey(door) == 0) InputKey(door);
}

std::string FossilIdentification(pc::Fossil& fossil, const ModemRecord& modem) {
  // comPort counts from 1 and the driver's ports from 0, so COM2 starts at port 1 and may go on to
  // 2, 3 and 4. A comPort of 0 wraps to 255, which is asked once before the step below wraps to
  // port 0.
  std::uint8_t port = static_cast<std::uint8_t>(modem.comPort - 1);
  for (;;) {
    std::string text = fossil.Identification(port);
    if (!text.empty()) return text.substr(0, kIdentificationLimit);
    port = static_cast<std::uint8_t>(port + 1);
    if (port > 4) return {};
  }
}

void VersionScreen(Door& door, std::string_view multitaskerName) {
  OutputDriver& out = *door.out;
  out.ClearScreen();
  out.SetForeground(15);
  out.SetBackground(0);
  WriteAt(door, 1, 3, "`c:\xD5" + Repeat("\xCD", 64) + "\xB8");
  auto side = [&door](int row) { WriteAt(door, 1, row, kBoxSide); };
  auto over = [&door, &side](int row, std::string_view text) {
    side(row);
    WriteAt(door, 1, row, text);
  };
  over(4, "`c:`f11:Kelmar version " + std::string(kVersion) + "+ ");
  out.SetForeground(15);
  for (int row = 5; row <= 13; ++row) side(row);
  WriteAt(door, 1, 6, "`c:The multi message to next user door");
  WriteAt(door, 1, 8, "`c:" + kCreditText);
  WriteAt(door, 1, 10, "`c:Rebuilt for Linux hosts of RemoteAccess BBS systems");
  // Without a multitasker the identification is on row 14 and the bottom border on row 16; with
  // one they move to rows 16 and 18.
  int row = 14;
  if (!multitaskerName.empty()) {
    over(row++, "`c:`f11:Running under " + std::string(multitaskerName));
    side(row++);
    out.SetForeground(15);
  }
  // The identification is the driver's own text: shown as it is.
  side(row);
  const bool markup = door.emulation.markupEnabled;
  // The colour code has to go out while markup is still on. The earlier setting is put back
  // afterwards, as the texts below use markup again.
  Write(door, "`f10:");
  door.emulation.markupEnabled = false;
  // A longer text (a telnet link names the caller's address) is cut to the
  // box, so that both borders stay.
  const std::string identification = FossilIdentification(door.pc.fossil, door.bbs.modem).substr(0, kBoxWidth);
  // Column 41 less half the length centres the text: 64 characters run from column 9 to 72, just
  // inside the borders.
  door.out->MoveCursor(41 - static_cast<int>(identification.size() / 2), row++);
  Write(door, identification);
  door.emulation.markupEnabled = markup;
  out.SetForeground(15);
  side(row++);
  WriteAt(door, 1, row, "`c:\xD4" + Repeat("\xCD", 64) + "\xBE");
  WriteLine(door);
  WriteLine(door);
  WriteLine(door);
  out.SetForeground(13);
  out.SetBackground(0);
  Write(door, "`c:`f13:Press `f10:<\xC4\xD9`f13: to continue:\x01");
}

}  // namespace kelmar
