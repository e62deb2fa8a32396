// What a crash must not lose, written by the fatal-signal path without the
// door's help: the caller's drop file, the lines in the activity log, the
// removal of the node activity file and of what the door made meanwhile (the
// swap file, the upload directory, the download file).
//
// Everything is prepared ahead into storage of fixed size (the door keeps it
// current as the call goes on), so that Save allocates nothing, takes no
// lock and makes only clock_gettime, open, write, fsync, close, getdents64,
// unlink, unlinkat and rmdir calls: a crash inside the allocator, or with a stdio or file lock held,
// still saves the caller's files at once. The times it writes come from
// clock_gettime and arithmetic on the local time offset taken when the
// parts were prepared.
//
// The preparing calls are made on the door's thread, outside signal
// handlers; a crash in the middle of one saves the part as it was before
// (the drop file's image is kept twice and switched with one store) or, for
// a path or the log's date, leaves that part out.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/clock.h"

namespace pc {

class CrashSave {
 public:
  static constexpr std::size_t kMaxPath = 1024;
  static constexpr std::size_t kMaxImage = 4096;
  static constexpr std::size_t kMaxText = 512;
  static constexpr int kMaxSignalTexts = 8;

  // What Save did, for tests and the caller's own report.
  struct Saved {
    bool dropFile = false;  // written whole, committed and closed
    bool logLine = false;
    bool nodeFile = false;  // unlink was called (the file may have been gone)
    int leftovers = 0;      // leftovers removed (whatever of them was still there)
  };

  // The drop file: `image` is written at offset 0 of the existing file
  // `nativePath` (never created), with the time of the save as a string of
  // five, "HH:MM", at `timeOffset`. False (and the drop file left out) when
  // it does not fit.
  bool SetDropFile(std::string_view nativePath, std::span<const std::uint8_t> image, std::size_t timeOffset);
  // A new image for the file already set; cheap when nothing changed.
  void UpdateDropImage(std::span<const std::uint8_t> image);
  void ClearDropFile();
  bool HasDropFile() const { return dropArmed_ != 0; }
  // The image Save would write now (before its time is stamped).
  std::span<const std::uint8_t> DropImage() const;

  // The log file (appended to, created when missing) and the line's parts:
  // `beforeToday` is the line up to the time "HH:MM:SS" on `today`,
  // `beforeTomorrow` the same on the day after (a call that crosses
  // midnight); after the time comes the crashing signal's text (SetLogText),
  // which includes the line end. False (the log left out) when too long.
  bool SetLogFile(std::string_view nativePath, const DosDate& today, std::string_view beforeToday,
                  std::string_view beforeTomorrow);
  // The text after the time for a crash by `signalNumber`; false when too
  // long or the table is full. A `second` text that is not empty is a second
  // line, with the same lead and time, written in the same write.
  bool SetLogText(int signalNumber, std::string_view after, std::string_view second = {});
  void ClearLog();
  bool HasLog() const { return logArmed_ != 0; }
  // The date the log line's parts were made for.
  const DosDate& LogDay() const { return logDay_; }

  // The node activity file, removed by Save.
  bool SetNodeFile(std::string_view nativePath);
  void ClearNodeFile();

  // What the door made while the call runs and a crash must not leave
  // behind: a file is removed; the upload directory has its files removed,
  // then itself. Each is set when the door makes it and cleared when it goes.
  enum class Leftover : int { kSwapFile, kDownloadFile, kUploadFile, kUploadDirectory, kCount };
  bool SetLeftover(Leftover which, std::string_view nativePath);
  void ClearLeftover(Leftover which);
  bool HasLeftover(Leftover which) const { return leftovers_[static_cast<int>(which)].armed != 0; }

  // The process group of a child program that runs now (the sysop's shell,
  // the external editor): a crash ends it, SIGHUP and SIGTERM first, SIGKILL
  // when it is still there a second later. 0: none.
  void SetChildGroup(int processGroup) { childGroup_ = processGroup; }
  void ClearChildGroup() { childGroup_ = 0; }

  // Leaves out everything.
  void Clear();

  // Writes what is prepared, once; a second call does nothing. Only
  // async-signal-safe calls.
  Saved Save(int signalNumber) noexcept;

 private:
  struct Path {
    char text[kMaxPath];
  };
  struct Text {
    std::size_t size;
    char text[kMaxText];
  };
  static bool CopyPath(Path& to, std::string_view from);
  static bool CopyText(Text& to, std::string_view from);
  void TakeUtcOffset();
  bool WriteDropFile(long localSeconds) noexcept;
  bool WriteLogLine(int signalNumber, long localSeconds) noexcept;

  volatile std::sig_atomic_t saved_ = 0;
  volatile long utcOffset_ = 0;  // seconds east of UTC

  volatile std::sig_atomic_t dropArmed_ = 0;
  volatile std::sig_atomic_t dropCurrent_ = 0;  // which image Save writes
  Path dropPath_{};
  std::size_t dropSize_ = 0;
  std::size_t dropTimeOffset_ = 0;
  std::uint8_t dropImage_[2][kMaxImage]{};

  volatile std::sig_atomic_t logArmed_ = 0;
  Path logPath_{};
  DosDate logDay_{};
  long logDayNumber_ = 0;  // days since 1970-01-01 of logDay_
  Text beforeToday_{}, beforeTomorrow_{};
  struct SignalText {
    volatile std::sig_atomic_t signalNumber;
    Text after;
    Text second;
  };
  std::size_t PutLine(std::size_t at, const Text& before, long secondOfDay, const Text& after) noexcept;
  void RemoveLeftovers(Saved& saved) noexcept;
  SignalText signalTexts_[kMaxSignalTexts]{};
  char line_[6 * kMaxText + 32]{};  // the lines are put together here

  volatile std::sig_atomic_t nodeArmed_ = 0;
  Path nodePath_{};

  struct LeftoverPath {
    volatile std::sig_atomic_t armed;
    Path path;
  };
  LeftoverPath leftovers_[static_cast<int>(Leftover::kCount)]{};
  volatile std::sig_atomic_t childGroup_ = 0;
  void EndChildGroup() noexcept;
  alignas(8) char entries_[4096]{};  // a directory's entries, read for the removal
};

// The one instance the process's fatal-signal handler writes (static
// storage, set up before main: nothing in Save depends on a constructor).
CrashSave& ProcessCrashSave();

// Days since 1970-01-01 of a date (proleptic Gregorian), and back.
long DayNumber(const DosDate& date);
DosDate DateOfDay(long dayNumber);
// The date after `date`.
DosDate DayAfter(const DosDate& date);

}  // namespace pc
