#include "framework/core/macro_values.h"

#include <array>

#include "framework/records/exitinfo_record.h"
#include "framework/core/remote_link.h"
#include "services/host/bbs.h"
#include "services/host/line_format.h"
#include "services/host/text_rules.h"

namespace kelmar {

namespace {

constexpr std::uint16_t kRunErrorDiskRead = 100;

// Counts that a damaged record holds as negative show as 0.
std::string Number(long long value) { return value < 0 ? "0" : std::to_string(value); }

}  // namespace

MacroValues::MacroValues(Bbs& bbs, const ExitInfoRecord& exitInfo, RemoteLink& link, Services services)
    : bbs_(bbs), exitInfo_(exitInfo), link_(link), services_(std::move(services)) {}

std::string MacroValues::MsgInfoWord(int index) {
  pc::Files& files = bbs_.pc.files;
  const std::string path = JoinDirectory(bbs_.host.msgBasePath) + "MSGINFO.BBS";
  const pc::Result<pc::Handle> opened = files.Open(path, pc::Access::kRead, pc::Share::kDenyWrite);
  if (!opened.ok()) return "0";
  // A short file (another program's, or damaged) reads as if padded with
  // zeros, as a missing one shows 0; only a read that fails is an error.
  std::array<std::uint8_t, 6> words{};
  const pc::Result<std::size_t> got = pc::ReadFull(files, opened.value, words);
  files.Close(opened.value);
  if (!got.ok()) {
    services_.RuntimeError(kRunErrorDiskRead);
    return "0";
  }
  const unsigned value = words[2 * index] | (words[2 * index + 1] << 8);
  return std::to_string(value);
}

std::string MacroValues::UserCount() {
  pc::Files& files = bbs_.pc.files;
  const std::string path = JoinDirectory(bbs_.host.msgBasePath) + "USERS.BBS";
  const pc::Result<pc::Handle> opened = files.Open(path, pc::Access::kRead, pc::Share::kDenyWrite);
  if (!opened.ok()) return "0";
  const pc::Result<std::uint32_t> size = files.Size(opened.value);
  files.Close(opened.value);
  if (!size.ok()) {
    services_.RuntimeError(kRunErrorDiskRead);
    return "0";
  }
  return std::to_string(size.value / kUserRecordSize);
}

std::string MacroValues::CallerValue(std::uint8_t key) {
  const UserRecord& u = exitInfo_.user;
  auto onOff = [this](bool on) { return services_.Text(on ? 117 : 118); };
  auto date = [this, &u](const std::string& d) {
    return FormatDate(d, 0, u.dateFormat, [this](std::uint16_t n) { return services_.Text(n); });
  };
  // A quotient whose divisor is not positive shows 0 (a damaged record must
  // not divide by zero).
  auto ratio = [](long long a, long long b) { return b + 1 <= 0 ? std::string("0") : Number(a / (b + 1)); };
  switch (key) {
    case 'A': return u.name;
    case 'B': return u.location;
    case 'D': return u.dataPhone;
    case 'E': return u.homePhone;
    case 'F': return date(u.lastDate);
    case 'G': return u.lastTime;
    case 'H': return FlagString(u.flags[0]);
    case 'I': return FlagString(u.flags[1]);
    case 'J': return FlagString(u.flags[2]);
    case 'K': return FlagString(u.flags[3]);
    case 'L': return Number(u.credit);
    case 'M': return Number(u.msgsPosted);
    case 'N': return Number(u.lastRead);
    case 'O': return Number(u.security);
    case 'P': return Number(u.noCalls);
    case 'Q': return Number(u.uploads);
    case 'R': return Number(u.uploadsK);
    case 'S': return Number(u.downloads);
    case 'T': return Number(u.downloadsK);
    case 'U': return Number(u.elapsed);
    case 'V': return Number(u.screenLength);
    case 'W': return u.name.substr(0, u.name.find(' '));
    case 'X': return onOff(u.attribute & kAttrAnsi);
    case 'Y': return onOff(u.attribute & kAttrPagePause);
    case 'Z': return onOff(u.attribute & kAttrClearScreen);
    case '0': return onOff(u.attribute & kAttrFullScreenEditor);
    case '1': return onOff(u.attribute & kAttrQuiet);
    case '2': return onOff(u.attribute2 & kAttr2HotKeys);
    case '3': return u.handle;
    case '4': return date(u.firstDate);
    case '5': return date(u.birthDate);
    case '6': return date(u.subDate);
    case '8': return onOff(u.attribute2 & kAttr2Avatar);
    case ';': return onOff(u.attribute2 & kAttr2FullScreenViewer);
    case '<': return services_.Text(static_cast<std::uint16_t>(476 + u.dateFormat));
    case '=': return onOff(!u.forwardTo.empty());
    case '>': return u.forwardTo.empty() ? services_.Text(489) : u.forwardTo;
    case '?': return ratio(u.downloads, u.uploads);
    case '@': return ratio(u.downloadsK, u.uploadsK);
    case '[': return Number(exitInfo_.downloadLimit);
    case '\\': return bbs_.language.name;
    case ']': return u.comment;
    case '$': return u.address1;
    case '%': return u.address2;
    case '&': return u.address3;
    case '\'':
      if (u.sex <= 2) return services_.Text(static_cast<std::uint16_t>(651 + u.sex));
      return {};
    default: return {};
  }
}

std::string MacroValues::SystemText(std::uint8_t key) {
  const ExitInfoRecord& e = exitInfo_;
  pc::Clock& clock = bbs_.pc.clock;
  auto dayName = [this, &clock] {
    return services_.Text(static_cast<std::uint16_t>(251 + clock.Date().dayOfWeek));
  };
  switch (key) {
    case '1': return Number(e.user.msgArea);
    case '2': return Number(e.user.fileArea);
    case 'A': return Number(e.totalCalls);
    case 'B': return e.lastCallerName;
    case 'C': return MsgInfoWord(2);
    case 'D': return MsgInfoWord(0);
    case 'E': return MsgInfoWord(1);
    case 'F': return Number(e.pageCount);
    case 'G': return dayName();
    case 'H': return UserCount();
    case 'I': {
      const pc::DosTime t = clock.Time();
      return TwoDigits(t.hour) + ":" + TwoDigits(t.minute);
    }
    case 'J':
      return FormatDate(MmDdYy(clock.Date()), 0, e.user.dateFormat,
                        [this](std::uint16_t n) { return services_.Text(n); });
    case 'M': return Number(e.user.elapsed);
    case 'N':
    case 'P': return "00";
    case 'O': return Number(e.timeLimit);
    case 'R': return Number(e.baudRate);
    case 'S': return dayName().substr(0, 3);
    case 'V': return e.eventStartTime;
    case 'W': return TwoDigits(bbs_.nodeNumber);
    default: return {};
  }
}

SystemMacro MacroValues::SystemValue(std::uint8_t key) {
  switch (key) {
    case 'X': return {{}, MacroAction::kHangUp};
    case '\\': return {{}, MacroAction::kClearToLineEnd};
    default: return {SystemText(key), MacroAction::kNone};
  }
}

void MacroValues::HangUp() { link_.SetDtr(false); }

std::optional<std::vector<std::string>> MacroValues::ReadNodeMessages() {
  if (bbs_.host.multiNode == 0) return std::nullopt;
  pc::Files& files = bbs_.pc.files;
  const pc::Result<pc::Handle> opened =
      files.Open(NodeMessagePath(), pc::Access::kRead, pc::Share::kDenyNone);
  if (!opened.ok()) return std::nullopt;

  // The whole file is read and closed first: showing it waits for keys, and
  // the key check may end the door.
  const pc::Result<std::uint32_t> size = files.Size(opened.value);
  const pc::Result<std::vector<std::uint8_t>> read =
      size.ok() ? pc::ReadUpTo(files, opened.value, size.value)
                : pc::Result<std::vector<std::uint8_t>>{{}, size.error};
  if (!read.ok()) {
    files.Close(opened.value);
    services_.RuntimeError(kRunErrorDiskRead);
    return std::nullopt;
  }
  const std::vector<std::uint8_t>& text = read.value;
  files.Close(opened.value);

  // A text file: lines end at CR LF (or a lone LF), Ctrl-Z ends the file, a
  // line keeps at most 255 characters.
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size() && text[i] != 26) {
    std::string line;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n' && text[i] != 26) {
      if (line.size() < 255) line.push_back(static_cast<char>(text[i]));
      ++i;
    }
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
    lines.push_back(std::move(line));
  }
  return lines;
}

bool MacroValues::DeleteNodeMessages() {
  return bbs_.pc.files.Delete(NodeMessagePath()) == pc::dos::kOk;
}

std::string MacroValues::NodeMessagePath() const {
  const std::string directory = bbs_.host.semaphorePath.empty()
                                    ? bbs_.raDirectory
                                    : JoinDirectory(bbs_.host.semaphorePath);
  return directory + "NODE" + std::to_string(bbs_.nodeNumber) + ".RA";
}

}  // namespace kelmar
