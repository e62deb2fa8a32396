/*
 * Shows the caller's settings from the drop file's user record and lets single keys change them.
 * SetupMenu loops: it draws the whole screen afresh, waits for one accepted letter, runs that
 * letter's editor and draws again, so a change shows on the next pass. The editors work directly
 * on door.exitInfo.user, the record the screen is drawn from. The editor and AVATAR switches also
 * go through ReloadDropFile, because framework flags depend on their bits; the other edits stay in
 * memory when the menu returns.
 */
#include "app/setup_menu.h"

#include <string>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/core/startup.h"
#include "framework/core/status_line.h"
#include "services/screens/line_input.h"
#include "services/host/log.h"
#include "services/host/text_rules.h"

namespace kelmar {

namespace {

constexpr std::uint8_t kShade = 177;  // "▒", the empty part of a field

// The numbers match the keys 1 to 4 in ChooseDateFormat. Any other stored number gives an empty
// name, so the menu row shows no value.
std::string_view DateFormatName(std::uint8_t format) {
  switch (format) {
    case 1: return "DD-MM-YY";
    case 2: return "MM-DD-YY";
    case 3: return "YY-MM-DD";
    case 4: return "DD-Mmm-YY";
    default: return {};
  }
}

// Labels start at column 1 and values at column 41. Labels need markup switched on for their
// colour codes, so it is turned off just around values that must appear literally.
void DrawMenu(Door& door) {
  OutputDriver& out = *door.out;
  const UserRecord& user = door.exitInfo.user;
  out.ClearScreen();
  WriteAt(door, 1, 1, "`c:`f10:Setup Menu");
  struct Row {
    int row;
    std::string_view label;
    std::string value;
  };
  // The "\x06" literals are split from the letter after them because a hex escape takes in every
  // hex digit that follows: "\x06A" would be read as the single escape 6A.
  const Row rows[] = {
      {3, "       Your Name`f7:.....................:", "\x06" "A"},
      {4, "   `f3:[`f12:A`f3:]`f11: Location`f7:......................:`f11:", "\x06" "B"},
      {5, "       Password`f7:......................:", "`f12:< HIDDEN >`f14:"},
      {6, "   `f3:[`f12:B`f3:]`f11: Voice Phone Number`f7:............:", "\x06" "E"},
      {7, "   `f3:[`f12:C`f3:]`f11: Data Phone Number`f7:.............:", "\x06" "D"},
      {8, "   `f3:[`f12:D`f3:]`f11: Handle`f7:........................:", user.handle},
      {9, "   `f3:[`f12:E`f3:]`f11: Birthdate`f7:.....................:", FormatDate(door, user.birthDate, 0)},
      {10, "   `f3:[`f12:F`f3:]`f11: Dateformat`f7:....................:", std::string(DateFormatName(user.dateFormat))},
      {11, "   `f3:[`f12:G`f3:]`f11: Full Screen Editor`f7:............:", "\x06" "0"},
      {12, "   `f3:[`f12:H`f3:]`f11: Avatar Setting`f7:................:`f11:", "\x06" "8"},
  };
  for (const Row& row : rows) {
    out.SetForeground(11);
    WriteAt(door, 1, row.row, row.label);
    out.SetForeground(14);
    // The handle is the caller's own text: markup in it is shown, not obeyed.
    const bool markup = door.emulation.markupEnabled;
    // The handle is recognised by its screen row, so moving it in the table means changing this 8
    // as well.
    if (row.row == 8) door.emulation.markupEnabled = false;
    WriteAt(door, 41, row.row, row.value);
    // Put back within the same pass, since the next row's label relies on its colour codes.
    door.emulation.markupEnabled = markup;
  }
  if (door.exitInfo.emsiSession != 0) {
    // The software name is cut to 32 characters, so starting at column 41 it ends at column 72 at
    // the latest.
    const Row iemsi[] = {
        {13, "       Used IEMSI Software`f7:...........:`f11:", door.exitInfo.iemsiSoftware.substr(0, 32)},
        {14, "       IEMSI Protocols`f7:...............:`f11:", door.exitInfo.iemsiProtocols},
        {15, "       Requests flags`f7:................:`f11:", door.exitInfo.iemsiRequests},
    };
    for (const Row& row : iemsi) {
      out.SetForeground(11);
      WriteAt(door, 1, row.row, row.label);
      out.SetForeground(14);
      const bool markup = door.emulation.markupEnabled;
      // These strings come from the session data, so a backquote in them is shown as text.
      door.emulation.markupEnabled = false;
      WriteAt(door, 41, row.row, row.value);
      door.emulation.markupEnabled = markup;
    }
  }
}

// Edits `value` on row 22 after `prompt`, then stores it cut to `size`.
void EditText(Door& door, std::string_view prompt, std::string& value, std::size_t size,
              std::uint8_t length, const CharSet& accepted) {
  OutputDriver& out = *door.out;
  out.SetForeground(10);
  WriteAt(door, 1, 22, prompt);
  out.SetForeground(15);
  out.SetBackground(1);
  // The field edits a copy; the record changes once the edit has returned.
  std::string copy = value;
  EditField(door, copy, length, accepted, CharsOf("\r"), kShade);
  WriteLine(door);
  value = copy.substr(0, size);
  ShowStatusPage(door, 1, PageShow::kRedraw);
  // The blue field background has to go before the menu is drawn again, as DrawMenu sets
  // foreground colours alone.
  out.SetBackground(0);
}

void ChooseDateFormat(Door& door) {
  OutputDriver& out = *door.out;
  out.SetForeground(2);
  WriteAt(door, 1, 19, std::string(80, ' '));
  WriteAt(door, 2, 19, "`l:1: `h:DD-MM-YY");
  WriteAt(door, 2, 20, "`l:2: `h:MM-DD-YY");
  WriteAt(door, 2, 21, "`l:3: `h:YY-MM-DD");
  WriteAt(door, 2, 22, "`l:4: `h:DD-Mmm-YY");
  out.SetForeground(15);
  WriteAt(door, 30, 19, "Make a selection `f13:[`f10:ENTER`f13:]`f14: Quits`f15: :");
  const std::uint8_t key = InputKeyFrom(door, "1234\r");
  out.WriteChar(key);
  DoorWait(door, 100);
  // The digit's character code becomes the format number: '3' - '0' gives 3, YY-MM-DD. Enter
  // leaves the format as it was.
  if (key >= '1' && key <= '4') door.exitInfo.user.dateFormat = static_cast<std::uint8_t>(key - '0');
}

// Writes the drop file and reads it back, so the framework's flags follow
// the changed bits at once. A host that gave only a DORINFO file has no
// EXITINFO.BBS to read back (reading would end the call): there the AVATAR
// flag follows the bit directly.
void ReloadDropFile(Door& door) {
  if (door.phase.exitInfoLoaded) {
    // The write must come first: reading back before it would replace the bit just changed with
    // the old one from the file.
    WriteExitInfo(door);
    ReadExitInfo(door);
  } else {
    door.emulation.avatarMode = (door.exitInfo.user.attribute2 & kAttr2Avatar) != 0;
  }
  ShowStatusPage(door, 1, PageShow::kRedraw);
}

// The exclusive-or flips the bit on each call. The message comes after the reload, so it is sent
// with the new AVATAR state in force and reports the bit as the record then holds it.
void AvatarSwitch(Door& door) {
  door.out->SetForeground(2);
  door.exitInfo.user.attribute2 ^= kAttr2Avatar;
  ReloadDropFile(door);
  WriteAt(door, 1, 22, (door.exitInfo.user.attribute2 & kAttr2Avatar) != 0 ? "Sending 'Avatar' codes." : "Avatar codes off.");
  DoorWait(door, 1000);
}

}  // namespace

void FullScreenEditorSwitch(Door& door) {
  door.out->SetForeground(2);
  // Leaves before the bit is touched, so without an editor command the caller's setting stays as
  // it is.
  if (door.bbs.host.editorCommand.empty()) {
    WriteAt(door, 1, 22, "No External editor defined.....");
    DoorWait(door, 1500);
    return;
  }
  door.exitInfo.user.attribute ^= kAttrFullScreenEditor;
  ReloadDropFile(door);
  WriteAt(door, 1, 22,
     (door.exitInfo.user.attribute & kAttrFullScreenEditor) != 0 ? "External editor used for entering messages."
                                                                  : "Line editor used for entering messages.");
  DoorWait(door, 1000);
}

void SetupMenu(Door& door, std::string_view version) {
  SetNodeActivity(door.bbs, "User browsing in Kelmar " + std::string(version) + " setup menu.");
  UserRecord& user = door.exitInfo.user;
  const CharSet printable = CharRange(32, 126);
  const CharSet phone = CharsOf("+-0123456789");
  for (;;) {
    DrawMenu(door);
    OutputDriver& out = *door.out;
    out.SetForeground(13);
    WriteAt(door, 1, 16, "Press letter to change, or `f12:[`f10:S`f12:]`f13: for main menu:");
    out.SetForeground(7);
    // Both cases are accepted and folded to capitals, so 'a' and 'A' reach the same case below.
    const std::uint8_t key =
        static_cast<std::uint8_t>(UpperChar(static_cast<char>(InputKeyFrom(door, "AaBbCcDdEeFfGgHhSs"))));
    out.WriteChar(key);
    DoorWait(door, 100);
    switch (key) {
      case 'A': EditText(door, "Enter new location :", user.location, 25, 25, printable); break;
      case 'B': EditText(door, "Voice number :", user.homePhone, 15, 12, phone); break;
      case 'C': EditText(door, "Data/BBS/Fax number :", user.dataPhone, 15, 12, phone); break;
      case 'D': EditText(door, "Enter new Handle :", user.handle, 35, 30, printable); break;
      case 'E': {
        out.SetForeground(10);
        WriteAt(door, 1, 22, "Enter birthdate `l:[MM-DD-YY]`h::");
        out.SetForeground(15);
        out.SetBackground(1);
        // Unlike EditText, this starts from an empty field instead of the stored value. Eight
        // characters fit MM-DD-YY exactly, as in 12-31-90.
        std::string date;
        EditField(door, date, 8, CharsOf("-0123456789"), CharsOf("\r"), kShade);
        user.birthDate = date;
        out.SetBackground(0);
        break;
      }
      case 'F': ChooseDateFormat(door); break;
      case 'G': FullScreenEditorSwitch(door); break;
      case 'H': AvatarSwitch(door); break;
      case 'S': return;
      default: break;
    }
  }
}

}  // namespace kelmar
