/*
 * Loads one message from the base into a PrintedMessage and lays it out as complete text lines
 * before any output starts. One path sends those lines to the printer; the other writes them to a
 * newly created file, hands its name to the desk's download routine and deletes the file. Both
 * layouts share the same header and text blocks and differ in what surrounds them. A failed read
 * of the base goes to IoFailure, so neither path continues with half a message.
 */
#include "messages/print_message.h"

#include <random>
#include <span>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/output_driver.h"
#include "framework/records/runtime_error.h"
#include "pc/scoped_value.h"
#include "services/screens/line_input.h"
#include "services/host/log.h"
#include "services/host/printer_line.h"

namespace kelmar {

namespace {

const std::string kRule79(79, '\xC4');

// Opens the base only when it is closed and leaves it open on return. The header is read first
// because ReadText finds the text through it, while the number comes from the index at the same
// position.
PrintedMessage LoadMessage(MessageDesk& desk, int board, MessagePosition position) {
  MessageBase& base = desk.base;
  if (!base.IsOpen()) {
    if (auto error = base.OpenMessageBase(desk.door.bbs.host.msgBasePath); error != pc::dos::kOk)
      IoFailure(IoOperation::kRead, error, site::kMessageRead);
  }
  PrintedMessage m;
  auto header = base.ReadHeader(position);
  if (!header.ok()) IoFailure(IoOperation::kRead, header.error, site::kMessageRead);
  m.header = header.value;
  auto text = base.ReadText(m.header);
  if (!text.ok()) IoFailure(IoOperation::kRead, text.error, site::kMessageRead);
  m.text = std::move(text.value);
  auto number = base.NumberAt(position);
  if (!number.ok()) IoFailure(IoOperation::kRead, number.error, site::kMessageRead);
  m.number = number.value;
  m.boardName = desk.areas[board].areaName;
  m.boardAddress = BoardAddress(desk, board);
  return m;
}

void HeaderBlock(Door& door, const PrintedMessage& m, std::vector<std::string>& lines) {
  lines.push_back("Msg     : " + std::to_string(m.number));
  lines.push_back("Posted  : " + FormatDate(door, m.header.postDate, 0) + "   " + m.header.postTime);
  lines.push_back("From    : " + m.header.fromName);
  lines.push_back("To      : " + m.header.toName);
  lines.push_back("Subject : " + m.header.subject);
  lines.push_back(kRule79);
  lines.emplace_back();
}

// Wraps the text at 79 columns, the width of the rule. The callback returns false to ask for the
// next line, since true would stop the walk early.
void TextBlock(const PrintedMessage& m, bool withKludges, std::vector<std::string>& lines) {
  ForEachLine(m.text, 79, withKludges, [&](std::string_view line) {
    lines.emplace_back(line);
    return false;
  });
}

}  // namespace

std::vector<std::string> PrintoutLines(Door& door, const PrintedMessage& m) {
  std::vector<std::string> lines;
  // This empty line must stay first: PrintMessage sends it on its own to find out whether the
  // printer answers.
  lines.emplace_back();
  lines.push_back(kRule79);
  lines.push_back("Version : Kelmar " + std::string(kWriterVersion));
  lines.push_back("Area    : " + m.boardName + " (" + m.boardAddress + ")");
  HeaderBlock(door, m, lines);
  // The printout always includes the kludge lines, whereas the download leaves that choice to its
  // caller.
  TextBlock(m, true, lines);
  lines.emplace_back();
  lines.emplace_back();
  return lines;
}

std::vector<std::string> DownloadFileLines(Door& door, const PrintedMessage& m, std::string_view fileName,
                                           bool withKludges) {
  std::vector<std::string> lines;
  lines.push_back(door.bbs.host.systemName);
  lines.push_back("File " + std::string(fileName) + " created by Kelmar " + std::string(kWriterVersion) + "+");
  lines.push_back(kRule79);
  lines.push_back("Area    : " + m.boardName);
  HeaderBlock(door, m, lines);
  TextBlock(m, withKludges, lines);
  lines.emplace_back();
  lines.push_back(kRule79);
  lines.push_back("Kelmar v" + std::string(kWriterVersion));
  lines.push_back("A message door for RemoteAccess, on Linux");
  lines.emplace_back();
  return lines;
}

void PrintMessage(MessageDesk& desk, int board, MessagePosition position, bool messageShown) {
  if (!messageShown) return;
  Door& door = desk.door;
  // The whole page is built before the log entry, so a message that cannot be read is never logged
  // as printed.
  const std::vector<std::string> page = PrintoutLines(door, LoadMessage(desk, board, position));
  WriteLogLine(door.bbs, "KM: Printed message to printer");
  // The first empty line tests the printer.
  if (!PrintLine(door.pc.printer, page.front())) return;
  for (std::size_t i = 1; i < page.size(); ++i) {
    if (!PrintLine(door.pc.printer, page[i])) {
      WriteLogLine(door.bbs, "KM: Printer failed, message printed only in part");
      return;
    }
  }
}

void SendMessageAsFile(MessageDesk& desk, int board, MessagePosition position, bool messageShown,
                       bool showKludges) {
  if (!messageShown) return;
  Door& door = desk.door;
  OutputDriver& out = *door.out;
  if (door.line.localMode) {
    out.ClearScreen();
    out.SetForeground(3);
    Write(door, "No file transfer possible in local mode...");
    WriteLine(door);
    WriteLine(door);
    // The closing byte 1 makes the output driver wait for Enter, which keeps the notice on the
    // screen until then.
    Write(door, "`f13:Press `f10:<\xC4\xD9`f13: to continue:`f7:\x01");
    return;
  }
  WriteLine(door);
  out.SetForeground(15);
  Write(door, "Creating file for download progress...");
  // Loaded before the file is created, so a read error leaves no file behind.
  const PrintedMessage message = LoadMessage(desk, board, position);

  // The door directory is every node's: the name is taken only when no
  // file has it, so no node overwrites or deletes another's download.
  pc::Files& files = door.pc.files;
  std::random_device seed;
  const int start = std::uniform_int_distribution<int>(0, 9998)(seed);
  std::string name;
  // A negative handle means no file has been created yet, and the loop below runs until that
  // changes.
  pc::Handle handle = -1;
  // From a random number on, the next one while a file has it: every free
  // number below 9999 is tried once.
  for (int i = 0; handle < 0; ++i) {
    // The remainder wraps the search round: from 9997 the numbers tried are 9997, 9998, 0, 1 and
    // so on. CreateNew both tests for the name and takes it in one call.
    name = "KM_" + std::to_string((start + i) % 9999) + ".TXT";
    auto created = files.CreateNew(door.bbs.doorDirectory + name);
    if (created.ok()) {
      handle = created.value;
    } else if (created.error != pc::dos::kFileExists || i == 9998) {
      // Reached at once for an error other than an existing file, or on the 9999th try (i is 9998)
      // when every number is taken. Without that second limit the loop would never end.
      IoFailure(IoOperation::kWrite, created.error, site::kDownloadFile);
    }
  }
  std::string bytes;
  // The name has to be settled before the lines are built, because the file's second line quotes
  // it.
  for (const std::string& line : DownloadFileLines(door, message, name, showKludges)) bytes += line + "\r\n";
  auto put = files.Write(handle, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  // Closed before the result is checked, so that the handle is released on the failure path as
  // well.
  files.Close(handle);
  const std::string path = door.bbs.doorDirectory + name;
  if (!put.ok() || put.value != bytes.size()) {
    // The guard further down does not exist yet, so an incomplete file is removed here before the
    // failure is raised. A short write without an error code counts as a full disk.
    files.Delete(path);
    IoFailure(IoOperation::kWrite, put.ok() ? pc::dos::kDiskFull : put.error, site::kDownloadFile);
  }
  {
    // However the call ends during the transfer (a hang-up, a signal from
    // the BBS, the time limit), the message does not stay behind in the
    // door directory, which every node shares.
    const pc::OnUnwind removeOnCallEnd([&files, &path] { files.Delete(path); });
    if (desk.downloadFile) desk.downloadFile(name);
  }
  // The guard acts only when the call ends during the transfer; after a normal return the file is
  // still there and goes here.
  if (auto error = files.Delete(path); error != pc::dos::kOk)
    IoFailure(IoOperation::kOther, error, site::kDownloadFile);
}

}  // namespace kelmar
