/*
 * Runs the door for one call, from the start-up checks through the title screen and the menu loop
 * to the return to the BBS. RunKelmar builds the application object, registers the clean-up and
 * hands KelmarMain to RunDoor. KelmarMain prepares configuration, swap space, keys and area table
 * in turn, and leaves early when the configuration, the swap space or a suitable terminal is
 * lacking. MainMenuPass then draws the menu, reads one key and runs its command, until the key is
 * Q. The commands share the door and the application state, and the sysop keys reach the same
 * state through hooks in the door's key table.
 */
#include "app/kelmar_app.h"

#include <array>
#include <span>

#include "app/help_screens.h"
#include "app/message_commands.h"
#include "app/note.h"
#include "app/page_sysop.h"
#include "app/printer_note.h"
#include "app/setup_menu.h"
#include "app/split_chat.h"
#include "config/door_config_file.h"
#include "framework/core/child_program.h"
#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/exit_chain.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/core/remote_link.h"
#include "framework/records/runtime_error.h"
#include "framework/core/startup.h"
#include "framework/sysop_keys/sysop_keys.h"
#include "framework/core/status_line.h"
#include "messages/area_select.h"
#include "messages/message_view.h"
#include "pc/keyboard.h"
#include "platform/multitasker.h"
#include "platform/screen_save.h"
#include "services/screens/display_file.h"
#include "pc/scoped_value.h"
#include "services/host/log.h"
#include "services/host/text_rules.h"
#include "services/screens/repaint.h"
#include "services/screens/user_editor.h"

