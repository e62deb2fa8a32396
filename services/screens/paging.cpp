#include "services/screens/paging.h"

#include <algorithm>
#include <cstddef>

#include "framework/core/door.h"
#include "framework/records/runtime_error.h"
#include "pc/files.h"
#include "pc/keyboard.h"
#include "services/host/limits_record.h"
#include "services/host/text_rules.h"
#include "services/host/page_record.h"

namespace kelmar {

namespace {

// A tune or limits file larger than this is not a tune or limits file; the
// rest is not read.
constexpr std::size_t kMaxTuneFile = 1 << 20;
constexpr std::size_t kMaxLimitsFile = kLimitsRecordSize * 65536;
// A tune-file line that plays nothing, at the file's end: a short pause, so
// a file without tones still lets the page time run out.
constexpr std::uint32_t kEndOfFilePause = 25;

// A number of a tune line: decimal digits only, else 0; at most 65535.
std::uint32_t TuneNumber(std::string_view text) {
  if (text.empty()) return 0;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(c - '0'), 65535);
  }
  return value;
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// The next field: up to the first character of `ends` (not taken).
std::string_view Field(std::string_view& text, std::string_view ends) {
  text = SkipBlanks(text);
  const std::size_t end = std::min(text.find_first_of(ends), text.size());
  std::string_view field = text.substr(0, end);
  text.remove_prefix(end);
  return field;
}

bool Contains(std::string_view keys, std::uint8_t key) {
  return key != 0 && keys.find(static_cast<char>(key)) != std::string_view::npos;
}

// The tune file's text, or nothing when no candidate opens.
std::optional<std::string> OpenTune(Bbs& bbs, std::string_view tuneFile) {
  std::vector<std::string> names;
  const std::string name = Trim(tuneFile);
  if (!name.empty()) {
    names.push_back(name);
    names.push_back(bbs.raDirectory + name);
    names.push_back(bbs.doorDirectory + name);
  }
  names.push_back(bbs.raDirectory + "PAGE.RA");
  pc::Files& files = bbs.pc.files;
  for (const std::string& path : names) {
    auto opened = files.Open(path, pc::Access::kRead, pc::Share::kDenyWrite);
    if (!opened.ok()) continue;
    auto bytes = pc::ReadUpTo(files, opened.value, kMaxTuneFile);
    files.Close(opened.value);
    if (!bytes.ok()) IoFailure(IoOperation::kRead, bytes.error, site::kTuneFileRead);
    return std::string(bytes.value.begin(), bytes.value.end());
  }
  return std::nullopt;
}

// Plays or waits out one step; returns the hundredths it lasted.
std::uint32_t PlayStep(Door& door, const TuneStep& step) {
  if (step.tone) {
    const bool silent = (door.pc.keyboard.ShiftFlags() & pc::kbflag::kScrollLock) != 0;
    if (!silent && step.hertz > 18) door.pc.speaker.Tone(step.hertz);
    DoorWait(door, step.hundredths * 10);
    door.pc.speaker.Off();
  } else {
    DoorWait(door, step.hundredths * 10);
  }
  return step.hundredths;
}

// Reads waiting keys until one that ends the page; 0 when none does.
std::uint8_t TakePageKey(Door& door, std::string_view sysopKeys, std::string_view callerKeys) {
  while (KeyWaiting(door)) {
    const std::uint8_t key = InputKey(door);
    const bool local = door.input.lastKeyLocal;
    if (key == 0) {
      InputKey(door);  // an extended key counts as nothing
      continue;
    }
    if (local ? Contains(sysopKeys, key) : Contains(callerKeys, key)) return key;
  }
  return 0;
}

}  // namespace

std::optional<TuneStep> ParseTuneLine(std::string_view line) {
  const std::string text = UpperCase(Trim(line));
  std::string_view rest = text;
  if (rest.starts_with("TONE ")) {
    rest.remove_prefix(5);
    const std::uint32_t hertz = TuneNumber(Field(rest, " "));
    const std::uint32_t hundredths = TuneNumber(Field(rest, " ;"));
    return TuneStep{true, static_cast<std::uint16_t>(hertz), hundredths};
  }
  if (rest.starts_with("WAIT ")) {
    rest.remove_prefix(5);
    return TuneStep{false, 0, TuneNumber(Field(rest, " ;"))};
  }
  return std::nullopt;
}

