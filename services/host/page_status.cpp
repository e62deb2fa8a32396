/*
 * Reads and writes the shared paging status and combines it with the clock and the configured
 * hours to decide whether a page is accepted. The status is read from the file on every call and
 * not cached, so a change by another node counts at the next call. A file that does not open or
 * holds no number means paging hours, while a failed read goes to IoFailure.
 */
#include "services/host/page_status.h"

#include <optional>
#include <span>

#include "config/bytes.h"
#include "framework/records/runtime_error.h"
#include "services/host/bbs.h"
#include "services/host/page_record.h"
#include "services/host/text_rules.h"

namespace kelmar {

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
    // Bounds value before the next multiplication; a positive 32768 gets through here and is
    // refused after the sign is applied.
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
  // The length is tested only between reads, so the line can pass 255: four full blocks without a
  // line end give 256 characters.
  while (!done && line.size() < 255) {
    auto got = files.Read(opened.value, buffer);
    if (!got.ok()) {
      files.Close(opened.value);
      IoFailure(IoOperation::kRead, got.error, site::kPageStatusRead);
    }
    if (got.value == 0) break;
    for (std::size_t i = 0; i < got.value; ++i) {
      if (buffer[i] == '\r' || buffer[i] == '\n' || buffer[i] == 26) {
        // The break leaves only the inner loop; done stops the reading.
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
  // IoFailure must not return here, or the write below would use a handle that was never opened.
  if (!created.ok()) IoFailure(IoOperation::kOther, created.error, site::kPageStatusWrite);
  std::string line = std::to_string(value) + "\r\n";
  auto written = files.Write(created.value, TextBytes(line));
  // A short write without an error code is reported as a full disk.
  if (!written.ok() || written.value != line.size()) {
    files.Close(created.value);
    IoFailure(IoOperation::kWrite, written.ok() ? pc::dos::kDiskFull : written.error,
              site::kPageStatusWrite);
  }
  if (auto closed = files.Close(created.value); closed != 0)
    IoFailure(IoOperation::kOther, closed, site::kPageStatusWrite);
}

bool WithinPagingHours(std::string_view start, std::string_view end, std::string_view now) {
  // Comparing as text gives time order only because hours and minutes have two digits each.
  if (start < end) return start < now && now < end;
  // From 22:00 to 02:00, 23:30 passes the first test and 01:00 the second. Equal start and end
  // accept every time except that minute.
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
  // The hours are those of the current weekday, so at 01:00 on Tuesday it is Tuesday's entry that
  // decides, not Monday's.
  return WithinPagingHours(bbs.host.pageStart[day], bbs.host.pageEnd[day], now);
}

}  // namespace kelmar