namespace kelmar {

namespace {

// A frame row is a blank, these 77, another blank and the block, which makes 80 columns.
const std::string kLine77(77, '\xC4');     // "─"
const std::string kBlanks79(79, ' ');

OutputDriver& Out(KelmarApp& app) { return *app.door.out; }

// The compare is exact once the caller's name is in upper case, so the constant must be in upper
// case too. MainMenuKeys and InternalMenu both ask here, which keeps the key and the menu under
// one rule.
bool MayUseInternalMenu(const UserRecord& caller) {
  return UpperCase(caller.name) == kInternalMenuName;
}

// The product name in block letters, five rows.
constexpr std::array<std::string_view, 5> kLogo = {
    " \xDB   \xDB  \xDB\xDB\xDB\xDB\xDB  \xDB      \xDB   \xDB   \xDB\xDB\xDB   \xDB\xDB\xDB\xDB ",
    " \xDB  \xDB   \xDB      \xDB      \xDB\xDB \xDB\xDB  \xDB   \xDB  \xDB   \xDB",
    " \xDB\xDB\xDB    \xDB\xDB\xDB\xDB   \xDB      \xDB \xDB \xDB  \xDB\xDB\xDB\xDB\xDB  \xDB\xDB\xDB\xDB ",
    " \xDB  \xDB   \xDB      \xDB      \xDB   \xDB  \xDB   \xDB  \xDB  \xDB ",
    " \xDB   \xDB  \xDB\xDB\xDB\xDB\xDB  \xDB\xDB\xDB\xDB\xDB  \xDB   \xDB  \xDB   \xDB  \xDB   \xDB",
};

struct MenuItem {
  int row;
  // Grows by one from item to item, so the menu slants to the right.
  int blanks;
  std::string_view line;
};

// The order has to match kMenuTrailing, which is read with the same index. The W line is 20
// blanks, 27 visible characters and 32 blanks, 79 in all because the colour codes take no room,
// and the block lands in column 80. A changed text needs its trailing count changed as well.
constexpr MenuItem kMenuItems[] = {
    {5, 20, "`f10:[`f12:W`f10:]`f11: Write note to next user"},
    {6, 21, "`f10:[`f12:R`f10:]`f11: Read current note to next user"},
    {7, 22, "`f10:[`f12:D`f10:]`f11: Download current note to next user"},
    {8, 23, "`f10:[`f12:M`f10:]`f11: Message to other user"},
    {9, 24, "`f10:[`f12:T`f10:]`f11: Print Note on Sysop's printer"},
    {10, 25, "`f10:[`f12:L`f10:]`f11: Read messages"},
    {11, 26, "`f10:[`f12:A`f10:]`f11: Change area `f14:\xC4\xC4\xC4>"},
    {12, 27, "`f10:[`f12:P`f10:]`f11: Page sysop"},
    {13, 28, "`f10:[`f12:C`f10:]`f11: Change user setup"},
    {14, 29, "`f10:[`f12:V`f10:]`f11: Version Kelmar"},
    {15, 30, "`f10:[`f12:H`f10:]`f11: Help menu"},
    {17, 31, "`f10:[`f12:Q`f10:]`f11: Quit to BBS"},
};
// The blanks after each item's text, so that every line is 79 characters.
constexpr int kMenuTrailing[] = {32, 24, 19, 31, 22, 37, 33, 38, 30, 32, 36, 33};

constexpr std::string_view kProductLine = "`c:`h:T`l:he `h:M`l:ulti `h:M`l:essage `h:T`l:o `h:N`l:ext `h:U`l:ser `h:D`l:oor";

// The row takes the colours set before the call. Its blanks wipe what stood there, so text for the
// row has to be written afterwards.
void BarRow(KelmarApp& app, int row) {
  Out(app).MoveCursor(1, row);
  Write(app.door, kBlanks79 + "\xDB");
}

// ALT-J: the sysop's shell on the local console while the caller waits,
// with the local screen and cursor as they were afterwards.
void ShellAction(KelmarApp& app) {
  Door& door = app.door;
  OutputDriver& out = Out(app);
  WriteLogLine(door.bbs, "KM: Sysop entered dosshell");
  // Should the call end during the shell, the drop file keeps the sysop's page.
  const pc::OnUnwind keepSysopsPage(
      [&door, page = door.exitInfo.statusLinePage] { door.exitInfo.statusLinePage = page; });
  // Read before the notice moves the cursor, for the move back at the end.
  const int column = door.pc.video.CursorColumn();
  const int row = door.pc.video.CursorRow();
  out.SetForeground(5);
  ShowStatusPage(door, 10);
  out.MoveCursor(1, 24);
  Write(door, "`c:Please wait... Sysop has shelled to dos. ");
  // The notice has to go out before the link is suspended, or the caller would wait without seeing
  // why.
  out.Flush();
  door.line.remoteSuspended = true;
  // The saved picture already holds the notice on row 24, so the restore brings it back and the
  // row is cleared after that. The caller's side is on again by then, so the notice goes from both
  // screens.
  SaveScreen(door.pc.video, door.platform.screen);
  out.SetForeground(10);
  out.SetBackground(0);
  out.ClearScreen();
  out.MoveCursor(1, 1);
  WriteLine(door, "Type 'EXIT' for Kelmar.");
  out.Flush();
  // The idle count stays off while the shell runs and starts afresh after it.
  RunChildProgram(door, ChildTerminal::kLocalConsole, door.pc.environment.Get("COMSPEC").value_or(""), "");
  door.input.idleTimerOn = true;
  door.line.remoteSuspended = false;
  RestoreScreen(door.pc.video, door.platform.screen);
  out.MoveCursor(1, 24);
  out.ClearToLineEnd();
  out.MoveCursor(column, row);
  ShowStatusPage(door, 1, PageShow::kRedraw);
  out.SetBackground(0);
  DoorWait(door, 500);
}

// ALT-H after the internal menu: hang up the caller; nothing in local mode.
void ApplicationHangUp(Door& door) { door.link->SetDtr(false); }

void ShowMenuFile(KelmarApp& app) { ShowDisplayFile(app.door, app.door.bbs.config.menuFile); }

void DrawBuiltInMenu(KelmarApp& app) {
  OutputDriver& out = Out(app);
  Door& door = app.door;
  out.SetForeground(13);
  out.SetBackground(1);
  out.MoveCursor(1, 1);
  Write(door, " " + kLine77);
  out.SetForeground(9);
  Write(door, " \xDB");
  BarRow(app, 2);
  out.SetForeground(15);
  out.MoveCursor(2, 2);
  Write(door, "\xFE");
  out.MoveCursor(78, 2);
  Write(door, "\xFE");
  out.MoveCursor(1, 2);
  out.SetForeground(14);
  Write(door, "`c:-=[ `f14:Kelmar`f14: ]=-");
  out.SetForeground(13);
  out.MoveCursor(1, 3);
  Write(door, " " + kLine77);
  out.SetForeground(9);
  Write(door, " \xDB");
  BarRow(app, 4);

  for (std::size_t i = 0; i < std::size(kMenuItems); ++i) {
    const MenuItem& item = kMenuItems[i];
    out.MoveCursor(1, item.row);
    Write(door, std::string(item.blanks, ' ') + std::string(item.line) +
                    std::string(kMenuTrailing[i], ' ') + "`f9:\xDB");
    // 26 blanks and 20 visible characters end the A line's arrow at column 46, so a name at column
    // 48 leaves one blank between. The row number ties this to the table: moving the item means
    // changing it here too.
    if (item.row == 11) {
      out.MoveCursor(48, 11);
      out.SetForeground(7);
      WriteInert(door, app.areas[app.state.currentArea].areaName);
      out.SetForeground(9);
    }
  }
  BarRow(app, 16);
  for (int row = 18; row <= 22; ++row) BarRow(app, row);

  out.SetBackground(0);
  // Row 23 is filled up to column 80, which would scroll a 23-row window, so page 10 is up for
  // this write.
  ShowStatusPage(door, 10);
  out.MoveCursor(1, 23);
  Write(door, std::string(80, '\xDF'));
  out.SetBackground(1);
  ShowStatusPage(door, 1);
  out.SetForeground(2);
  out.MoveCursor(1, 21);
  Write(door, kProductLine);
  // Written last so that the cursor stays behind this prompt, where MainMenuPass shows the key.
  out.MoveCursor(1, 19);
  Write(door, "`c:`f13:[`f3:\x0BO`f13:]`f4: min. remaining : ");
}

}  // namespace

// The connection is handed the whole object, so it is made in the body, when the members have been
// built.
KelmarApp::KelmarApp(Door& d) : door(d), messageBase(d.pc), transfers(d) { ConnectReaderToWriter(*this); }

std::string CentreText(std::string_view text) {
  // Six characters get 37 blanks and start at column 38. From 80 characters on there are no
  // blanks, and a longer text is not cut.
  const int blanks = 40 - static_cast<int>(text.size()) / 2;
  return std::string(blanks > 0 ? blanks : 0, ' ') + std::string(text);
}

std::string AddressText(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point) {
  std::string text = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node) +
                     "." + std::to_string(point);
  // The largest numbers give 23 characters, 65535:65535/65535.65535, of which 65535:65535/6553
  // stays. A point of 0 is written out like the rest.
  return text.substr(0, 16);
}

