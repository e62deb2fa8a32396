/*
 * Keeps the files and names a fatal signal must deal with in fixed buffers, and acts on them when
 * Save is called. Setters run beforehand: each lowers its part's armed flag, fills the buffers and
 * raises the flag last, so a signal landing in between finds the part absent, not half written.
 * Save reads the clock once, then appends the log line, rewrites the drop file, unlinks the node
 * file, removes the leftovers and ends the child's process group. The date functions count days so
 * that the log line can tell whether midnight has passed.
 */
#include "pc/crash_save.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "pc/write_all.h"

namespace pc {

namespace {

CrashSave g_processCrashSave;

// Writes exactly two characters and no terminator, so the caller's buffer keeps what follows. 7
// becomes "07"; hundreds are dropped and a negative value would not give digits.
void PutTwoDigits(char* to, long value) noexcept {
  to[0] = static_cast<char>('0' + (value / 10) % 10);
  to[1] = static_cast<char>('0' + value % 10);
}

// Seconds since the epoch in local time, from the offset taken ahead.
long LocalSeconds(long utcOffset) noexcept {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long>(now.tv_sec) + utcOffset;
}

// Rounds toward minus infinity, where plain C++ division rounds toward zero: one second before the
// epoch, FloorDiv(-1, 86400), is day -1 and not day 0. `b` must be positive.
long FloorDiv(long a, long b) noexcept { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

CrashSave& ProcessCrashSave() { return g_processCrashSave; }

// Howard Hinnant's days-from-civil and civil-from-days.
long DayNumber(const DosDate& date) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end of its year. 1970-01-01 gives y = 1969, era 4, yoe 369, doy 306, doe
  // 135080, and 4 * 146097 + 135080 - 719468 = 0.
  const long m = date.month;
  const long y = static_cast<long>(date.year) - (m <= 2 ? 1 : 0);
  const long era = FloorDiv(y, 400);
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

DosDate DateOfDay(long dayNumber) {
  const long z = dayNumber + 719468;
  const long era = FloorDiv(z, 146097);
  const long doe = z - era * 146097;
  // The three corrections take out the leap days before dividing by 365. Day 0 has doe 135080:
  // (135080 - 92 + 3 - 0) / 365 = 369, then doy 306, mp 10, and so January 1 of 1970.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long day = doy - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  DosDate date;
  date.year = static_cast<std::uint16_t>(year);
  date.month = static_cast<std::uint8_t>(month);
  date.day = static_cast<std::uint8_t>(day);
  // 1970-01-01 was a Thursday.
  date.dayOfWeek = static_cast<std::uint8_t>(((dayNumber % 7) + 7 + 4) % 7);
  return date;
}

DosDate DayAfter(const DosDate& date) { return DateOfDay(DayNumber(date) + 1); }

bool CrashSave::CopyPath(Path& to, std::string_view from) {
  // The longest path taken is kMaxPath - 1 bytes, leaving room for the terminator that open and
  // unlink need. A refused path leaves `to` untouched.
  if (from.empty() || from.size() >= kMaxPath) return false;
  std::memcpy(to.text, from.data(), from.size());
  to.text[from.size()] = '\0';
  return true;
}

bool CrashSave::CopyText(Text& to, std::string_view from) {
  if (from.size() > kMaxText) return false;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!from.empty()) std::memcpy(to.text, from.data(), from.size());
  to.size = from.size();
  return true;
}

// localtime_r may take a lock and read time zone data, so it is called here and not in Save. When
// it fails, the earlier offset stays.
void CrashSave::TakeUtcOffset() {
  const time_t now = time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) utcOffset_ = local.tm_gmtoff;
}

bool CrashSave::SetDropFile(std::string_view nativePath, std::span<const std::uint8_t> image,
                            std::size_t timeOffset) {
  dropArmed_ = 0;
  // The time field takes six bytes, a length byte and "HH:MM", and must lie wholly inside the
  // image.
  if (image.size() > kMaxImage || timeOffset + 6 > image.size() || !CopyPath(dropPath_, nativePath)) return false;
  TakeUtcOffset();
  dropSize_ = image.size();
  dropTimeOffset_ = timeOffset;
  std::memcpy(dropImage_[0], image.data(), image.size());
  dropCurrent_ = 0;
  dropArmed_ = 1;
  return true;
}

void CrashSave::UpdateDropImage(std::span<const std::uint8_t> image) {
  if (dropArmed_ == 0 || image.size() != dropSize_) return;
  const int current = dropCurrent_;
  if (std::memcmp(dropImage_[current], image.data(), image.size()) == 0) return;
  // The time limit changes every minute: the offset follows a change of
  // summer time within a minute or so.
  TakeUtcOffset();
  // The new image goes into the copy Save is not using; the store to dropCurrent_ then switches to
  // it whole.
  const int next = 1 - current;
  std::memcpy(dropImage_[next], image.data(), image.size());
  dropCurrent_ = next;
}

void CrashSave::ClearDropFile() { dropArmed_ = 0; }

std::span<const std::uint8_t> CrashSave::DropImage() const {
  if (dropArmed_ == 0) return {};
  return {dropImage_[dropCurrent_], dropSize_};
}

bool CrashSave::SetLogFile(std::string_view nativePath, const DosDate& today, std::string_view beforeToday,
                           std::string_view beforeTomorrow) {
  logArmed_ = 0;
  if (!CopyPath(logPath_, nativePath) || !CopyText(beforeToday_, beforeToday) ||
      !CopyText(beforeTomorrow_, beforeTomorrow))
    return false;
  TakeUtcOffset();
  logDay_ = today;
  logDayNumber_ = DayNumber(today);
  logArmed_ = 1;
  return true;
}

bool CrashSave::SetLogText(int signalNumber, std::string_view after, std::string_view second) {
  if (signalNumber <= 0 || after.size() > kMaxText || second.size() > kMaxText) return false;
  SignalText* slot = nullptr;
  for (SignalText& entry : signalTexts_) {
    if (entry.signalNumber == signalNumber) {
      slot = &entry;
      break;
    }
    // Remembers the first free slot but keeps looking, since a later entry may already hold this
    // signal; replacing that one keeps each signal in the table once.
    if (slot == nullptr && entry.signalNumber == 0) slot = &entry;
  }
  if (slot == nullptr) return false;
  // Zero marks a free slot, so a crash during the copying finds no text for this signal instead of
  // a mixed one.
  slot->signalNumber = 0;
  CopyText(slot->after, after);
  CopyText(slot->second, second);
  slot->signalNumber = signalNumber;
  return true;
}

void CrashSave::ClearLog() { logArmed_ = 0; }

bool CrashSave::SetNodeFile(std::string_view nativePath) {
  nodeArmed_ = 0;
  if (!CopyPath(nodePath_, nativePath)) return false;
  nodeArmed_ = 1;
  return true;
}

void CrashSave::ClearNodeFile() { nodeArmed_ = 0; }

bool CrashSave::SetLeftover(Leftover which, std::string_view nativePath) {
  LeftoverPath& slot = leftovers_[static_cast<int>(which)];
  slot.armed = 0;
  if (!CopyPath(slot.path, nativePath)) return false;
  slot.armed = 1;
  return true;
}

void CrashSave::ClearLeftover(Leftover which) { leftovers_[static_cast<int>(which)].armed = 0; }

void CrashSave::Clear() {
  ClearDropFile();
  ClearLog();
  ClearNodeFile();
  for (LeftoverPath& slot : leftovers_) slot.armed = 0;
  childGroup_ = 0;
}

void CrashSave::RemoveLeftovers(Saved& saved) noexcept {
  for (int i = 0; i < static_cast<int>(Leftover::kCount); ++i) {
    LeftoverPath& slot = leftovers_[i];
    if (slot.armed == 0) continue;
    ++saved.leftovers;
    if (i != static_cast<int>(Leftover::kUploadDirectory)) {
      unlink(slot.path.text);
      continue;
    }
    // The directory's files (what the receiver made in it), then itself.
    const int dir = open(slot.path.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      for (;;) {
        // The raw system call reads into entries_, because opendir would allocate memory. Zero
        // means the end of the directory, a negative result an error.
        const long n = syscall(SYS_getdents64, dir, entries_, sizeof entries_);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
          // struct linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
          unsigned short length;
          std::memcpy(&length, entries_ + at + 16, sizeof length);
          const char* name = entries_ + at + 19;
          if (!(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))) unlinkat(dir, name, 0);
          at += length;
        }
      }
      close(dir);
    }
    rmdir(slot.path.text);
  }
}

