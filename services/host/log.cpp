#include "services/host/log.h"

#include <cstdio>
#include <span>
#include <vector>

#include "config/bytes.h"
#include "framework/records/runtime_error.h"
#include "services/host/bbs.h"
#include "services/host/language.h"
#include "services/host/text_rules.h"

namespace kelmar {

namespace {

// Opens an existing file read-write, or creates it. Another node may create
// it between the two calls, so a refused create opens again.
pc::Result<pc::Handle> OpenOrCreate(pc::Files& files, std::string_view path, pc::Share share) {
  auto opened = files.Open(path, pc::Access::kReadWrite, share);
  if (opened.ok() || opened.error != pc::dos::kFileNotFound) return opened;
  auto created = files.CreateNew(path);
  if (created.error == pc::dos::kFileExists) return files.Open(path, pc::Access::kReadWrite, share);
  return created;
}

}  // namespace

std::string LogFileName(std::string_view configured, unsigned node) {
  std::string name = UpperCase(configured);
  // The upper-casing made any "*n" a "*N".
  if (auto at = name.find("*N"); at != std::string::npos)
    name.replace(at, 2, std::to_string(node));
  return name;
}

std::string FormatLogLine(bool shortForm, const pc::DosDate& date, const pc::DosTime& time,
                          unsigned node, std::string_view monthName, std::string_view text) {
  std::string line = "> ";
  if (!shortForm) {
    // Day, month name and year as the long date format writes it, cut to
    // its first six characters: "05-Mar".
    std::string day = TwoDigits(date.day) + "-" + std::string(monthName) + "-" +
                      TwoDigits(date.year % 100);
    line += day.substr(0, 6);
    line += ' ';
  }
  line += TwoDigits(time.hour) + ":" + TwoDigits(time.minute) + ":" + TwoDigits(time.second);
  line += ' ';
  if (!shortForm) {
    line += "RA" + TwoDigits(node) + " ";
  } else {
    line += ' ';
  }
  line += text.substr(0, 255);
  return line;
}

pc::DosError WriteLogLine(Bbs& bbs, std::string_view text) {
  pc::Files& files = bbs.pc.files;
  std::string name = LogFileName(bbs.host.logFileName, bbs.nodeNumber);
  pc::DosDate date = bbs.pc.clock.Date();
  pc::DosTime time = bbs.pc.clock.Time();
  std::string month;
  if (date.month >= 1 && date.month <= 12)
    month = GetText(bbs, static_cast<std::uint16_t>(383 + date.month));
  std::string line =
      FormatLogLine(bbs.host.shortLogLines != 0, date, time, bbs.nodeNumber, month, text) +
      "\r\n";

  auto opened = OpenOrCreate(files, name, pc::Share::kDenyWrite);
  if (!opened.ok()) return opened.error;
  pc::DosError result = files.Seek(opened.value, 0, pc::Origin::kEnd).error;
  if (result == 0) {
    // The whole line in one write, so lines of other nodes never cut into it.
    auto written = files.Write(opened.value, TextBytes(line));
    result = written.error;
    if (result == 0 && written.value != line.size()) result = pc::dos::kDiskFull;
  }
  pc::DosError closed = files.Close(opened.value);
  return result != 0 ? result : closed;
}

std::string NodeActivityPath(const Bbs& bbs) {
  std::string directory =
      bbs.host.semaphorePath.empty() ? bbs.raDirectory : JoinDirectory(bbs.host.semaphorePath);
  return directory + "UserDoes." + std::to_string(bbs.nodeNumber);
}

void SetNodeActivity(Bbs& bbs, std::string_view text) {
  if (bbs.host.multiNode == 0) return;
  pc::Files& files = bbs.pc.files;
  auto created = files.Create(NodeActivityPath(bbs));
  if (!created.ok()) return;
  std::string line = std::string(text.substr(0, 70)) + "\r\n";
  files.Write(created.value, TextBytes(line));
  files.Close(created.value);
}

void ClearNodeActivity(Bbs& bbs) { bbs.pc.files.Delete(NodeActivityPath(bbs)); }

}  // namespace kelmar