std::string MainMenuKeys(const UserRecord& caller) {
  std::string keys = "WwRrDdMmTtLlAaPpCcVvHhQq\r";
  if (MayUseInternalMenu(caller)) keys.push_back('#');
  return keys;
}

// Goes back to KelmarMain with the configuration stored when the status is kOk. A file that is too
// short or does not open is logged, shown to the caller and ends in LeaveDoor, which does not
// return, so start-up stops there.
void ReadDoorConfig(KelmarApp& app) {
  Door& door = app.door;
  DoorConfigRead read = ReadDoorConfigFile(door.pc.files, door.bbs.doorDirectory);
  if (read.status == DoorConfigStatus::kOk) {
    door.bbs.config = read.config;
    return;
  }
  if (read.status == DoorConfigStatus::kReadError)
    IoFailure(IoOperation::kRead, read.error, site::kDoorConfigRead);
  const bool tooShort = read.status == DoorConfigStatus::kTooShort;
  WriteLogLine(door.bbs, std::string(tooShort ? "KM: Error reading file " : "KM: Error opening file ") + read.path + ".");
  OutputDriver& out = Out(app);
  out.SetForeground(2);
  WriteLine(door);
  WriteLine(door);
  Write(door, read.status == DoorConfigStatus::kTooShort ? "Error reading file " : "Error opening file ");
  out.SetForeground(10);
  Write(door, " " + read.path);
  out.SetForeground(2);
  Write(door, ".");
  if (read.status == DoorConfigStatus::kTooShort) {
    // An older configuration that was never converted, or a damaged one.
    WriteLine(door);
    Write(door, "It is shorter than one record; convert it with KELCONV or write it again with KELSET.");
  }
  // Leaves time to read the message, since LeaveDoor wipes the screen.
  DoorWait(door, 1500);
  LeaveDoor(app);
}

