#include "messages/message_save.h"

#include <random>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/records/runtime_error.h"
#include "messages/exchange_files.h"
#include "messages/writer_rows.h"
#include "msgbase/msgid_serial.h"
#include "services/host/log.h"
#include "services/screens/line_input.h"

namespace kelmar {

namespace {

void CheckWrite(pc::DosError error) {
  if (error != pc::dos::kOk) IoFailure(IoOperation::kWrite, error, site::kMessageBaseWrite);
}

// A tagline picked at random from the door's tagline file; nothing when no
// file is set.
std::optional<std::string> Tagline(const Bbs& bbs, pc::Files& files) {
  if (bbs.config.taglineFile.empty()) return std::nullopt;
  std::vector<std::string> lines;
  auto read = ReadTextLines(files, bbs.doorDirectory + bbs.config.taglineFile);
  if (read.ok()) lines = std::move(read.value);
  const auto slots = TaglineSlots(lines);
  std::random_device seed;
  std::uniform_int_distribution<int> pick(0, 50);
  return slots[static_cast<std::size_t>(pick(seed))];
}

bool IsReply(const MessageDesk& desk) { return desk.presets.reply && desk.presets.answered != NoPosition; }

// For a reply: the answered message's number, for the new one's link back.
std::uint16_t AnsweredNumber(MessageDesk& desk) {
  if (!IsReply(desk)) return 0;
  auto number = desk.base.NumberAt(desk.presets.answered);
  if (!number.ok()) IoFailure(IoOperation::kRead, number.error, site::kMessageBaseWrite);
  return static_cast<std::uint16_t>(number.value);
}

// For a reply: the answered message's link to the new one, once the save
// gave it its number (which may be above HighNumber + 1 when another node's
// cut save was counted in).
void LinkAnswered(MessageDesk& desk, std::uint16_t number) {
  auto answered = desk.base.ReadHeader(desk.presets.answered);
  if (!answered.ok()) IoFailure(IoOperation::kRead, answered.error, site::kMessageBaseWrite);
  answered.value.nextReply = number;
  CheckWrite(desk.base.WriteHeader(desk.presets.answered, answered.value));
}

// The base's log lines are written; a refused save is shown to the caller,
// who presses Enter and goes on with the call. True when refused.
bool SaveRefused(Door& door, const SaveReport& report) {
  for (const std::string& line : report.logLines) WriteLogLine(door.bbs, line);
  if (!report.Refused()) return false;
  OnFreshRow(door, RefusalText(report.refusal));
  RowsLower(door, 2);
  Write(door, kPressEnter);
  return true;
}

// What the message takes from outside its dialogue; the serial is taken
// from the base's counter under the lock.
MessageValues ValuesOf(MessageDesk& desk, const Draft& draft, const std::vector<std::string>& lines) {
  Door& door = desk.door;
  const AreaRecord& area = desk.areas[draft.board];
  MessageValues v;
  v.address = BoardAddress(desk, draft.board);
  v.originLine = area.originLine;
  v.ours = door.bbs.host.addresses[area.addressNumber % 10];
  v.lines = lines;
  v.tagline = Tagline(door.bbs, door.pc.files);
  auto serial = TakeMsgIdSerial(door.pc.files, desk.base.Directory(), SecondsSince1970(door.pc.clock));
  CheckWrite(serial.error);
  v.serial = serial.value;
  v.answered = AnsweredNumber(desk);
  return v;
}

}  // namespace

bool LockWithRetry(MessageDesk& desk) {
  Door& door = desk.door;
  // The lock's retries end the door at a signal or a lost carrier.
  desk.base.SetLockWatch([&door] { WatchSignalsAndCarrier(door); });
  while (!desk.base.LockMessageBase()) {
    door.out->SetForeground(3);
    Write(door, "Unable to lock the Message-Base.");
    WriteLine(door);
    Write(door, "Press any key to retry or [`f14:Q`f3:] to Quit.");
    const std::uint8_t key = InputKey(door);
    if (key == 0) InputKey(door);  // an extended key: its scan code goes too
    WriteLine(door);
    if (key == 'Q' || key == 'q') return false;
  }
  if (desk.base.RuntimeError() != pc::dos::kOk && !desk.base.IsOpen())
    IoFailure(IoOperation::kOther, desk.base.RuntimeError(), site::kMessageBaseWrite);
  return true;
}

bool BaseHasRoom(MessageDesk& desk) {
  SaveReport room;
  CheckWrite(desk.base.CheckSave(0, room));
  if (!room.Refused()) return true;
  desk.door.out->ClearScreen();
  SaveRefused(desk.door, room);
  return false;
}

bool SaveMessage(MessageDesk& desk, const Draft& draft, const std::vector<std::string>& lines) {
  Door& door = desk.door;
  MessageBase& base = desk.base;
  if (!LockWithRetry(desk)) return false;
  if (auto error = base.OpenMessageBase(door.bbs.host.msgBasePath); error != pc::dos::kOk)
    IoFailure(IoOperation::kOther, error, site::kMessageBaseWrite);
  CheckWrite(base.ReadMsgInfo());
  ComposedMessage message = ComposeMessage(draft, ValuesOf(desk, draft, lines));
  const bool reply = IsReply(desk);
  desk.presets.reply = false;
  if (IsNet(draft)) door.exitInfo.netMailEntered = 1;
  if (IsEcho(draft)) door.exitInfo.echoMailEntered = 1;

  door.out->SetForeground(3);
  Write(door, "\r");
  door.out->ClearToLineEnd();
  WriteLine(door);
  Write(door, "Entered message...");
  SaveReport report;
  const pc::DosError saved = base.SaveNewMessage(message.header, message.text, &report);
  if (saved != kSaveRefused) CheckWrite(saved);
  if (SaveRefused(door, report)) {
    base.CloseMessageBase();
    return false;
  }
  if (reply) LinkAnswered(desk, message.header.number);
  base.CloseMessageBase();
  // The text is in the base: its exchange file has done its work.
  door.pc.files.Delete(kMsgTmpName);

  const std::string number = std::to_string(message.header.number);
  WriteLogLine(door.bbs, "KM: Post message #" + number + " in board #" + std::to_string(draft.board) + " :" +
                             draft.areaName);
  Write(door, "  Saving message #" + number + " to disk...");
  DoorWait(door, 1000);
  desk.presets.recipient.clear();
  return true;
}

}  // namespace kelmar
