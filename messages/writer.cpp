#include "messages/writer.h"

#include <algorithm>
#include <random>
#include <span>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/records/runtime_error.h"
#include "messages/external_editor.h"
#include "messages/line_editor.h"
#include "pc/scoped_value.h"
#include "services/screens/line_input.h"
#include "services/host/log.h"
#include "services/host/text_rules.h"
#include "services/host/user_index.h"

namespace kelmar {

namespace {

constexpr std::string_view kPressEnter = "`f13:Press `f10:<\xC4\xD9`f13: to continue:`f7:\x01";
constexpr std::string_view kTooLarge = "`f3:File size more than 8192 bytes... aborting message....";

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What one message's dialogue collects.
struct Draft {
  int board = 0;
  std::string areaName, areaType, areaKind;
  std::string sender, recipient, subject;
  std::string zone, net, node, point = "0";
  std::uint8_t attributes = 0x40;
  bool textPrepared = false;
};

bool IsEcho(const Draft& d) { return d.areaType == "EchoMail"; }
bool IsNet(const Draft& d) { return d.areaType == "NetMail"; }
bool IsLocal(const Draft& d) { return d.areaType == "Local"; }

// `n` line ends: the text goes on at column 1 that many rows lower (the
// window scrolls at its bottom).
void RowsLower(Door& door, int n) {
  for (int i = 0; i < n; ++i) WriteLine(door);
}

// The cursor's row cleared, the text on the row below.
void OnFreshRow(Door& door, std::string_view text) {
  Write(door, "\r");
  door.out->ClearToLineEnd();
  WriteLine(door);
  Write(door, text);
}

// Every end of the writer: an abandoned text must not become the next one.
void Abandon(MessageDesk& desk) {
  RemoveStaleMessageText(desk.door);
  desk.presets.reply = false;
}

void CheckWrite(pc::DosError error, CodeAddress where) {
  if (error != pc::dos::kOk) IoFailure(IoOperation::kWrite, error, where);
}

// Takes the lock byte; while another process holds it the caller may retry
// or give up with Q.
bool LockWithRetry(MessageDesk& desk) {
  Door& door = desk.door;
  while (!desk.base.LockMessageBase()) {
    door.out->SetForeground(3);
    Write(door, "Unable to lock the Message-Base.");
    WriteLine(door);
    Write(door, "Press any key to retry or [`f14:Q`f3:] to Quit.");
    const char key = UpperChar(static_cast<char>(InputKey(door)));
    WriteLine(door);
    if (key == 'Q') return false;
  }
  if (desk.base.RuntimeError() != pc::dos::kOk && !desk.base.IsOpen())
    IoFailure(IoOperation::kOther, desk.base.RuntimeError(), site::kMessageBaseWrite);
  return true;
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

// A prepared text over the limit is refused: the file is closed and the
// caller told why. True when the text may be copied to MSGTMP.
bool FitsPreparedText(Door& door, pc::Handle from) {
  pc::Files& files = door.pc.files;
  auto size = files.Size(from);
  if (!size.ok()) IoFailure(IoOperation::kRead, size.error, site::kExchangeFile);
  if (size.value <= kPreparedTextLimit) return true;
  files.Close(from);
  WriteLine(door);
  Write(door, kTooLarge);
  WriteLine(door);
  DoorWait(door, 1000);
  return false;
}

// Copies `from` (already open, `size` bytes) to MSGTMP in blocks of 8192
// bytes, calling `perBlock` after each.
void CopyToMsgTmp(Door& door, pc::Handle from, const std::function<void()>& perBlock) {
  pc::Files& files = door.pc.files;
  auto to = files.Create(kMsgTmpName);
  if (!to.ok()) IoFailure(IoOperation::kWrite, to.error, site::kExchangeFile);
  std::vector<std::uint8_t> block(kPreparedTextLimit);
  for (;;) {
    auto got = pc::ReadFull(files, from, block);
    if (!got.ok()) IoFailure(IoOperation::kRead, got.error, site::kExchangeFile);
    if (got.value == 0) break;
    auto put = files.Write(to.value, std::span<const std::uint8_t>(block.data(), got.value));
    if (!put.ok() || put.value != got.value)
      IoFailure(IoOperation::kWrite, put.ok() ? pc::dos::kDiskFull : put.error, site::kExchangeFile);
    if (perBlock) perBlock();
    if (got.value < block.size()) break;
  }
  files.Close(to.value);
}

bool IsDirectory(pc::Files& files, std::string_view path) {
  auto attributes = files.GetAttributes(path);
  return attributes.ok() && (attributes.value & pc::attr::kDirectory) != 0;
}

// Removes the upload directory's files and the directory itself, when this
// upload created it; in a directory that was there before only the upload
// file goes.
void CleanUploadDirectory(pc::Files& files, bool created) {
  const std::string dir = std::string(kUploadDirName) + "\\";
  files.Delete(dir + std::string(kUploadFileName));
  if (!created) return;
  auto left = files.Find(dir + "*.*", 0);
  if (left.ok())
    for (const pc::DirEntry& entry : left.value) files.Delete(dir + entry.name);
  files.RemoveDirectory(kUploadDirName);
}

// Step 17: a prepared text by Zmodem. True when the writer goes on.
bool UploadPreparedText(MessageDesk& desk, Draft& draft) {
  Door& door = desk.door;
  OutputDriver& out = *door.out;
  pc::Files& files = door.pc.files;
  DoorWait(door, 500);
  out.ClearScreen();
  out.SetForeground(15);
  Write(door, "Zmodem upload of Message.");
  RowsLower(door, 2);
  Write(door, "Press `f14:<\xC4\xD9`f15: to continue, or [`f14:CTRL-X`f15:] to abort:");
  if (InputKeyFrom(door, "\r\x18") == 0x18) return false;
  RowsLower(door, 2);
  Write(door, "Starting Zmodem on your side now....");
  RowsLower(door, 2);
  WriteLogLine(door.bbs, "KM: Upload message with Zmodem");

  auto home = files.CurrentDirectory();
  if (!home.ok()) IoFailure(IoOperation::kOther, home.error, site::kExchangeFile);
  bool created = false;
  if (!IsDirectory(files, kUploadDirName)) {
    created = files.MakeDirectory(kUploadDirName) == pc::dos::kOk;
    if (!created) {
      WriteLine(door);
      Write(door, "`f3:The upload directory cannot be created... aborting message....");
      WriteLine(door);
      DoorWait(door, 1000);
      return false;
    }
  }
  // A leftover upload file in a directory that was there before is not this
  // caller's text.
  files.Delete(std::string(kUploadDirName) + "\\" + std::string(kUploadFileName));
  if (files.ChangeDirectory(kUploadDirName) != pc::dos::kOk) {
    CleanUploadDirectory(files, created);
    IoFailure(IoOperation::kOther, pc::dos::kPathNotFound, site::kExchangeFile);
  }
  {
    // Should the call end inside the upload (a hang-up, the time limit, a
    // signal from the BBS), the door goes back to the node's directory,
    // where the drop file is written back, and removes what the upload left.
    const pc::OnUnwind backHome([&] {
      files.ChangeDirectory(home.value);
      CleanUploadDirectory(files, created);
    });
    if (desk.receiveUpload) desk.receiveUpload();
  }
  if (auto back = files.ChangeDirectory(home.value); back != pc::dos::kOk)
    IoFailure(IoOperation::kOther, back, site::kExchangeFile);

  const std::string received = std::string(kUploadDirName) + "\\" + std::string(kUploadFileName);
  auto opened = files.Open(received, pc::Access::kRead, pc::Share::kDenyWrite);
  if (opened.ok()) {
    if (!FitsPreparedText(door, opened.value)) {
      CleanUploadDirectory(files, created);
      return false;
    }
    CopyToMsgTmp(door, opened.value, {});
    files.Close(opened.value);
  }
  CleanUploadDirectory(files, created);
  draft.textPrepared = true;
  WriteLine(door);
  return true;
}

// Step 18: a text file at the local console. True when the writer goes on.
bool ImportTextFile(MessageDesk& desk, Draft& draft) {
  Door& door = desk.door;
  OutputDriver& out = *door.out;
  pc::Files& files = door.pc.files;
  RowsLower(door, 2);
  out.SetForeground(12);
  Write(door, "Full path+filename : ");
  const int row = out.CursorRow();
  std::string name;
  Field(door, name, 50, CharRange(32, 254));
  if (name.empty()) return false;
  out.MoveCursor(21, row);
  out.ClearToLineEnd();
  out.SetForeground(10);
  Write(door, UpperCase(name));
  RowsLower(door, 2);
  out.SetForeground(4);
  Write(door, "Importing file.");
  auto opened = files.Open(name, pc::Access::kRead, pc::Share::kDenyWrite);
  if (!opened.ok()) {
    WriteLine(door);
    Write(door, "`f7:File not found...");
    DoorWait(door, 2000);
    return false;
  }
  if (!FitsPreparedText(door, opened.value)) return false;
  CopyToMsgTmp(door, opened.value, [&door] { Write(door, "."); });
  files.Close(opened.value);
  draft.textPrepared = true;
  return true;
}

std::string Tagline(Door& door) {
  std::vector<std::string> lines;
  if (!door.bbs.config.taglineFile.empty()) {
    auto read = ReadTextLines(door.pc.files, door.bbs.doorDirectory + door.bbs.config.taglineFile);
    if (read.ok()) lines = std::move(read.value);
  }
  const auto slots = TaglineSlots(lines);
  std::random_device seed;
  std::uniform_int_distribution<int> pick(0, 50);
  return slots[static_cast<std::size_t>(pick(seed))];
}

std::uint16_t Number(std::string_view digits) { return static_cast<std::uint16_t>(FieldNumber(digits).value_or(0)); }

// Steps 23 to 27: the save, with the lock held. False when the caller gave
// up on the lock.
bool Save(MessageDesk& desk, Draft& draft, const std::vector<std::string>& lines) {
  Door& door = desk.door;
  MessageBase& base = desk.base;
  if (!LockWithRetry(desk)) return false;
  if (auto error = base.OpenMessageBase(door.bbs.host.msgBasePath); error != pc::dos::kOk)
    IoFailure(IoOperation::kOther, error, site::kMessageBaseWrite);
  CheckWrite(base.ReadMsgInfo(), site::kMessageBaseWrite);
  const std::uint16_t expected = static_cast<std::uint16_t>(base.MsgInfo().highNumber + 1);

  MsgHdrRecord header;
  std::uint16_t answeredNumber = 0;
  if (desk.presets.reply && desk.presets.answered != NoPosition) {
    auto answered = base.ReadHeader(desk.presets.answered);
    if (!answered.ok()) IoFailure(IoOperation::kRead, answered.error, site::kMessageBaseWrite);
    answered.value.nextReply = expected;
    CheckWrite(base.WriteHeader(desk.presets.answered, answered.value), site::kMessageBaseWrite);
    auto number = base.NumberAt(desk.presets.answered);
    if (!number.ok()) IoFailure(IoOperation::kRead, number.error, site::kMessageBaseWrite);
    answeredNumber = static_cast<std::uint16_t>(number.value);
  }
  header.attributes = draft.attributes;
  header.board = static_cast<std::uint8_t>(draft.board);
  header.fromName = draft.sender.substr(0, 35);
  header.toName = draft.recipient.substr(0, 35);
  header.subject = draft.subject.substr(0, 72);
  const std::string address = BoardAddress(desk, draft.board);
  if (IsNet(draft)) {
    header.netAttributes = net_attr::kCrash;
    header.destZone = static_cast<std::uint8_t>(Number(draft.zone) & 0xFF);
    header.destNet = Number(draft.net);
    header.destNode = Number(draft.node);
    const NetAddress& ours = door.bbs.host.addresses[desk.areas[draft.board].addressNumber % 10];
    header.origZone = static_cast<std::uint8_t>(ours.zone & 0xFF);
    header.origNet = ours.net;
    header.origNode = ours.node;
  }
  if (desk.presets.reply) header.prevReply = answeredNumber;

  std::string text;
  text += "\x01PID: Kelmar " + std::string(kWriterVersion) + "+\r";
  text += "\x01MSGID: " + address + " " + MsgIdSerial(door.pc.clock.Date(), door.pc.clock.Time()) + "\r";
  desk.presets.reply = false;
  if (draft.point != "0") text += "\x01TOPT " + draft.point + "\r";
  for (const std::string& line : lines) text += line + "\r";
  if (!door.bbs.config.taglineFile.empty()) text += "... " + Tagline(door) + "\r";
  text += "--- Kelmar " + std::string(kWriterVersion) + "+\r";
  if (IsEcho(draft))
    text += " * Origin: " + desk.areas[draft.board].originLine + " (" + address + ")\r";
  if (IsNet(draft)) door.exitInfo.netMailEntered = 1;
  if (IsEcho(draft)) door.exitInfo.echoMailEntered = 1;

  door.out->SetForeground(3);
  OnFreshRow(door, "Entered message...");
  CheckWrite(base.SaveNewMessage(header, text), site::kMessageBaseWrite);
  base.CloseMessageBase();
  // The text is in the base: its exchange file has done its work.
  door.pc.files.Delete(kMsgTmpName);

  WriteLogLine(door.bbs, "KM: Post message #" + std::to_string(header.number) + " in board #" +
                             std::to_string(draft.board) + " :" + draft.areaName);
  Write(door, "  Saving message #" + std::to_string(header.number) + " to disk...");
  DoorWait(door, 1000);
  desk.presets.recipient.clear();
  return true;
}

}  // namespace

void RemoveStaleMessageText(Door& door) { door.pc.files.Delete(kMsgTmpName); }

std::string BoardAddress(const MessageDesk& desk, int board) {
  return desk.addressText[desk.areas[board].addressNumber % desk.addressText.size()];
}

std::string MsgIdSerial(const pc::DosDate& date, const pc::DosTime& time) {
  // The date text MM-DD-YY is read into day, month and year in that order,
  // so the day holds the month and the month the day, and the year is two
  // digits: the packed date is what the serial has always been made of.
  const int day = date.month;
  const int month = date.day;
  const int year = date.year % 100;
  const std::uint32_t high = static_cast<std::uint32_t>((year - 1980) * 512 + month * 32 + day) & 0xFFFFu;
  const std::uint32_t low = static_cast<std::uint32_t>(time.hour * 2048 + time.minute * 32 + time.second / 2);
  const auto packed = static_cast<std::int32_t>((high << 16) | low);
  return std::to_string(packed).substr(0, 8);
}

std::array<std::string, 52> TaglineSlots(const std::vector<std::string>& lines) {
  std::array<std::string, 52> slots;
  slots.fill(std::string(kDefaultTagline));
  int slot = 0;
  for (const std::string& line : lines) {
    slots[static_cast<std::size_t>(slot)] = line;
    if (!line.empty() && line.front() == ';') continue;  // a comment: the next line takes its slot
    if (++slot > 50) slot = 49;
  }
  for (std::string& s : slots)
    if (!s.empty() && s.front() == ';') s = std::string(kDefaultTagline);
  return slots;
}

pc::Result<std::vector<std::string>> ReadTextLines(pc::Files& files, std::string_view path) {
  auto bytes = pc::ReadWholeFile(files, path);
  if (!bytes.ok()) return {{}, bytes.error};
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::uint8_t b : bytes.value) {
    if (b == 0x1A) break;
    if (b == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      line.clear();
      open = false;
      continue;
    }
    line.push_back(static_cast<char>(b));
    open = true;
    if (line.size() == 256 && line.back() != '\r') {
      lines.push_back(line.substr(0, 255));
      line.erase(0, 255);
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (open) lines.push_back(std::move(line));
  return {std::move(lines), pc::dos::kOk};
}

void WriteTextLines(Door& door, std::string_view path, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  CheckWrite(pc::WriteWholeFile(door.pc.files, path, AsBytes(bytes)), site::kExchangeFile);
}

void WriteMessage(MessageDesk& desk, bool offerUpload) {
  Door& door = desk.door;
  OutputDriver& out = *door.out;
  // A call that ends while the message is being written (a hang-up in the
  // editor, the time limit) abandons it as well: its text is not left in
  // the node's directory.
  const pc::OnUnwind abandonOnCallEnd([&door] { RemoveStaleMessageText(door); });
  Draft draft;
  draft.board = desk.currentArea;
  const CallerAccess access = AccessOf(door.exitInfo);

  // Entry: wait for other writers, check the caller's right to write.
  if (!LockWithRetry(desk)) return Abandon(desk);
  if (!MayWriteArea(desk.areas, draft.board, access)) {
    out.ClearScreen();
    Write(door, "You have no write access to this area !");
    RowsLower(door, 2);
    DoorWait(door, 1500);
    desk.base.CloseMessageBase();
    return Abandon(desk);
  }
  const std::int16_t highNumber = desk.base.MsgInfo().highNumber;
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
    return Abandon(desk);
  }

  // Heading and sender.
  SetNodeActivity(door.bbs, "Writing message using Kelmar " + std::string(kWriterVersion));
  out.MoveCursor(1, 1);
  if (desk.presets.reply)
    Write(door, "Reply to " + draft.areaType + " message in: " + draft.areaName + " ");
  else
    Write(door, "Posting " + draft.areaType + " message in: " + draft.areaName + "  ");
  const std::string address = BoardAddress(desk, draft.board);
  if (IsEcho(draft)) {
    Write(door, "(" + address + ")");
    draft.attributes = 0x60;
  } else if (IsLocal(draft)) {
    draft.attributes = draft.areaKind == "Private" ? 0x48 : 0x40;
  }
  out.MoveCursor(1, 3);
  draft.sender = (area.areaAttributes & 0x20) != 0 ? door.exitInfo.user.handle : door.exitInfo.user.name;
  Write(door, "`f12:From    : `f10:" + draft.sender);
  if (IsNet(draft)) Write(door, ",  " + address);

  // Recipient.
  out.MoveCursor(1, 4);
  Write(door, "`f12:To      : `f10:");
  if (desk.presets.toPreset) {
    draft.recipient = door.bbs.host.sysopName;
    Write(door, draft.recipient);
  } else if (desk.presets.reply) {
    draft.recipient = desk.presets.recipient;
    Write(door, draft.recipient);
    out.MoveCursor(out.CursorColumn() + 1, out.CursorRow());
  } else {
    draft.recipient.clear();
    out.SetForeground(15);
    out.SetBackground(1);
    const std::uint8_t code = EditField(door, draft.recipient, 30, CharRange(32, 126), CharsOf("\r"), ' ');
    Write(door, std::string(1, static_cast<char>(code)));
    out.MoveCursor(11, 4);
    out.SetBackground(0);
    out.ClearToLineEnd();
    out.SetForeground(10);
    out.MoveCursor(11, 4);
    Write(door, draft.recipient);
  }
  if (draft.recipient.empty()) return Abandon(desk);
  const std::string upper = UpperCase(draft.recipient);
  if (IsLocal(draft) && upper != "ALL") {
    auto found = FindUser(door.pc.files, door.bbs.host.msgBasePath, draft.recipient);
    if (!found.ok()) IoFailure(IoOperation::kRead, found.error, site::kUserIndexRead);
    if (found.value == -1) {
      RowsLower(door, 2);
      out.SetForeground(3);
      Write(door, "User not found in database...");
      RowsLower(door, 2);
      Write(door, kPressEnter);
      return Abandon(desk);
    }
  }
  if (upper == "SYSOP") {
    if (IsEcho(draft)) {
      out.SetForeground(3);
      out.MoveCursor(1, out.CursorRow() + 3);
      Write(door, "You may not post a message to Sysop in a EchoMail area !!!");
      RowsLower(door, 2);
      Write(door, kPressEnter);
      return Abandon(desk);
    }
    draft.recipient = door.bbs.host.sysopName;
    out.MoveCursor(11, 4);
    out.ClearToLineEnd();
    out.SetForeground(10);
    Write(door, draft.recipient);
  }

  // NetMail address.
  int row = 5;
  if (IsNet(draft)) {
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
      if (part.required && part.value->empty()) return Abandon(desk);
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
  }

  // Subject and private flag.
  out.MoveCursor(1, row);
  Write(door, "`f12:Subject : ");
  draft.subject = desk.presets.subject;
  Field(door, draft.subject, 65, CharRange(32, 126));
  if (draft.subject.empty()) return Abandon(desk);
  out.SetForeground(10);
  out.SetBackground(0);
  out.MoveCursor(11, row);
  out.ClearToLineEnd();
  Write(door, draft.subject);
  if (draft.areaKind == "Both") {
    RowsLower(door, 2);
    out.SetForeground(3);
    Write(door, "Private ? [Y/n] :");
    const bool isPrivate = AskYesNo(door, true);
    draft.attributes = static_cast<std::uint8_t>((IsEcho(draft) ? 0x60 : 0x40) | (isPrivate ? 0x08 : 0));
  }

  // A prepared text.
  if (offerUpload && !desk.presets.reply) {
    RowsLower(door, 2);
    out.SetForeground(3);
    if (!door.line.localMode) {
      Write(door, "Upload prepared message ? (Zmodem only) [y/N] :");
      if (AskYesNo(door, false) && !UploadPreparedText(desk, draft)) return Abandon(desk);
    } else {
      Write(door, "Import textfile ? [y/N] :");
      if (AskYesNo(door, false) && !ImportTextFile(desk, draft)) return Abandon(desk);
    }
  }

  // The text.
  if (IsNet(draft)) draft.attributes = 0x4C;
  out.SetForeground(4);
  RowsLower(door, 2);
  Write(door, "Just a moment.....");
  if (!draft.textPrepared) {
    WriteTextLines(door, kMsgInfName,
                   {draft.sender, draft.recipient, draft.subject, std::to_string(highNumber + 1),
                    draft.areaName, "YES"});
    const bool fullScreen = (door.exitInfo.user.attribute & kAttrFullScreenEditor) != 0;
    if (fullScreen && door.bbs.host.editorCommand.empty()) {
      WriteLine(door);
      out.SetForeground(3);
      WriteLine(door);
      Write(door, "No external editor defined!, using internal editor....");
      WriteLine(door);
      DoorWait(door, 1000);
      LineEditor(door);
    } else if (fullScreen) {
      RunExternalEditor(door);
    } else {
      LineEditor(door);
    }
  }
  auto lines = ReadTextLines(door.pc.files, kMsgTmpName);
  if (!lines.ok()) {
    WriteLogLine(door.bbs, "KM: Message aborted");
    out.SetForeground(3);
    OnFreshRow(door, "Message aborted.");
    DoorWait(door, 1000);
    return Abandon(desk);
  }
  if (!Save(desk, draft, lines.value)) return Abandon(desk);
}

}  // namespace kelmar