// Each assignment replaces what the key did before, so this has to run after the framework has set
// its own keys; nullHook leaves the arrow keys and ALT-G without effect. The lambdas hold a
// pointer to app, which must live as long as keys are handled: RunKelmar keeps it until RunDoor
// has returned.
void InstallApplicationKeys(KelmarApp& app) {
  SysopHooks& hooks = app.door.hooks;
  KelmarApp* self = &app;
  hooks.keys[pc::scan::kCtrlPgUp] = OneMinuteMore;
  hooks.keys[pc::scan::kCtrlPgDn] = OneMinuteLess;
  hooks.keys[pc::scan::kUp] = hooks.nullHook;
  hooks.keys[pc::scan::kDown] = hooks.nullHook;
  hooks.keys[pc::scan::kAltG] = hooks.nullHook;
  hooks.keys[pc::scan::kAltQ] = [self](Door&) { LeaveDoor(*self); };
  hooks.keys[pc::scan::kAltW] = RepaintCallerScreen;
  hooks.keys[pc::scan::kAltE] = EditUser;
  hooks.keys[pc::scan::kAltC] = SysopChatAction;
  hooks.keys[pc::scan::kAltJ] = [self](Door&) { ShellAction(*self); };
  // ALT-P prints the message the reader shows; elsewhere it does nothing.
  hooks.keys[pc::scan::kAltP] = [self](Door&) { PrintShownMessage(*self); };
}

void TitleScreen(KelmarApp& app) {
  Door& door = app.door;
  OutputDriver& out = Out(app);
  out.ClearScreen();
  Write(door, "`f12:");
  out.MoveCursor(1, 2);
  Write(door, "`c:" + kCreditText);
  Write(door, "`f14:");
  // The rows are centred one by one, and the letters line up because the five strings are equally
  // long: 41 characters, trailing blanks included.
  for (int i = 0; i < 5; ++i) {
    out.MoveCursor(1, 6 + i);
    Write(door, "`c:" + std::string(kLogo[i]));
  }
  out.MoveCursor(1, 13);
  Write(door, "`c:`f3:`h:T`l:he `h:M`l:ulti `h:M`l:essage `h:T`l:o `h:N`l:ext `h:U`l:ser `h:D`l:oor");
  Write(door, "`b0:");
  out.MoveCursor(1, 16);
  Write(door, "`c:`f12:" + door.bbs.config.titleLine);
  out.MoveCursor(1, 19);
  // Byte 1 makes the output driver wait for Enter.
  Write(door, "`c:`f13:Press `f10:<\xC4\xD9`f13: to continue:\x01");
}