bool CrashSave::WriteDropFile(long localSeconds) noexcept {
  std::uint8_t* image = dropImage_[dropCurrent_];
  const long secondOfDay = localSeconds - FloorDiv(localSeconds, 86400) * 86400;
  char* time = reinterpret_cast<char*>(image + dropTimeOffset_);
  time[0] = 5;
  PutTwoDigits(time + 1, secondOfDay / 3600);
  time[3] = ':';
  PutTwoDigits(time + 4, secondOfDay / 60 % 60);

  // Neither O_CREAT nor O_TRUNC: a missing file stays missing, and bytes beyond the image keep
  // their place.
  const int fd = open(dropPath_.text, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, image, dropSize_);
  // On disk before the BBS reads it, as at an orderly end.
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  return ok;
}

bool CrashSave::WriteLogLine(int signalNumber, long localSeconds) noexcept {
  const Text* after = nullptr;
  for (const SignalText& entry : signalTexts_) {
    if (entry.signalNumber == signalNumber) after = &entry.after;
  }
  if (after == nullptr) return false;
  const long day = FloorDiv(localSeconds, 86400);
  const long secondOfDay = localSeconds - day * 86400;
  const Text& before = day == logDayNumber_ + 1 ? beforeTomorrow_ : beforeToday_;

  std::size_t size = PutLine(0, before, secondOfDay, *after);
  for (const SignalText& entry : signalTexts_) {
    if (entry.signalNumber == signalNumber && entry.second.size > 0)
      size = PutLine(size, before, secondOfDay, entry.second);
  }

  const int fd = open(logPath_.text, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // One write: lines that other nodes append never cut into it.
  const bool ok = WriteAll(fd, line_, size);
  // close comes first in the expression so that the descriptor is closed even when the write
  // failed.
  return close(fd) == 0 && ok;
}

// Returns the offset after the text, where a second line can start. Two lines need at most 2 *
// (512 + 8 + 512) = 2064 bytes, within line_'s 3104.
std::size_t CrashSave::PutLine(std::size_t at, const Text& before, long secondOfDay, const Text& after) noexcept {
  std::size_t size = at;
  std::memcpy(line_ + size, before.text, before.size);
  size += before.size;
  PutTwoDigits(line_ + size, secondOfDay / 3600);
  line_[size + 2] = ':';
  PutTwoDigits(line_ + size + 3, secondOfDay / 60 % 60);
  line_[size + 5] = ':';
  PutTwoDigits(line_ + size + 6, secondOfDay % 60);
  size += 8;
  std::memcpy(line_ + size, after.text, after.size);
  return size + after.size;
}

void CrashSave::EndChildGroup() noexcept {
  const int group = childGroup_;
  // Zero must not reach kill, which would then signal the caller's own process group.
  if (group <= 0) return;
  kill(-group, SIGHUP);
  kill(-group, SIGTERM);
  // Signal 0 only asks whether the group exists; 20 steps of 50 ms make the wait one second at
  // most.
  for (int i = 0; i < 20 && kill(-group, 0) == 0; ++i) {
    const timespec step{0, 50 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
  kill(-group, SIGKILL);
}

CrashSave::Saved CrashSave::Save(int signalNumber) noexcept {
  Saved saved;
  if (saved_ != 0) return saved;
  // Set before any work, so a second fatal signal during the save returns at once. Clear does not
  // reset it.
  saved_ = 1;
  const int savedErrno = errno;
  const long local = LocalSeconds(utcOffset_);
  if (logArmed_ != 0) saved.logLine = WriteLogLine(signalNumber, local);
  if (dropArmed_ != 0) saved.dropFile = WriteDropFile(local);
  if (nodeArmed_ != 0) {
    unlink(nodePath_.text);
    saved.nodeFile = true;
  }
  RemoveLeftovers(saved);
  // Last because it may wait up to a second, by which time the files are already dealt with.
  EndChildGroup();
  errno = savedErrno;
  return saved;
}

}  // namespace pc
