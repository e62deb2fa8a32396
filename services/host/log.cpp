#include "services/host/log.h"

#include <cstdio>
#include <span>
#include <vector>

#include "framework/records/runtime_error.h"
#include "services/host/bbs.h"
#include "services/host/language.h"
#include "services/host/page_record.h"

namespace kelmar {

namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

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

std::uint8_t UpperChar(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 32);
  switch (c) {
    case 129: return 154;
    case 130: return 144;
    case 132: return 142;
    case 134: return 143;
    case 135: return 128;
    case 145: return 146;
    case 148: return 153;
    case 164: return 165;
    default: return c;
  }
}

char UpperChar(char c) {
  return static_cast<char>(UpperChar(static_cast<std::uint8_t>(c)));
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

std::string Trim(std::string_view text) {
  auto blank = [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u == 0 || u == 9 || u == 32 || u == 255;
  };
  std::size_t first = 0, last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::string TwoDigits(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u", value);
  return text;
}

std::string MmDdYy(const pc::DosDate& date) {
  return TwoDigits(date.month) + "-" + TwoDigits(date.day) + "-" + TwoDigits(date.year % 100);
}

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
    auto written = files.Write(opened.value, Bytes(line));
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
  files.Write(created.value, Bytes(line));
  files.Close(created.value);
}

void ClearNodeActivity(Bbs& bbs) { bbs.pc.files.Delete(NodeActivityPath(bbs)); }

namespace {

// The number on the first line of PageStat.RA, read as a signed 16-bit
// decimal (blanks around it allowed); nothing when it is not one.
std::optional<std::int16_t> PageStatusNumber(std::string_view line) {
  std::string text = Trim(line);
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) return std::nullopt;
  long value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return std::nullopt;
    value = value * 10 + (text[at] - '0');
    if (value > 32768) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 32767 || value < -32768) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

}  // namespace

std::uint8_t ReadPageStatus(Bbs& bbs) {
  pc::Files& files = bbs.pc.files;
  auto opened = files.Open(bbs.raDirectory + "PageStat.RA", pc::Access::kRead,
                           pc::Share::kDenyWrite);
  if (!opened.ok()) return 1;
  std::string line;
  std::uint8_t buffer[64];
  bool done = false;
  while (!done && line.size() < 255) {
    auto got = files.Read(opened.value, buffer);
    if (!got.ok()) {
      files.Close(opened.value);
      IoFailure(IoOperation::kRead, got.error, site::kPageStatusRead);
    }
    if (got.value == 0) break;
    for (std::size_t i = 0; i < got.value; ++i) {
      if (buffer[i] == '\r' || buffer[i] == '\n' || buffer[i] == 26) {
        done = true;
        break;
      }
      line.push_back(static_cast<char>(buffer[i]));
    }
  }
  files.Close(opened.value);
  auto number = PageStatusNumber(line);
  if (!number) return 1;
  return static_cast<std::uint8_t>(*number & 0xFF);
}

void WritePageStatus(Bbs& bbs, std::uint8_t value) {
  pc::Files& files = bbs.pc.files;
  auto created = files.Create(bbs.raDirectory + "PageStat.RA");
  if (!created.ok()) IoFailure(IoOperation::kOther, created.error, site::kPageStatusWrite);
  std::string line = std::to_string(value) + "\r\n";
  auto written = files.Write(created.value, Bytes(line));
  if (!written.ok() || written.value != line.size()) {
    files.Close(created.value);
    IoFailure(IoOperation::kWrite, written.ok() ? pc::dos::kDiskFull : written.error,
              site::kPageStatusWrite);
  }
  if (auto closed = files.Close(created.value); closed != 0)
    IoFailure(IoOperation::kOther, closed, site::kPageStatusWrite);
}

bool WithinPagingHours(std::string_view start, std::string_view end, std::string_view now) {
  if (start < end) return start < now && now < end;
  return now > start || now < end;
}

bool SysopAvailable(Bbs& bbs) {
  const std::uint8_t status = ReadPageStatus(bbs);
  if (status == kPageStatusOff) return false;
  if (status == kPageStatusOn) return true;
  const pc::DosDate date = bbs.pc.clock.Date();
  const pc::DosTime time = bbs.pc.clock.Time();
  const std::size_t day = date.dayOfWeek % 7;
  const std::string now = TwoDigits(time.hour) + ":" + TwoDigits(time.minute);
  return WithinPagingHours(bbs.host.pageStart[day], bbs.host.pageEnd[day], now);
}

}  // namespace kelmar