std::uint8_t MainMenuPass(KelmarApp& app) {
  Door& door = app.door;
  OutputDriver& out = Out(app);
  ShowStatusPage(door, 1);
  door.statusLine.hold = false;
  // The reader's message is about to be wiped, so ALT-P must find nothing to print at the menu.
  app.reader.messageShown = false;
  out.ClearScreen();
  SetNodeActivity(door.bbs, "User browsing in Kelmar " + std::string(kVersion) + " main menu.");
  // A configured menu file replaces the built-in menu, its prompt included, while the accepted
  // keys stay the same.
  if (!door.bbs.config.menuFile.empty()) {
    ShowMenuFile(app);
    WriteLine(door);
  } else {
    DrawBuiltInMenu(app);
  }
  out.SetForeground(7);
  // Drops keys typed while the menu was being drawn, so that a leftover key does not start a
  // command.
  FlushInput(door);
  const std::uint8_t key =
      static_cast<std::uint8_t>(UpperChar(static_cast<char>(InputKeyFrom(door, MainMenuKeys(door.exitInfo.user)))));
  app.state.menuKey = key;
  out.SetForeground(7);
  Write(door, std::string(1, static_cast<char>(key)));
  // The built-in menu leaves background 1 set; the commands start on 0.
  out.SetBackground(0);

  // Q and Enter have no case here. KelmarMain's loop sees the returned Q and ends, while Enter
  // just brings the menu up again. '#' arrives when MainMenuKeys offered it, and InternalMenu
  // tests the name once more.
  switch (key) {
    case '#':
      InternalMenu(app);
      break;
    case 'W': WriteNote(door, app.state.noteName); break;
    case 'R': ReadNote(door, app.state.noteName); break;
    case 'T': PrinterNote(door); break;
    case 'C': SetupMenu(door, kVersion); break;
    case 'V': VersionScreen(door, app.state.multitaskerName); break;
    case 'H': HelpMenu(door, kVersion); break;
    case 'D': DownloadNote(app.transfers, app.state.noteName); break;
    case 'M': MessageToOtherUser(app); break;
    case 'L': ReadMessages({door, app.messageBase, app.areas, app.state.currentArea, app.reader}); break;
    case 'A': SelectArea(door, app.areas, app.state.currentArea); break;
    case 'P': PageSysop(app); break;
    default:
      break;
  }
  return key;
}

