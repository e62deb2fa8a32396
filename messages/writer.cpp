#include "messages/writer.h"

#include <optional>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/records/runtime_error.h"
#include "messages/compose.h"
#include "messages/external_editor.h"
#include "messages/line_editor.h"
#include "messages/message_save.h"
#include "messages/message_view.h"
#include "messages/prepared_text.h"
#include "messages/writer_rows.h"
#include "pc/scoped_value.h"
#include "services/host/log.h"
#include "services/host/text_rules.h"
#include "services/host/user_index.h"
#include "services/screens/line_input.h"

namespace kelmar {

namespace {

// Every end of the writer: an abandoned text must not become the next one.
void Abandon(MessageDesk& desk) {
  RemoveStaleMessageText(desk.door.pc.files);
  desk.presets.reply = false;
}

// A field on background 1, colour 15; background 0 afterwards.
std::uint8_t Field(Door& door, std::string& text, std::uint8_t length, const CharSet& accepted) {
  door.out->SetBackground(1);
  door.out->SetForeground(15);
  const std::uint8_t code = EditField(door, text, length, accepted, CharsOf("\r"), ' ');
  door.out->SetBackground(0);
  return code;
}

// Y/N/Enter with `enterMeans` for Enter; writes "Yes" or "No".
bool AskYesNo(Door& door, bool enterMeans) {
  char key;
  do {
    key = UpperChar(static_cast<char>(InputKeyFrom(door, "YyNn\r")));
  } while (key != 'Y' && key != 'N' && key != '\r');
  const bool yes = key == 'Y' || (key == '\r' && enterMeans);
  Write(door, yes ? "Yes" : "No");
  return yes;
}

// Entry: waits for other writers and checks the caller's right to write in
// the current board; fills the board's part of the draft. `highNumber` is
// the base's HighNumber as the entry found it.
bool EnterWriter(MessageDesk& desk, Draft& draft, std::int16_t& highNumber) {
  Door& door = desk.door;
  OutputDriver& out = *door.out;
  draft.board = desk.currentArea;
  if (!LockWithRetry(desk)) return false;
  if (!MayWriteArea(desk.areas, draft.board, AccessOf(door.exitInfo))) {
    out.ClearScreen();
    Write(door, "You have no write access to this area !");
    RowsLower(door, 2);
    DoorWait(door, 1500);
    desk.base.CloseMessageBase();
    return false;
  }
  if (!BaseHasRoom(desk)) {
    desk.base.CloseMessageBase();
    return false;
  }
  highNumber = desk.base.MsgInfo().highNumber;
  desk.base.CloseMessageBase();
  out.ClearScreen();
  out.SetForeground(15);
  const AreaRecord& area = desk.areas[draft.board];
  draft.areaName = area.areaName;
  draft.areaType = area.areaType;
  draft.areaKind = area.areaKind;
  if (draft.areaKind == "ReadOnly") {
    out.SetForeground(7);
    out.MoveCursor(1, 1);
    Write(door, "This is a 'Read-Only' area !!!!");
    out.SetForeground(13);
    out.MoveCursor(1, 3);
    Write(door, "Press `f10:<\xC4\xD9`f13: to continue:\x01");
    return false;
  }
  return true;
}

// Rows 1 and 3: what is written where, and by whom.
void ShowHeading(MessageDesk& desk, Draft& draft) {
  Door& door = desk.door;
  OutputDriver& out = *door.out;
  SetNodeActivity(door.bbs, "Writing message using Kelmar " + std::string(kWriterVersion));
  out.MoveCursor(1, 1);
  Write(door, (desk.presets.reply ? "Reply to " : "Posting ") + draft.areaType + " message in: ");
  WriteInert(door, draft.areaName);
  Write(door, desk.presets.reply ? " " : "  ");
  const std::string address = BoardAddress(desk, draft.board);
  if (IsEcho(draft)) Write(door, "(" + address + ")");
  out.MoveCursor(1, 3);
  const AreaRecord& area = desk.areas[draft.board];
  draft.sender = (area.areaAttributes & 0x20) != 0 ? door.exitInfo.user.handle : door.exitInfo.user.name;
  Write(door, "`f12:From    : `f10:");
  WriteInert(door, draft.sender);
  if (IsNet(draft)) Write(door, ",  " + address);
}

// The recipient at 11,4, in place of what was there.
void ShowRecipient(Door& door, const std::string& recipient) {
  OutputDriver& out = *door.out;
  out.MoveCursor(11, 4);
  out.SetBackground(0);
  out.ClearToLineEnd();
  out.SetForeground(10);
  out.MoveCursor(11, 4);
  WriteInert(door, recipient);
}

// A refusal of the recipient, then the Press Enter prompt.
void RefuseRecipient(Door& door, int rowsDown, std::string_view text) {
  OutputDriver& out = *door.out;
  if (rowsDown == 2) RowsLower(door, 2);
  out.SetForeground(3);
  if (rowsDown == 3) out.MoveCursor(1, out.CursorRow() + 3);
  Write(door, text);
  RowsLower(door, 2);
  Write(door, kPressEnter);
}

// Row 4: the recipient, preset or typed, and whether the board takes it.
bool AskRecipient(MessageDesk& desk, Draft& draft) {
  Door& door = desk.door;
  OutputDriver& out = *door.out;
  out.MoveCursor(1, 4);
  Write(door, "`f12:To      : `f10:");
  if (desk.presets.toPreset) {
    draft.recipient = door.bbs.host.sysopName;
    WriteInert(door, draft.recipient);
  } else if (desk.presets.reply) {
    draft.recipient = desk.presets.recipient;
    WriteInert(door, draft.recipient);
    out.MoveCursor(out.CursorColumn() + 1, out.CursorRow());
  } else {
    draft.recipient.clear();
    out.SetForeground(15);
    out.SetBackground(1);
    const std::uint8_t code = EditField(door, draft.recipient, 30, CharRange(32, 126), CharsOf("\r"), ' ');
    Write(door, std::string(1, static_cast<char>(code)));
    ShowRecipient(door, draft.recipient);
  }
  if (draft.recipient.empty()) return false;
  const std::string upper = UpperCase(draft.recipient);
  if (IsLocal(draft) && upper != "ALL") {
    auto found = FindUser(door.pc.files, door.bbs.host.msgBasePath, draft.recipient);
    if (!found.ok()) IoFailure(IoOperation::kRead, found.error, site::kUserIndexRead);
    if (found.value == -1) {
      RefuseRecipient(door, 2, "User not found in database...");
      return false;
    }
  }
  if (upper == "SYSOP") {
    if (IsEcho(draft)) {
      RefuseRecipient(door, 3, "You may not post a message to Sysop in a EchoMail area !!!");
      return false;
    }
    draft.recipient = door.bbs.host.sysopName;
    ShowRecipient(door, draft.recipient);
  }
  return true;
}

// NetMail: the destination's zone, net, node and point on one row, then
// the address on it. `row` is the next row afterwards.
bool AskNetAddress(MessageDesk& desk, Draft& draft, int& row) {
  Door& door = desk.door;
  OutputDriver& out = *door.out;
  const CharSet digits = CharRange('0', '9');
  struct Part {
    const char* label;
    std::string* value;
    std::uint8_t length;
    bool required;
  } parts[] = {{"`f12:Zone Adr: ", &draft.zone, 3, true},
               {"`f12:Net Adr : ", &draft.net, 4, true},
               {"`f12:Node Adr: ", &draft.node, 4, true},
               {"`f12:Point. Adr: ", &draft.point, 4, false}};
  draft.point.clear();
  for (Part& part : parts) {
    out.MoveCursor(1, row);
    out.ClearToLineEnd();
    Write(door, part.label);
    Field(door, *part.value, part.length, digits);
    if (part.required && part.value->empty()) return false;
  }
  if (draft.point.empty()) draft.point = "0";
  out.MoveCursor(13, row);
  out.ClearToLineEnd();
  out.MoveCursor(1, row);
  out.SetForeground(12);
  Write(door, "Address : ");
  out.SetForeground(10);
  Write(door, draft.zone + ":" + draft.net + "/" + draft.node + "." + draft.point);
  WriteLine(door);
  row = out.CursorRow();
  return true;
}

// The subject (a preset shows as the field's first contents) and, in
// boards of kind Both, the private question.
bool AskSubject(MessageDesk& desk, Draft& draft, int row) {
  Door& door = desk.door;
  OutputDriver& out = *door.out;
  out.MoveCursor(1, row);
  Write(door, "`f12:Subject : ");
  draft.subject = desk.presets.subject;
  Field(door, draft.subject, 65, CharRange(32, 126));
  if (draft.subject.empty()) return false;
  out.SetForeground(10);
  out.SetBackground(0);
  out.MoveCursor(11, row);
  out.ClearToLineEnd();
  WriteInert(door, draft.subject);
  if (draft.areaKind == "Both") {
    RowsLower(door, 2);
    out.SetForeground(3);
    Write(door, "Private ? [Y/n] :");
    draft.privateAnswer = AskYesNo(door, true);
  }
  return true;
}

// The offer of a prepared text; false when the caller took it and it ended
// the writer.
bool OfferPreparedText(MessageDesk& desk, Draft& draft) {
  Door& door = desk.door;
  RowsLower(door, 2);
  door.out->SetForeground(3);
  if (!door.line.localMode) {
    Write(door, "Upload prepared message ? (Zmodem only) [y/N] :");
    return !AskYesNo(door, false) || UploadPreparedText(desk, draft);
  }
  Write(door, "Import textfile ? [y/N] :");
  return !AskYesNo(door, false) || ImportTextFile(desk, draft);
}

// The caller's time is up: the minute count that ends the call reached 0
// (or went below it).
bool TimeIsUp(const ExitInfoRecord& caller) { return caller.timeLimit == 0 || caller.timeLimit > 60000; }

// The external editor on MSGINF and MSGTMP. The time limit may end the call
// as the editor returns: a text it left is then kept for the save, and the
// end comes back to the caller of this.
std::optional<DoorHalt> RunEditorKeepingItsText(Door& door) {
  try {
    RunExternalEditor(door);
  } catch (const DoorHalt& halt) {
    auto opened = door.pc.files.Open(kMsgTmpName, pc::Access::kRead, pc::Share::kDenyNone);
    if (halt.error || !TimeIsUp(door.exitInfo) || !opened.ok()) throw;
    door.pc.files.Close(opened.value);
    return halt;
  }
  return std::nullopt;
}

// MSGINF, then the editor the caller chose (MSGTMP is the result).
std::optional<DoorHalt> EditText(MessageDesk& desk, const Draft& draft, std::int16_t highNumber) {
  Door& door = desk.door;
  WriteTextLines(door.pc.files, kMsgInfName,
                 {draft.sender, draft.recipient, draft.subject, std::to_string(highNumber + 1), draft.areaName,
                  "YES"});
  const bool fullScreen = (door.exitInfo.user.attribute & kAttrFullScreenEditor) != 0;
  if (fullScreen && !door.bbs.host.editorCommand.empty()) return RunEditorKeepingItsText(door);
  if (fullScreen) {
    WriteLine(door);
    door.out->SetForeground(3);
    WriteLine(door);
    Write(door, "No external editor defined!, using internal editor....");
    WriteLine(door);
    DoorWait(door, 1000);
  }
  LineEditor(door);
  return std::nullopt;
}

// The text and the save; `ended` is a call's end held back for the save.
void SaveTheText(MessageDesk& desk, const Draft& draft, const std::optional<DoorHalt>& ended) {
  Door& door = desk.door;
  bool cut = false;
  auto lines = ReadTextLines(door.pc.files, kMsgTmpName, kEditorTextLimit, &cut);
  if (!lines.ok()) {
    WriteLogLine(door.bbs, "KM: Message aborted");
    door.out->SetForeground(3);
    OnFreshRow(door, "Message aborted.");
    DoorWait(door, 1000);
    Abandon(desk);
    if (ended) throw *ended;
    return;
  }
  if (cut) {
    WriteLogLine(door.bbs, "KM: Message text cut to " + std::to_string(kEditorTextLimit) + " bytes");
    door.out->SetForeground(3);
    OnFreshRow(door, "The text is longer than " + std::to_string(kEditorTextLimit) +
                         " bytes: only its first " + std::to_string(kEditorTextLimit) + " bytes are saved.");
    WriteLine(door);
    DoorWait(door, 1000);
  }
  if (!SaveMessage(desk, draft, lines.value)) Abandon(desk);
  if (ended) throw *ended;
}

}  // namespace

std::string BoardAddress(const MessageDesk& desk, int board) {
  return desk.addressText[desk.areas[board].addressNumber % desk.addressText.size()];
}

void WriteMessage(MessageDesk& desk, bool offerUpload) {
  Door& door = desk.door;
  // A call that ends while the message is being written (a hang-up in the
  // editor, the time limit) abandons it as well: its text is not left in
  // the node's directory.
  const pc::OnUnwind abandonOnCallEnd([&door] { RemoveStaleMessageText(door.pc.files); });
  Draft draft;
  std::int16_t highNumber = 0;
  if (!EnterWriter(desk, draft, highNumber)) return Abandon(desk);
  ShowHeading(desk, draft);
  if (!AskRecipient(desk, draft)) return Abandon(desk);
  int row = 5;
  if (IsNet(draft) && !AskNetAddress(desk, draft, row)) return Abandon(desk);
  if (!AskSubject(desk, draft, row)) return Abandon(desk);
  if (offerUpload && !desk.presets.reply && !OfferPreparedText(desk, draft)) return Abandon(desk);

  door.out->SetForeground(4);
  RowsLower(door, 2);
  Write(door, "Just a moment.....");
  std::optional<DoorHalt> ended;
  if (!draft.textPrepared) ended = EditText(desk, draft, highNumber);
  SaveTheText(desk, draft, ended);
}

}  // namespace kelmar
