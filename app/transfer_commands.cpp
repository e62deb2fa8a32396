#include "app/transfer_commands.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "framework/core/door.h"
#include "framework/core/exit_chain.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/core/status_line.h"
#include "messages/writer.h"
#include "pc/crash_save.h"
#include "pc/scoped_value.h"
#include "services/host/log.h"
#include "services/host/text_rules.h"

namespace kelmar {

namespace {

constexpr char kEnterKey[] = "<\xC4\xD9";  // "<─┘"

// The speeds FOSSIL function 00h can set (the rest fall back to code 000).
bool HasSpeedCode(std::uint32_t speed) {
  switch (speed) {
    case 300: case 600: case 1200: case 2400: case 4800: case 9600: case 19200: case 38400:
      return true;
    default:
      return false;
  }
}

void ContinuePrompt(OutputDriver& out) {
  out.Write(std::string("`f13:Press `f10:") + kEnterKey + "`f13: to continue:");
  out.Write("\x01");
}

// Keys until Enter (true) or Ctrl-X (false).
// The protocol line under the files to be sent, then Enter or Ctrl-X.
bool ConfirmDownload(Door& door) {
  OutputDriver& out = *door.out;
  out.Write("`f3:Protocol : `f11:Zmodem");
  out.WriteLine();
  out.WriteLine();
  door.out->SetForeground(15);
  door.out->Write(std::string("Press `f14:") + kEnterKey +
                  "`f15: for download or [`f14:CTRL-X`f15:] to abort.");
  return InputKeyFrom(door, "\r\x18") == '\r';
}

// The engine draws its window in the video memory's text attribute: that
// becomes the colour the door set for the transfer.
void TakeTransferColour(pc::VideoMemory& video, const OutputDriver& out) {
  video.SetTextAttr(out.CurrentColour());
}

// No key check runs while the engine works, so the framework's first time
// sample after a transfer covers all of it. The caller was busy receiving or
// sending, not idle: that sample is taken with the idle count off, and the
// transfer's time counts only against the caller's time limit.
void CatchUpAfterTransfer(Door& door) {
  const bool idleTimerOn = door.input.idleTimerOn;
  door.input.idleTimerOn = false;
  WatchTimeAndCarrier(door);
  door.input.idleTimerOn = idleTimerOn;
}

// A call can end inside a transfer (the line lost, the time up, a signal):
// the door then unwinds past the transfer's own ending, and the drop file
// would carry the status line's "off" page for the sysop's next door. This
// puts back the page the sysop had, and the caller's output, when the
// transfer is left that way; a transfer that ends in order shows page 1
// (and dismisses it).
auto TransferScreenGuard(Door& door) {
  return pc::OnUnwind([&door, page = door.exitInfo.statusLinePage] {
    door.exitInfo.statusLinePage = page;
    door.statusLine.hold = false;
    door.line.remoteSuspended = false;
  });
}

void BeginTransferScreen(Door& door) {
  SetNodeActivity(door.bbs, "Downloading [Zmodem] from Kelmar");
  door.out->SetForeground(10);
  door.statusLine.hold = true;
  door.line.remoteSuspended = true;
  ShowStatusPage(door, 10);
  door.out->SetForeground(14);
  door.out->SetBackground(4);
}

// The upload runs in a directory of its own (the writer's): a crash during
// it removes the upload. When the directory holds nothing now, all that is
// in it at the crash is this transfer's, and it goes with the directory;
// otherwise only the upload file goes.
void RecordUploadForCrash(pc::Files& files, pc::CrashSave& crash) {
  const auto directory = files.NativePath(".");
  const auto upload = files.NativePath(std::string(kUploadFileName));
  if (upload.ok()) crash.SetLeftover(pc::CrashSave::Leftover::kUploadFile, upload.value);
  // Only the writer's upload directory, never the node's own.
  if (!directory.ok() || !UpperCase(directory.value).ends_with("/" + std::string(kUploadDirName))) return;
  const auto present = files.Find("*.*", pc::attr::kAll);
  bool empty = true;
  if (present.ok())
    for (const pc::DirEntry& entry : present.value)
      if (entry.name != "." && entry.name != "..") empty = false;
  if (empty) crash.SetLeftover(pc::CrashSave::Leftover::kUploadDirectory, directory.value);
}

void EndTransferScreen(Door& door) {
  door.out->SetForeground(3);
  door.out->SetBackground(0);
  door.line.remoteSuspended = false;
  ShowStatusPage(door, 1);
  door.statusLine.hold = false;
  CatchUpAfterTransfer(door);
  FlushInput(door);
  door.out->WriteLine();
  DoorWait(door, 250);
  door.out->WriteLine();
}

}  // namespace

// The window goes straight into video memory, not through the output
// driver: the driver's key check after each piece would take the sysop's
// keys (Esc among them) before the engine sees them and run sysop key
// procedures inside the protocol, and the caller's link never sees the
// window whatever the door's output flags say.
DoorTransfers::DoorTransfers(Door& door)
    : door_(door), screen_(door.pc.video), engine_(door.pc, screen_) {}

void DoorTransfers::RegisterExit() {
  door_.exitChain.Register("zmodem", [this](Door&) { engine_.ReleaseTransferList(); });
}

std::uint8_t LineParameterByte(std::uint32_t speed, char parity, int stopBits, int dataBits) {
  std::uint8_t code = 0;
  switch (speed) {
    case 100: code = 0; break;
    case 150: code = 1; break;
    case 300: code = 2; break;
    case 600: code = 3; break;
    case 1200: code = 4; break;
    case 2400: code = 5; break;
    case 4800: code = 6; break;
    case 9600: code = 7; break;
    // FOSSIL revision 5 gave the two lowest codes to the faster speeds:
    // 000 is 19200 (also "any other speed" below) and 001 is 38400.
    case 38400: code = 1; break;
    default: code = 0; break;
  }
  std::uint8_t p = 0;
  if (parity == 'O' || parity == 'o') p = 1;
  if (parity == 'E' || parity == 'e') p = 3;
  std::uint8_t stop = stopBits == 2 ? 1 : 0;
  std::uint8_t data = dataBits >= 5 && dataBits <= 8 ? static_cast<std::uint8_t>(dataBits - 5) : 3;
  return static_cast<std::uint8_t>(code << 5 | p << 3 | stop << 2 | data);
}

void PrepareTransferLink(DoorTransfers& transfers) {
  Door& door = transfers.door();
  zmodem::Settings& settings = transfers.engine().settings();
  settings.transferPort = door.bbs.modem.comPort;
  settings.transferSpeed = door.exitInfo.baudRate;
  // No key check runs inside the engine, so the caller's time limit goes
  // with it: the minutes left, less what of the current minute has passed.
  // (Before the framework started no time is kept, and none is set.)
  settings.stopAtMs.reset();
  if (door.phase.frameworkStarted) {
    const std::uint64_t limitMs = door.exitInfo.timeLimit * 60000ull;
    const std::uint64_t spentMs =
        std::min<std::uint64_t>(door.input.minuteTicks * 60000ull / kTicksPerMinute, limitMs);
    settings.stopAtMs = door.pc.clock.MonotonicMs() + (limitMs - spentMs);
  }
  if (settings.transferPort == 0) return;  // the engine reports "No serial port"
  pc::Fossil& fossil = door.pc.fossil;
  const auto port = static_cast<std::uint16_t>(settings.transferPort - 1);
  // What the caller typed before the transfer is the caller's, not the
  // door's: it is shown locally as plain characters (control codes left out,
  // markup off, so nothing in it can act as a macro, a pause or a hang-up),
  // then dropped, so the protocol starts on a clean line. Only what already
  // waits is read, at most kTypedAheadLimit bytes; a flood beyond that is
  // discarded at once rather than read for ever.
  std::string typed;
  for (std::size_t read = 0;
       read < kTypedAheadLimit && (fossil.Status(port) & pc::fossil_status::kRxReady); ++read) {
    const std::uint8_t c = fossil.ReceiveWait(port);
    if (c >= 32 && c != 127) typed += static_cast<char>(c);
  }
  if (fossil.Status(port) & pc::fossil_status::kRxReady) fossil.PurgeInput(port);
  if (!typed.empty()) {
    const bool suspended = door.line.remoteSuspended, markup = door.emulation.markupEnabled;
    door.line.remoteSuspended = true;
    door.emulation.markupEnabled = false;
    door.out->Write(typed);
    door.emulation.markupEnabled = markup;
    door.line.remoteSuspended = suspended;
  }
  // A speed the byte cannot express (14400, 57600, ...) is a modem's connect
  // rate above a port locked at a higher rate: the port keeps its speed
  // rather than being set to the 19200 of code 000.
  if (settings.transferSpeed != 0 && HasSpeedCode(settings.transferSpeed))
    fossil.SetLineParameters(port, LineParameterByte(settings.transferSpeed, 'N', 1, 8));
  if (fossil.Initialize(port) != pc::kFossilSignature) {
    door.out->WriteLine();
    door.out->Write("\x04 Fossil driver is not loaded.");
    door.out->WriteLine();
    Halt(door, 1);
  }
}

namespace {

// Sends `paths` as one batch in the transfer window, logs `logLine` and
// shows `doneText` under the download screen when every file went; when
// some did not (cancelled, timed out, the line lost), the log and the screen
// say how many did.
void SendFiles(DoorTransfers& transfers, std::initializer_list<std::string> paths,
               const std::string& logLine, std::string_view doneText) {
  Door& door = transfers.door();
  OutputDriver& out = *door.out;
  auto guard = TransferScreenGuard(door);
  BeginTransferScreen(door);
  PrepareTransferLink(transfers);
  zmodem::Engine& engine = transfers.engine();
  int count = 0;
  for (const std::string& path : paths) engine.transferList()[count++].name = path;
  TakeTransferColour(door.pc.video, *door.out);
  engine.SendBatch(count);

  // Logged before the end of the transfer screen, whose key check ends the
  // call when a hang-up or a signal cut the transfer: the log then says how
  // far it came before "Carrier lost.".
  int sent = 0;
  for (int i = 0; i < count; ++i)
    if (engine.transferList()[i].status == zmodem::send_status::kDone) ++sent;
  const std::string outcome = std::to_string(sent) + " of " + std::to_string(count);
  if (sent == count) {
    WriteLogLine(door.bbs, logLine);
  } else {
    WriteLogLine(door.bbs, logLine + " not completed, " + outcome + " sent");
  }
  EndTransferScreen(door);
  guard.Dismiss();

  out.WriteLine();
  if (sent == count) {
    out.Write(doneText);
  } else if (sent == 0) {
    out.Write("`f12:Download failed.");
  } else {
    out.Write("`f12:Sent " + outcome + " files.");
  }
  out.WriteLine();
  out.WriteLine();
  ContinuePrompt(*door.out);
}

}  // namespace

void DownloadNote(DoorTransfers& transfers, std::string_view noteName) {
  Door& door = transfers.door();
  OutputDriver& out = *door.out;
  const std::string base = JoinDirectory(door.bbs.host.textPath) + std::string(noteName);
  out.ClearScreen();
  auto note = door.pc.files.Open(base + ".ANS", pc::Access::kRead, pc::Share::kDenyWrite);
  if (!note.ok()) {
    out.Write("`f3:You have to write first a note before you can download any.");
    out.WriteLine();
    out.WriteLine();
    ContinuePrompt(*door.out);
    return;
  }
  door.pc.files.Close(note.value);
  if (door.line.localMode) {
    out.Write("`f3:Sorry, no file transfer possible in 'local'-mode !!!");
    out.WriteLine();
    out.WriteLine();
    ContinuePrompt(*door.out);
    return;
  }
  out.ClearScreen();
  out.Write("`f2:Download");
  out.WriteLine();
  out.WriteLine();
  out.Write("`f3:Files(s) : `f11:" + std::string(noteName) + ".ASC");
  out.WriteLine();
  out.Write("`f3:         : `f11:" + std::string(noteName) + ".ANS");
  out.WriteLine();
  out.WriteLine();
  if (!ConfirmDownload(door)) return;

  SendFiles(transfers, {base + ".ASC", base + ".ANS"},
            "KM: Download [Zmodem] " + std::string(noteName) + ".ASC/ANS", "`f12:Send 2 files.");
}

void DownloadFile(DoorTransfers& transfers, std::string_view fileName) {
  Door& door = transfers.door();
  OutputDriver& out = *door.out;
  out.ClearScreen();
  out.Write("`f2:Download");
  out.WriteLine();
  out.WriteLine();
  out.Write("`f3:File     : `f11:" + std::string(fileName));
  out.WriteLine();
  out.WriteLine();
  // The download file is the door's: a call that ends meanwhile (or a
  // crash) removes it as the end of the download does.
  const std::string path = door.bbs.doorDirectory + std::string(fileName);
  pc::CrashSave& crash = door.pc.events.Crash();
  if (const auto native = door.pc.files.NativePath(path); native.ok())
    crash.SetLeftover(pc::CrashSave::Leftover::kDownloadFile, native.value);
  const pc::OnUnwind removeFile([&door, &path] { door.pc.files.Delete(path); });
  struct Forget {
    pc::CrashSave& crash;
    ~Forget() { crash.ClearLeftover(pc::CrashSave::Leftover::kDownloadFile); }
  } forget{crash};
  if (!ConfirmDownload(door)) return;

  SendFiles(transfers, {path}, "KM: Download [Zmodem] " + std::string(fileName), "`f12:Send 1 file.");
}

void ReceiveUpload(DoorTransfers& transfers) {
  Door& door = transfers.door();
  zmodem::Engine& engine = transfers.engine();
  pc::Files& files = door.pc.files;
  auto guard = TransferScreenGuard(door);
  door.line.remoteSuspended = true;
  ShowStatusPage(door, 10);
  door.statusLine.hold = true;
  door.out->SetForeground(11);
  door.out->SetBackground(1);

  // Every entry is emptied, not only the first: what is left afterwards
  // names only files of this transfer (the cleanup below removes by name).
  zmodem::TransferList& list = engine.transferList();
  for (auto& each : list) each = zmodem::TransferEntry{};
  PrepareTransferLink(transfers);
  engine.settings().receiveDirectory.clear();  // the current directory
  // "KM.TMP" is the name the door gives an upload: one there now is an
  // earlier upload of the door's, and it goes first, so that after a failed
  // upload no old file can pass for the new one.
  files.Delete(kUploadFileName);
  RecordUploadForCrash(door.pc.files, door.pc.events.Crash());
  struct Forget {
    pc::CrashSave& crash;
    ~Forget() {
      crash.ClearLeftover(pc::CrashSave::Leftover::kUploadFile);
      crash.ClearLeftover(pc::CrashSave::Leftover::kUploadDirectory);
    }
  } forget{door.pc.events.Crash()};
  TakeTransferColour(door.pc.video, *door.out);
  engine.ReceiveBatch(kUploadLimit);

  CatchUpAfterTransfer(door);
  FlushInput(door);
  door.out->SetForeground(7);
  door.out->SetBackground(0);

  // The upload is the batch's first file; the others the receiver made in
  // this transfer are removed. (What it skipped or refused it did not
  // make, and a file that did not arrive whole it has removed itself.)
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (list[i].status == zmodem::receive_status::kReceived && !list[i].name.empty())
      files.Delete(list[i].name);
  }
  const zmodem::TransferEntry& entry = list[0];
  if (!entry.name.empty() && entry.status == zmodem::receive_status::kReceived &&
      UpperCase(entry.name) != kUploadFileName) {
    // Renamed in one step; a file that cannot take the name is not left
    // under the caller's.
    if (files.RenameOver(entry.name, kUploadFileName) != pc::dos::kOk) files.Delete(entry.name);
  }
  door.statusLine.hold = false;
  ShowStatusPage(door, 1, PageShow::kRedraw);
  door.line.remoteSuspended = false;
}

}  // namespace kelmar