void InternalMenu(KelmarApp& app) {
  Door& door = app.door;
  if (!MayUseInternalMenu(door.exitInfo.user)) return;
  OutputDriver& out = Out(app);
  // ALT-H does nothing while the menu shows; afterwards it only drops the
  // line (the application's hang-up), so in local mode it no longer ends
  // the door as the framework's hang-up did.
  door.hooks.keys[pc::scan::kAltH] = door.hooks.nullHook;
  // The screen is drawn anew in each round, since the log-off question writes on it. R and a
  // declined log-off go round again; '*' leaves the loop.
  for (;;) {
    out.SetBackground(0);
    out.ClearScreen();
    out.SetBackground(1);
    out.SetForeground(11);
    out.MoveCursor(1, 1);
    out.ClearToLineEnd();
    Write(door, "`c:Kelmar internal menu");
    out.SetBackground(0);
    out.SetForeground(3);
    out.MoveCursor(2, 4);
    Write(door, "`f14:[`f11:R`f14:]`f3: Roep " + door.bbs.host.sysopName);
    out.MoveCursor(2, 9);
    Write(door, "`f14:[`f11:!`f14:]`f3: Uitloggen");
    out.MoveCursor(2, 11);
    Write(door, "`f14:[`f11:*`f14:]`f3: Terug naar Kelmar");
    out.MoveCursor(2, 15);
    Write(door, "`f2:Kelmar      : `f10:" + std::string(kVersion));
    out.MoveCursor(2, 16);
    Write(door, "`f2:Systeem     : `f10:" + door.bbs.host.systemName);
    out.MoveCursor(2, 17);
    Write(door, "`f2:Sysop       : `f10:" + door.bbs.host.sysopName);
    if (!app.state.multitaskerName.empty()) {
      out.MoveCursor(2, 18);
      Write(door, "`f2:Multitasker : `f10:" + app.state.multitaskerName);
    }
    out.MoveCursor(1, 20);
    out.SetForeground(10);
    Write(door, "Hallo sysop, uw keuze:");
    const char key = UpperChar(static_cast<char>(InputKeyFrom(door, "Rr!*")));
    if (key == 'R') {
      PageFromInternalMenu(door);
      continue;
    }
    if (key == '!') {
      out.MoveCursor(1, 23);
      Write(door, "`f12:Wil je nu uitlogen ? [j/N] :`f7:");
      char answer;
      // J is the Dutch "ja"; N and Enter both mean no and lead back to the menu.
      do {
        answer = UpperChar(static_cast<char>(InputKeyFrom(door, "JjNn\r")));
      } while (answer != 'J' && answer != 'N' && answer != '\r');
      if (answer == 'J') {
        out.SetForeground(7);
        out.ClearScreen();
        out.SetForeground(14);
        Write(door, "Tot ziens, en bedankt voor het bellen!");
        WriteLine(door);
        WriteLine(door);
        out.SetForeground(10);
        WriteLine(door, "Kelmar " + std::string(kVersion));
        WriteLine(door, kCreditText);
        // Gives the farewell time to reach the caller before DTR drops. Halt does not return, so
        // the continue below serves the other answers.
        DoorWait(door, 500);
        door.link->SetDtr(false);
        Halt(door, 0);
      }
      continue;
    }
    break;  // '*'
  }
  door.hooks.keys[pc::scan::kAltH] = ApplicationHangUp;
}

// Ends the door from wherever it is called: after the menu loop, from the ALT-Q hook or on a
// failed configuration. Nothing after the call runs, so clean-up belongs in the exit chain.
void LeaveDoor(KelmarApp& app) {
  Door& door = app.door;
  OutputDriver& out = Out(app);
  SetNodeActivity(door.bbs, "User leaves Kelmar v" + std::string(kVersion) + ", returning to BBS");
  out.SetForeground(3);
  out.SetBackground(0);
  // Blanks the screen from both ends towards the middle: step 1 clears rows 1 and 23, step 11
  // clears rows 11 and 13, and step 12 clears row 12 twice.
  for (int i = 1; i <= 12; ++i) {
    out.MoveCursor(1, i);
    out.ClearToLineEnd();
    out.MoveCursor(1, 24 - i);
    out.ClearToLineEnd();
    DoorWait(door, 35);
  }
  out.SetForeground(7);
  out.SetBackground(0);
  out.ClearScreen();
  DoorWait(door, 100);
  WriteLine(door, "`f11:Kelmar v" + std::string(kVersion) + " - The ultimate message door");
  out.SetForeground(9);
  WriteLine(door, kCreditText);
  WriteLine(door);
  WriteLine(door, "`f3:Returning to " + door.bbs.host.systemName);
  WriteLine(door);
  WriteLine(door);
  WriteLogLine(door.bbs, "Kelmar closed, Return to BBS");
  DoorWait(door, 1000);
  Halt(door, 0);
}