std::vector<std::string> TuneFileLines(std::string_view text) {
  text = text.substr(0, std::min(text.find('\x1A'), text.size()));
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end);
    if (text.starts_with("\r\n")) {
      text.remove_prefix(2);
    } else if (!text.empty()) {
      text.remove_prefix(1);
    }
  }
  return lines;
}

std::uint8_t PlayPageTune(Door& door, std::string_view sysopKeys, std::string_view callerKeys,
                          std::string_view tuneFile) {
  const std::optional<std::string> text = OpenTune(door.bbs, tuneFile);
  std::vector<std::optional<TuneStep>> file;
  if (text) {
    for (const std::string& line : TuneFileLines(*text)) file.push_back(ParseTuneLine(line));
  }
  const std::uint32_t pageLength = door.bbs.host.pageLength;
  std::uint32_t elapsed = 0;      // hundredths of a second of tune played
  std::uint32_t passLength = 0;   // hundredths in the current pass over the file
  std::size_t next = 0;
  std::uint8_t key = 0;
  for (;;) {
    if (Contains(sysopKeys, key) || Contains(callerKeys, key)) break;
    if (elapsed / 100 >= pageLength) break;
    bool atEnd = false;
    if (!text) {
      elapsed += PlayStep(door, kBuiltInTune[next]);
      next = (next + 1) % std::size(kBuiltInTune);
    } else {
      std::optional<TuneStep> step = next < file.size() ? file[next] : std::nullopt;
      atEnd = next + 1 >= file.size();
      if (!step && atEnd) step = TuneStep{false, 0, kEndOfFilePause};
      if (step) {
        const std::uint32_t lasted = PlayStep(door, *step);
        elapsed += lasted;
        passLength += lasted;
      }
      next = atEnd ? 0 : next + 1;
    }
    key = TakePageKey(door, sysopKeys, callerKeys);
    if (atEnd) {
      // A tune of steps without durations never runs out; it still must not
      // spin, so each pass over it waits a tick for the keys.
      if (passLength == 0 && key == 0) {
        DoorWait(door, pc::kTickMs);
        key = TakePageKey(door, sysopKeys, callerKeys);
      }
      passLength = 0;
    }
  }
  door.pc.speaker.Off();
  return Contains(sysopKeys, key) || Contains(callerKeys, key) ? key : 0;
}

void StopSound(pc::Speaker& speaker) { speaker.Off(); }

void ApplySecurityLimits(Door& door, std::uint16_t level) {
  pc::Files& files = door.pc.files;
  auto opened = files.Open("LIMITS.RA", pc::Access::kRead, pc::Share::kDenyWrite);
  if (!opened.ok()) opened = files.Open(door.bbs.raDirectory + "LIMITS.RA", pc::Access::kRead, pc::Share::kDenyWrite);
  if (opened.ok()) {
    auto bytes = pc::ReadUpTo(files, opened.value, kMaxLimitsFile);
    files.Close(opened.value);
    if (!bytes.ok()) IoFailure(IoOperation::kRead, bytes.error, site::kLimitsRead);
    LimitsRecord best = DecodeLimitsRecord({});
    for (const LimitsRecord& record : DecodeLimitsFile(bytes.value)) {
      if (record.security > best.security && record.security <= level) best = record;
    }
    ExitInfoRecord& e = door.exitInfo;
    const std::int32_t left = static_cast<std::int32_t>(best.timeLimit) - e.user.elapsed;
    e.timeLimit = static_cast<std::uint16_t>(std::clamp<std::int32_t>(left, 1, 65535));
    e.downloadLimit = best.DownloadLimitFor(e.baudRate);
  }
  door.exitInfo.user.security = level;
}

}  // namespace kelmar
