#include "framework/core/startup.h"

#include <csignal>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "config/door_config_file.h"
#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/exit_chain.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/core/remote_link.h"
#include "framework/records/runtime_error.h"
#include "framework/core/status_line.h"
#include "pc/crash_save.h"
#include "pc/files.h"
#include "pc/keyboard.h"
#include "pc/scoped_value.h"
#include "services/host/host_config.h"
#include "services/host/language.h"
#include "services/host/log.h"
#include "services/host/text_rules.h"

namespace kelmar {

namespace {

std::string EnvValue(pc::Environment& environment, std::string_view name) {
  return environment.Get(name).value_or("");
}

// KELMAR_CALLER_CHARSET: "cp437" (or unset) keeps the PC's bytes, "utf-8"
// (or "utf8") sends and reads UTF-8; case does not matter. Any other value
// falls back to cp437 with a line in the log, and nothing on the screen.
void ReadCallerCharset(Door& door) {
  const std::string value = UpperCase(Trim(EnvValue(door.pc.environment, "KELMAR_CALLER_CHARSET")));
  if (value == "UTF-8" || value == "UTF8") {
    door.emulation.callerCharset = CallerCharset::kUtf8;
    return;
  }
  door.emulation.callerCharset = CallerCharset::kCp437;
  if (!value.empty() && value != "CP437")
    WriteLogLine(door.bbs, "Unknown KELMAR_CALLER_CHARSET, using cp437.");
}

// KELMAR_CALLER_DEL: what the caller's DEL (0x7F) is, "backspace" or
// "delete"; case does not matter. Unset, it follows the character set:
// Backspace for utf-8 (every UTF-8 terminal sends DEL for that key), Delete
// for cp437 (as BBS terminals send it). Any other value keeps that default,
// with a line in the log. Read after the character set, which it names.
void ReadCallerDel(Door& door) {
  const std::string value = UpperCase(Trim(EnvValue(door.pc.environment, "KELMAR_CALLER_DEL")));
  RemoteKeyDecoder& decoder = door.input.remoteDecoder;
  if (value == "BACKSPACE") {
    decoder.SetDel(CallerDel::kBackspace);
  } else if (value == "DELETE") {
    decoder.SetDel(CallerDel::kDelete);
  } else {
    decoder.SetDel(CallerDel::kByCharset);
    if (!value.empty())
      WriteLogLine(door.bbs, door.emulation.callerCharset == CallerCharset::kUtf8
                                 ? "Unknown KELMAR_CALLER_DEL, using backspace."
                                 : "Unknown KELMAR_CALLER_DEL, using delete.");
  }
}

bool FileExists(pc::Files& files, const std::string& path) {
  return files.Find(path, pc::attr::kAll).ok();
}

// What the fatal-signal path saves by itself (pc/crash_save.h), prepared
// here so that it needs neither the allocator nor a lock: the drop file's
// image, the log line with the crashing signal's run-time error, the node
// activity file. The image is kept current at every key check.

// The drop file's time of the write, "HH:MM", stamped at the crash.
constexpr std::size_t kTimeOfWriteOffset = 1307;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::string_view SignalName(int signalNumber) {
  switch (signalNumber) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "a fatal signal";
  }
}

bool DropFileWanted(const ExitInfoRecord& exitInfo, const CallPhase& phase) {
  return !exitInfo.user.name.empty() && phase.exitInfoLoaded;
}

void PrepareCrashDropFile(Door& door) {
  pc::CrashSave& crash = door.pc.events.Crash();
  crash.ClearDropFile();
  if (!DropFileWanted(door.exitInfo, door.phase)) return;
  const auto native = door.pc.files.NativePath(ExitInfoDirectory(door.bbs) + "ExitInfo.BBS");
  if (!native.ok()) return;
  crash.SetDropFile(native.value, EncodeExitInfo(door.exitInfo), kTimeOfWriteOffset);
}

// The log line as WriteLogLine would write it on `date`, cut around its
// time: what comes before "HH:MM:SS" and what after (with the line end).
std::pair<std::string, std::string> LogLineAround(Bbs& bbs, const pc::DosDate& date, std::string_view text) {
  std::string month;
  if (date.month >= 1 && date.month <= 12) month = GetText(bbs, static_cast<std::uint16_t>(383 + date.month));
  const bool shortForm = bbs.host.shortLogLines != 0;
  const std::string early = FormatLogLine(shortForm, date, pc::DosTime{0, 0, 0, 0}, bbs.nodeNumber, month, text);
  const std::string late = FormatLogLine(shortForm, date, pc::DosTime{23, 59, 59, 0}, bbs.nodeNumber, month, text);
  std::size_t at = 0;
  while (at < early.size() && at < late.size() && early[at] == late[at]) ++at;
  if (at + 8 > early.size()) return {early, "\r\n"};
  return {early.substr(0, at), early.substr(at + 8) + "\r\n"};
}

void PrepareCrashLog(Door& door) {
  pc::CrashSave& crash = door.pc.events.Crash();
  crash.ClearLog();
  const auto native = door.pc.files.NativePath(LogFileName(door.bbs.host.logFileName, door.bbs.nodeNumber));
  if (!native.ok()) return;
  const pc::DosDate today = door.pc.clock.Date();
  const pc::DosDate tomorrow = pc::DayAfter(today);
  for (int signalNumber : kFatalSignals) {
    const std::string text =
        RuntimeErrorLogText(RuntimeErrorInfo{SignalErrorNumber(signalNumber), site::kFatalSignal});
    // The run-time error line, and a line that names the signal.
    const std::string named = "Ended by signal " + std::string(SignalName(signalNumber));
    crash.SetLogText(signalNumber, LogLineAround(door.bbs, today, text).second,
                     LogLineAround(door.bbs, today, named).second);
  }
  const std::string_view any = "";
  crash.SetLogFile(native.value, today, LogLineAround(door.bbs, today, any).first,
                   LogLineAround(door.bbs, tomorrow, any).first);
}

void PrepareCrashNodeFile(Door& door) {
  pc::CrashSave& crash = door.pc.events.Crash();
  crash.ClearNodeFile();
  const auto native = door.pc.files.NativePath(NodeActivityPath(door.bbs));
  if (native.ok()) crash.SetNodeFile(native.value);
}

bool SameDate(const pc::DosDate& a, const pc::DosDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// A refusal's line in the log, when there is a log to open: the text the
// screen showed first (without its mark), then `detail` (the file, the reason).
void LogRefusal(Door& door, std::string_view shown, std::string_view detail = {}) {
  if (door.bbs.host.logFileName.empty()) return;
  if (shown.starts_with("\xFE ")) shown.remove_prefix(2);
  std::string line = "KM: " + std::string(shown);
  if (!detail.empty()) line += " " + std::string(detail);
  WriteLogLine(door.bbs, line);
}

// A refusal at start-up: its lines on the screen, three bells when `bells`,
// the log line, and the end of the door with exit code 0.
[[noreturn]] void Refuse(Door& door, std::initializer_list<std::string_view> lines, bool bells,
                         std::string_view detail = {}) {
  for (std::string_view line : lines) {
    WriteLine(door, line);
    door.phase.refusal.emplace_back(line);
  }
  if (bells) ThreeBells(door);
  LogRefusal(door, *lines.begin(), detail);
  Halt(door, 0);
}

// `path` in full, with the current directory when it names none.
std::string NamedInFull(pc::Files& files, const std::string& path) {
  if (path.find_first_of("\\:/") != std::string::npos) return path;
  const auto current = files.CurrentDirectory();
  return current.ok() ? JoinDirectory(current.value) + path : path;
}

// The door's own directory (KELMAR.CFG, its display files, its log under
// another BBS): the one KELMAR_DOOR_DIR names, else the program's own. A
// Linux program's directory counts only when KELMAR.CFG is there: an
// installed program's (/usr/bin) holds none and must not receive the door's
// files, and then there is none (empty). A program named by a DOS path sits
// where the sysop's drive map put it, as a DOS door does.
std::string FindDoorDirectory(pc::Environment& environment, pc::Files& files) {
  if (const std::string named = EnvValue(environment, "KELMAR_DOOR_DIR"); !named.empty())
    return JoinDirectory(named, DirectoryEnd::kDosOrSlash);
  const std::string own = DoorDirectoryOf(environment.ProgramPath());
  if (!own.starts_with("/") || FileExists(files, own + kDoorConfigFileName)) return own;
  return {};
}

// The wait for a call on a link that answers calls ended early: a signal
// from the BBS ends the door in order; the sysop's ALT-Q or Escape ends it
// too, and other local keys are dropped.
void EndWaitForCallOnRequest(Door& door) {
  TakeBbsSignals(door);
  pc::Keyboard& keyboard = door.pc.keyboard;
  while (keyboard.KeyPressed()) {
    const std::optional<std::uint8_t> key = keyboard.ReadKey();
    const bool altQ = key == 0 && keyboard.ReadKey() == pc::scan::kAltQ;
    if (altQ || key == 27) {
      WriteLogLine(door.bbs, "KM: The sysop ended the wait for a caller.");
      Halt(door, 0);
    }
  }
}

// Opens the caller's link. A link that answers calls says on the local
// screen where it waits (the driver says it on standard error), and waits;
// the line goes again when the wait ends without a call.
bool OpenCallerLink(Door& door) {
  const std::uint16_t port = door.line.fossilPort;
  const std::string where = door.pc.fossil.Listen(port);
  if (where.empty()) return door.link->OpenLink();
  pc::VideoMemory& video = door.pc.video;
  const int row = video.CursorRow();
  LocalWriteLine(door, "Waiting for a caller on " + where);
  const auto takeDown = [&video, row] {
    for (int column = 1; column <= pc::kColumns; ++column) video.At(column, row) = pc::Cell{};
  };
  pc::OnUnwind ended(takeDown);
  while (!door.link->OpenLink()) {
    if (door.pc.fossil.Listen(port).empty()) {  // it stopped listening: the link failed
      takeDown();
      return false;
    }
    EndWaitForCallOnRequest(door);
  }
  ended.Dismiss();
  return true;
}

// The caller's link does not open: "Unable to initialize fossil driver!!" as always, then why (naming the
// setting, when the driver says), on the local screen and in the log.
[[noreturn]] void RefuseLink(Door& door) {
  const std::string why = door.pc.fossil.LastError(door.line.fossilPort);
  door.line.fossilPort = kNoFossilPort;
  constexpr std::string_view kText = "Unable to initialize fossil driver!!";
  WriteLine(door, kText);
  ThreeBells(door);
  door.phase.refusal.emplace_back(kText);
  if (why.empty()) {
    LogRefusal(door, kText);
  } else {
    LocalWriteLine(door, why);
    door.phase.refusal.push_back(why);
    LogRefusal(door, why);
  }
  Halt(door, 0);
}

}  // namespace

std::string DoorDirectoryOf(const std::string& programPath) {
  // A Linux program path separates with "/", a DOS one with "\".
  std::string directory = programPath;
  while (!directory.empty() && directory.back() != '\\' && directory.back() != '/')
    directory.pop_back();
  return directory;
}

std::string ExitInfoDirectory(const Bbs& bbs) {
  return bbs.host.multiNode ? std::string() : bbs.raDirectory;
}

void InstallFramework(Door& door) {
  door.exitChain.Register("framework", FrameworkExitHandler);
  door.hooks.Clear();
  door.hooks.hooksEnabled = true;
  door.input.idleTimerOn = true;
  InstallDefaultSysopKeys(door.hooks);
  door.input.clockStopped = false;
}

void RefreshCrashSave(Door& door) {
  door.phase.crashSaveTick = door.pc.clock.Ticks();
  pc::CrashSave& crash = door.pc.events.Crash();
  if (!door.phase.crashImageHeld) {
    if (DropFileWanted(door.exitInfo, door.phase) != crash.HasDropFile()) {
      PrepareCrashDropFile(door);
    } else if (crash.HasDropFile()) {
      crash.UpdateDropImage(EncodeExitInfo(door.exitInfo));
    }
  }
  if (crash.HasLog() && !SameDate(door.pc.clock.Date(), crash.LogDay())) PrepareCrashLog(door);
}

void KeepCrashSaveCurrent(Door& door) {
  // Encoding the record is the key check's dearest step: once a tick is
  // enough for what changes by itself (the caller's settings); what the door
  // changes on its own is refreshed at once (RefreshCrashSave).
  if (door.pc.clock.Ticks() == door.phase.crashSaveTick) return;
  RefreshCrashSave(door);
}

void DetectHost(Door& door) {
  const std::string ra = EnvValue(door.pc.environment, "RA");
  if (FileExists(door.pc.files, "Config.RA") ||
      (!ra.empty() && FileExists(door.pc.files, JoinDirectory(ra) + "Config.RA"))) {
    door.bbs.hostKind = HostKind::kRemoteAccess;
    return;
  }
  if (!EnvValue(door.pc.environment, "DORINFO").empty()) {
    door.bbs.hostKind = HostKind::kDorInfo;
    return;
  }
  Refuse(door, {"\xFE NO BBS SYSTEM DETECTED. Halting!"}, true);
}

void StartDoor(Door& door) {
  door.line.remoteSuspended = false;
  door.bbs.hostConfigLoaded = false;
  door.phase.exitInfoLoaded = false;
  door.statusLine.hold = false;

  // KELMAR_DOOR_DIR lets one installed program serve several BBS setups.
  door.bbs.doorDirectory = FindDoorDirectory(door.pc.environment, door.pc.files);

  door.exitInfo = DecodeExitInfo({});
  door.bbs.host = DecodeHostConfig({});

  // The door's log until the host's is known; none without a door
  // directory. Not cut to the record field's 60 characters: a longer Linux
  // path cut short would name another file.
  const std::string doorLog = door.bbs.doorDirectory.empty() ? std::string() : door.bbs.doorDirectory + "TAVO.LOG";
  door.bbs.host.logFileName = doorLog;

  DetectHost(door);

  door.bbs.host.statusBack = 7;
  door.bbs.host.wantChatFore = 7;

  if (door.bbs.hostKind == HostKind::kRemoteAccess) {
    const HostConfigRead read = ReadHostConfig(door.bbs);
    if (read.configMissing) LocalWriteLine(door, "\xFE Error opening CONFIG.RA!");
    if (read.tooOld) {
      // The log named by a configuration of another layout is not to be trusted.
      door.bbs.host.logFileName = doorLog;
      if (read.configMissing) {
        LogRefusal(door, "Error opening CONFIG.RA!");
        door.phase.refusal.emplace_back("\xFE Error opening CONFIG.RA!");
      }
      LocalWriteLine(door, "\xFE Incompatible RA version, exiting!!!");
      door.phase.refusal.emplace_back("\xFE Incompatible RA version, exiting!!!");
      LogRefusal(door, "Incompatible RA version, exiting!!!");
      Halt(door, 0);
    }
    if (read.modemMissing) LocalWriteLine(door, "\xFE Error opening MODEM.RA");
  } else {
    door.bbs.host.logFileName = doorLog;
    // Under another BBS the host files are not read; the RA system
    // directory is the RA variable's, for the host files looked for there.
    door.bbs.raDirectory = JoinDirectory(EnvValue(door.pc.environment, "RA"));
  }

  if (door.bbs.doorDirectory.empty()) {
    const std::string own = DoorDirectoryOf(door.pc.environment.ProgramPath());
    Refuse(door, {"\xFE KELMAR_DOOR_DIR is not set, and " + own + " holds no KELMAR.CFG: set it to the door's directory!"},
           true);
  }

  door.emulation.ansiMode = true;

  if (door.phase.frameworkStarted) return;
  door.phase.frameworkStarted = true;

  door.pc.video.SetTextAttr(7);
  door.out->SetCurrentColour(7);
  door.out->SetLastSentColour(7);
  door.pc.video.ClearWindow();

  ReadExitInfo(door);
  ReadDorInfo(door);
  LoadLanguage(door);
  ReadCallerCharset(door);
  ReadCallerDel(door);
  PrepareCrashLog(door);
  PrepareCrashDropFile(door);

  door.line.localMode = door.exitInfo.baudRate == 0;

  if (!door.line.localMode && !door.exitInfo.user.name.empty()) {
    // A BBS that names no port (COM0) but a speed has the caller on the
    // first link, which is standard input and output unless set otherwise.
    door.line.fossilPort = door.line.comNumber == 0 ? 0 : static_cast<std::uint16_t>(door.line.comNumber - 1);
    if (!OpenCallerLink(door)) RefuseLink(door);
  }

  door.out->InstallChannel();
  door.phase.consoleDriverInstalled = true;

  WatchTimeAndCarrier(door);

  RedrawStatusLine(door);

  door.hooks.timeWarning = DefaultTimeWarning;
  door.hooks.idle = DefaultIdle;

  SetNodeActivity(door.bbs, "Using a door created with TAVO v3.00");
  PrepareCrashNodeFile(door);

  door.out->ClearScreen();
  door.phase.startupFinished = true;
}

void LoadLanguage(Door& door) {
  std::uint8_t& number = door.exitInfo.user.language;
  if (number == 0) number = 1;
  bool selected = SelectLanguage(door.bbs, number);
  if (!selected) {
    LocalWriteLine(door, "Unable to use requested .RAL file. Trying language 1.");
    DoorWait(door, 1000);
    selected = SelectLanguage(door.bbs, 1);
  }
  if (!selected) {
    LocalWriteLine(door, std::string("Unable to use language 1. Trying ") + kFallbackRal);
    number = 0;
    door.bbs.language.name = "Default";
    door.bbs.language.ralPath = kFallbackRal;
    if (!RalFileUsable(door.pc.files, kFallbackRal)) {
      constexpr std::string_view kWarning =
          "WARNING: Unable to open any .RAL file. Some text may be suppressed!";
      LocalWriteLine(door, kWarning);
      DoorWait(door, 1000);
      WriteLogLine(door.bbs, kWarning);
      return;
    }
  }
  OpenLanguageFile(door.bbs);
}

namespace {

// Every layout of EXITINFO.BBS a host writes (RemoteAccess 2, the older
// RemoteAccess and QuickBBS forms) begins alike: the speed, the system's
// calls and last caller, the busy-time log, and at 241 the caller's user
// record with the caller's name (36 bytes) first. Each of them goes on well
// beyond that (QuickBBS's shortest, with its 158-byte user record, past 400
// bytes). A file that ends before the caller's name is cut short or is not
// a drop file at all.
constexpr std::size_t kShortestExitInfo = kExitInfoUserOffset + 36;

// The caller's line, as the host's MODEM.RA names it (the first port when
// it names none), for a message before the call is taken; false when it
// does not open.
bool OpenLinkForMessage(Door& door) {
  door.line.fossilPort =
      door.bbs.modem.comPort == 0 ? 0 : static_cast<std::uint16_t>(door.bbs.modem.comPort - 1);
  if (door.link->OpenLink()) return true;
  door.line.fossilPort = kNoFossilPort;
  return false;
}

// A drop file too short to name the caller: refused by name, on the local
// screen, in the log and, when the caller's line opens, to the caller.
[[noreturn]] void RefuseDamagedExitInfo(Door& door, const std::string& opened, std::size_t size) {
  // The name in full, also when the file is the current directory's.
  const std::string path = NamedInFull(door.pc.files, opened);
  const std::string text = path + " is damaged: too short for a drop file (" + std::to_string(size) +
                           (size == 1 ? " byte)!" : " bytes)!");
  WriteLine(door, "\xFE " + text);
  ThreeBells(door);
  door.phase.refusal.push_back("\xFE " + text);
  WriteLogLine(door.bbs, "KM: " + text);
  if (OpenLinkForMessage(door)) {
    door.link->SendString("\r\n" + text + "\r\n");
    door.link->DrainOutput();
  }
  Halt(door, 0);
}

}  // namespace

void ReadExitInfo(Door& door) {
  if (!EnvValue(door.pc.environment, "DORINFO").empty()) return;
  pc::Files& files = door.pc.files;
  const std::string path = ExitInfoDirectory(door.bbs) + "ExitInfo.BBS";
  auto opened = files.Open(path, pc::Access::kRead, pc::Share::kDenyWrite);
  if (!opened.ok())
    Refuse(door, {"\xFE Error opening EXITINFO.BBS!"}, false, "(" + NamedInFull(door.pc.files, path) + ")");
  auto bytes = pc::ReadUpTo(files, opened.value, kExitInfoSize);
  files.Close(opened.value);
  if (!bytes.ok()) IoFailure(IoOperation::kRead, bytes.error, site::kExitInfoRead);
  if (bytes.value.size() < kShortestExitInfo) RefuseDamagedExitInfo(door, path, bytes.value.size());

  // A shorter file leaves the rest of the record as it was.
  auto image = EncodeExitInfo(door.exitInfo);
  std::copy(bytes.value.begin(), bytes.value.end(), image.begin());
  door.exitInfo = DecodeExitInfo(image);

  if (door.exitInfo.timeLimit == 0) door.exitInfo.timeLimit = 1;
  door.emulation.ansiMode = (door.exitInfo.user.attribute & kAttrAnsi) != 0;
  door.emulation.avatarMode = (door.exitInfo.user.attribute2 & kAttr2Avatar) != 0;
  door.phase.exitInfoLoaded = true;
}

void ReadDorInfo(Door& door) {
  door.line.comNumber = 0;
  door.bbs.nodeNumber = 1;
  pc::Files& files = door.pc.files;

  const std::string variable = EnvValue(door.pc.environment, "DORINFO");
  std::string path;
  if (variable.empty() || door.bbs.hostConfigLoaded) {
    path = ExitInfoDirectory(door.bbs) + "DorInfo1.Def";
  } else {
    path = Trim(variable);
    int node = 1;
    // The character just before a four-character extension: "DORINFO3.DEF"
    // is node 3.
    if (variable.size() >= 5)
      node = static_cast<std::uint8_t>(variable[variable.size() - 5] - '0');
    const std::string dornode = EnvValue(door.pc.environment, "DORNODE");
    if (!dornode.empty()) node = DorInfoNumber(dornode);
    door.bbs.nodeNumber = static_cast<std::uint8_t>(node == 0 || node > 9 ? 1 : node);
  }

  auto opened = files.Open(path, pc::Access::kRead, pc::Share::kDenyWrite);
  if (!opened.ok()) {
    if (!door.phase.exitInfoLoaded)
      Refuse(door, {"\xFE Error opening DORINFO?.DEF!", "\xFE TAVO requires either EXITINFO.BBS (RA) or DORINFO?.DEF!"},
             true, "(" + NamedInFull(door.pc.files, path) + ")");
  } else {
    // Twelve lines of at most 80 characters are all that is read.
    auto bytes = pc::ReadUpTo(files, opened.value, 4096);
    files.Close(opened.value);
    if (!bytes.ok()) IoFailure(IoOperation::kRead, bytes.error, site::kDorInfoRead);
    const DorInfoValues values = DecodeDorInfo(ParseDorInfo(
        std::string_view(reinterpret_cast<const char*>(bytes.value.data()), bytes.value.size())));
    // A file whose port or speed does not read is not a drop file the door
    // can take the call from: refused, rather than taken as a lost caller.
    if (!values.portAndSpeedRead)
      Refuse(door, {"\xFE " + path + " is damaged: its port or speed cannot be read!"}, true);
    door.line.comNumber = values.comNumber;

    if (!door.bbs.hostConfigLoaded) {
      door.bbs.host.systemName = values.systemName;
      door.bbs.host.sysopName = values.sysopName;
    }
    if (!door.phase.exitInfoLoaded) {
      ExitInfoRecord& info = door.exitInfo;
      UserRecord& user = info.user;
      info.baudRate = values.baudRate;
      info.wantsChat = values.wantsChat ? 1 : 0;
      user.name = values.callerName;
      user.location = values.location;
      if (values.ansi) {
        door.emulation.ansiMode = true;
        user.attribute |= kAttrAnsi;
      }
      if (values.avatar) {
        door.emulation.avatarMode = true;
        user.attribute2 |= kAttr2Avatar;
      }
      user.security = values.security;
      info.timeLimit = values.timeLimit;
      user.attribute |= kAttrClearScreen | kAttrPagePause;
      user.screenLength = 23;
      user.attribute2 |= kAttr2HotKeys;
      user.language = 1;
      user.dateFormat = 1;
    }
  }

  // The host's who-is-online file names the caller's line; the last match wins.
  auto useron = files.Open(door.bbs.raDirectory + "UserOn.BBS", pc::Access::kRead, pc::Share::kDenyNone);
  if (!useron.ok()) return;
  auto size = files.Size(useron.value);
  auto bytes = size.ok() ? pc::ReadUpTo(files, useron.value, size.value)
                         : pc::Result<std::vector<std::uint8_t>>{{}, size.error};
  files.Close(useron.value);
  if (!bytes.ok()) IoFailure(IoOperation::kRead, bytes.error, site::kUserOnRead);
  if (auto line = FindUserOnLine(bytes.value, door.exitInfo.user.name)) door.bbs.nodeNumber = *line;
}

std::optional<DropFileFailure> SaveExitInfo(Door& door) {
  if (door.exitInfo.user.name.empty() || !door.phase.exitInfoLoaded) return std::nullopt;
  pc::Files& files = door.pc.files;
  const std::string path = ExitInfoDirectory(door.bbs) + "ExitInfo.BBS";
  auto opened = files.Open(path, pc::Access::kReadWrite, pc::Share::kDenyWrite);
  if (!opened.ok()) return DropFileFailure{path, IoOperation::kOther, opened.error, false};
  const pc::DosTime now = door.pc.clock.Time();
  door.exitInfo.timeOfWrite = TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
  const auto image = EncodeExitInfo(door.exitInfo);
  pc::DosError error = files.Seek(opened.value, 0, pc::Origin::kStart).error;
  IoOperation operation = IoOperation::kOther;
  if (error == 0) {
    auto written = files.Write(opened.value, image);
    operation = IoOperation::kWrite;
    error = written.ok() && written.value != image.size() ? pc::dos::kDiskFull : written.error;
  }
  // On disk before the BBS reads it back: a crash of the machine right after
  // the call must not leave the caller's record half written.
  if (error == 0) error = files.Commit(opened.value);
  pc::DosError closed = files.Close(opened.value);
  if (error == 0 && closed != 0) error = closed;
  if (error != 0) return DropFileFailure{path, operation, error, true};
  return std::nullopt;
}

std::string DropFileFailureText(const DropFileFailure& failure) {
  return failure.opened ? "writing " + failure.path + " failed (DOS error " + std::to_string(failure.error) + ")"
                        : failure.path + " does not open for writing (DOS error " +
                              std::to_string(failure.error) + ")";
}

namespace {

// The lines the sysop sees when the drop file does not open for writing.
void ShowUnwritableDropFile(Door& door, const DropFileFailure& failure) {
  WriteLine(door, "Error while opening: " + failure.path + " (Write)");
  WriteLine(door, "Please check this out and run again.");
  ThreeBells(door);
}

}  // namespace

void WriteExitInfo(Door& door) {
  const std::optional<DropFileFailure> failure = SaveExitInfo(door);
  if (!failure) return;
  if (failure->opened) IoFailure(failure->operation, failure->error, site::kExitInfoWrite);
  ShowUnwritableDropFile(door, *failure);
  Halt(door, 0);
}

void FrameworkExitHandler(Door& door) {
  if (!door.phase.frameworkStarted) {
    door.pc.speaker.Off();
    return;
  }
  // The status line goes off, but the drop file keeps the sysop's page.
  const std::uint8_t page = door.exitInfo.statusLinePage;
  ShowStatusPage(door, 10);
  door.exitInfo.statusLinePage = page;
  // A crash from here on still saves the record as it is now.
  RefreshCrashSave(door);

  if (door.runtimeError) WriteLogLine(door.bbs, RuntimeErrorLogText(*door.runtimeError));

  if (door.link->CarrierPresent()) {
    door.out->Flush();
    door.link->DrainOutput();
  }
  if (!door.line.localMode) door.link->CloseLink();

  // A drop file that cannot be written back is reported, in the log and
  // (by the program, once the console is put back) on standard error, and
  // the rest of the handler still runs: the node must not look taken.
  const std::optional<DropFileFailure> failure = SaveExitInfo(door);
  door.pc.events.Crash().ClearDropFile();
  if (failure) {
    if (!failure->opened) ShowUnwritableDropFile(door, *failure);
    door.phase.dropFileFailure = "KM: Drop file not written back, " + DropFileFailureText(*failure);
    WriteLogLine(door.bbs, door.phase.dropFileFailure);
  }
  CloseLanguage(door.bbs);
  door.out->RemoveChannel();
  door.phase.consoleDriverInstalled = false;
  ClearNodeActivity(door.bbs);
  door.pc.events.Crash().Clear();
  door.pc.speaker.Off();
  // A failed write is a run-time error of the door, as it was before.
  if (failure && failure->opened) IoFailure(failure->operation, failure->error, site::kExitInfoWrite);
}

}  // namespace kelmar
