#include "messages/prepared_text.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/records/runtime_error.h"
#include "messages/compose.h"
#include "messages/exchange_files.h"
#include "messages/writer_rows.h"
#include "pc/scoped_value.h"
#include "services/host/log.h"
#include "services/host/text_rules.h"
#include "services/screens/line_input.h"

namespace kelmar {

namespace {

constexpr std::string_view kTooLarge = "`f3:File size more than 8192 bytes... aborting message....";

std::string UploadPath() { return std::string(kUploadDirName) + "\\" + std::string(kUploadFileName); }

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

// Copies `from` (already open) to MSGTMP in blocks of 8192 bytes, calling
// `perBlock` after each.
void CopyToMsgTmp(pc::Files& files, pc::Handle from, const std::function<void()>& perBlock) {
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
  files.Delete(UploadPath());
  if (!created) return;
  auto left = files.Find(dir + "*.*", 0);
  if (left.ok())
    for (const pc::DirEntry& entry : left.value) files.Delete(dir + entry.name);
  files.RemoveDirectory(kUploadDirName);
}

// The caller's go-ahead for the upload; false: Ctrl-X.
bool StartUpload(Door& door) {
  OutputDriver& out = *door.out;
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
  return true;
}

// Makes the upload directory (when it is not there) and enters it. False
// when it cannot be made; `created` tells whether this upload made it.
bool EnterUploadDirectory(Door& door, bool& created) {
  pc::Files& files = door.pc.files;
  created = false;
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
  files.Delete(UploadPath());
  if (files.ChangeDirectory(kUploadDirName) != pc::dos::kOk) {
    CleanUploadDirectory(files, created);
    IoFailure(IoOperation::kOther, pc::dos::kPathNotFound, site::kExchangeFile);
  }
  return true;
}

}  // namespace

bool UploadPreparedText(MessageDesk& desk, Draft& draft) {
  Door& door = desk.door;
  pc::Files& files = door.pc.files;
  if (!StartUpload(door)) return false;
  auto home = files.CurrentDirectory();
  if (!home.ok()) IoFailure(IoOperation::kOther, home.error, site::kExchangeFile);
  bool created = false;
  if (!EnterUploadDirectory(door, created)) return false;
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

  auto opened = files.Open(UploadPath(), pc::Access::kRead, pc::Share::kDenyWrite);
  if (opened.ok()) {
    if (!FitsPreparedText(door, opened.value)) {
      CleanUploadDirectory(files, created);
      return false;
    }
    CopyToMsgTmp(files, opened.value, {});
    files.Close(opened.value);
  }
  CleanUploadDirectory(files, created);
  draft.textPrepared = true;
  WriteLine(door);
  return true;
}

bool ImportTextFile(MessageDesk& desk, Draft& draft) {
  Door& door = desk.door;
  OutputDriver& out = *door.out;
  pc::Files& files = door.pc.files;
  RowsLower(door, 2);
  out.SetForeground(12);
  Write(door, "Full path+filename : ");
  const int row = out.CursorRow();
  std::string name;
  out.SetBackground(1);
  out.SetForeground(15);
  EditField(door, name, 50, CharRange(32, 254), CharsOf("\r"), ' ');
  out.SetBackground(0);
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
  CopyToMsgTmp(files, opened.value, [&door] { Write(door, "."); });
  files.Close(opened.value);
  draft.textPrepared = true;
  return true;
}

}  // namespace kelmar