void KelmarMain(KelmarApp& app) {
  Door& door = app.door;
  StartDoor(door);
  SetNodeActivity(door.bbs, "User fired Kelmar " + std::string(kVersion) + " up, written by " +
                                std::string(kCreditName));

  // RunKelmar fills this in before KelmarMain runs; when empty, the banner and the log leave it
  // out.
  const std::string& multitasker = app.state.multitaskerName;
  WriteLine(door, "\xFE Kelmar v" + std::string(kVersion) +
                      (multitasker.empty() ? "" : " running under " + multitasker) + " firing up.... ");
  DoorWait(door, 500);

  ReadDoorConfig(app);
  // Has to follow the configuration, which holds the setting, and come before InitSwap sets up the
  // swap space.
  door.platform.swapper.state.emsAllowed = door.bbs.config.useEms != 0;

  // The loop runs over the ten texts, so the host record must hold at least as many addresses.
  for (std::size_t k = 0; k < app.state.addressText.size(); ++k) {
    const NetAddress& a = door.bbs.host.addresses[k];
    app.state.addressText[k] = AddressText(a.zone, a.net, a.node, a.point);
  }

  if (!door.platform.swapper.InitSwap(door.platform.memory.HeapEnd(), "KELMAR.$$$")) {
    WriteLine(door);
    WriteLine(door, "Unable to allocate swap space");
    WriteLine(door, "Kelmar cannot swap to disk or EMS-memory.....");
    WriteLine(door);
    DoorWait(door, 1500);
    Halt(door, 0);
  }

  // The area is kept in one byte, so a last area of 300 becomes 44.
  app.state.currentArea = static_cast<std::uint8_t>(door.exitInfo.user.msgArea & 0xFF);

  InstallApplicationKeys(app);

  // These lines name the sysop keys on screen, so a key changed in InstallApplicationKeys has to
  // be changed here too.
  door.statusLine.texts.helpLine1 = "ALT:[H]angup [L]ockout [C]hat [N]extOn [O]verride [S]ecurity [W]ipescr [Q]uit";
  door.statusLine.texts.helpLine2 = "    [J]Shell [P]rint [^PgUp]-Time [^PgDn]-Time [E]dit  [F1]-[F8]=More";
  door.statusLine.texts.productLine =
      CentreText("Kelmar " + std::string(kVersion) + "   " + multitasker);
  door.statusLine.texts.creditLine = CentreText(kCreditText);

  WriteLogLine(door.bbs, multitasker.empty() ? std::string("Kelmar fired up") : "Kelmar fired up/" + multitasker);

  // Either mode is enough. The screens place the cursor at fixed rows and columns, which plain
  // text cannot do.
  if (!door.emulation.ansiMode && !door.emulation.avatarMode) {
    WriteLine(door);
    WriteLine(door, "Sorry, Kelmar requires ANSI or AVATAR !!!");
    WriteLine(door);
    WriteLine(door, kCreditText);
    WriteLogLine(door.bbs, "KM: Terminated!, no ANSI or AVATAR");
    DoorWait(door, 1500);
    Halt(door, 0);
  }

  app.state.noteName = door.bbs.config.noteName;
  // The directory and the area table are set before the first menu pass, as the built-in menu
  // already looks up the current area's name.
  app.messageBase.SetDirectory(door.bbs.host.msgBasePath);
  if (auto error = BuildAreaTable(door.pc.files, door.bbs.host.systemPath, app.areas); error != 0)
    IoFailure(IoOperation::kRead, error, site::kAreaTableRead);

  TitleScreen(app);
  while (MainMenuPass(app) != 'Q') {
  }
  LeaveDoor(app);
}

// The order matters: the framework is installed before the application object is built on the
// door, and InstallPlatform comes before the multitasker's name is read from the platform.
int RunKelmar(Door& door) {
  InstallFramework(door);
  InstallPromptKeys(door.hooks);
  KelmarApp app(door);
  app.transfers.RegisterExit();
  InstallPlatform(door);  // video, multitasker and swapper
  app.state.multitaskerName = MultitaskerName(door.platform.multitasker);
  // The base is closed by the exit chain because Halt can end the door at several points, long
  // before KelmarMain would reach its end. The lambda refers to app, so the chain has to run while
  // app still exists, which is inside RunDoor.
  door.exitChain.Register("message base", [&app](Door&) { app.messageBase.CloseMessageBase(); });
  return RunDoor(door, [&app](Door&) { KelmarMain(app); });
}

}  // namespace kelmar
