/*
 * Keeps a persistent 32-bit counter and turns its values into message serials. TakeMsgIdSerial
 * does one read-modify-write on the counter file: the bytes read go through DecodeMsgIdSerial,
 * NextSerial picks the successor or a fresh start, and EncodeMsgIdSerial makes the record written
 * back. SecondsSince1970 supplies the starting moment, and MsgIdSerialText formats the result.
 */
#include "msgbase/msgid_serial.h"

#include <cstdio>

#include "config/bytes.h"

namespace kelmar {

namespace {

constexpr pc::DosError kShortWrite = 101;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysSince1970(int year, unsigned month, unsigned day) {
  // Years are counted from March, so a leap day falls at the end of its year. 1970-01-01 becomes
  // year 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080; 4 * 146097 + 135080 -
  // 719468 is 0.
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

}  // namespace

std::array<std::uint8_t, kMsgIdSerialSize> EncodeMsgIdSerial(const MsgIdSerialRecord& record) {
  std::array<std::uint8_t, kMsgIdSerialSize> bytes{};
  RecordWriter w(bytes);
  w.U32(0, record.last);
  w.U32(4, ~record.last);
  return bytes;
}

std::optional<MsgIdSerialRecord> DecodeMsgIdSerial(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kMsgIdSerialSize) return std::nullopt;
  const RecordReader r(bytes);
  // Eight zero bytes fail here too, since the complement of 0 is 0xFFFFFFFF.
  if (r.U32(4) != static_cast<std::uint32_t>(~r.U32(0))) return std::nullopt;
  return MsgIdSerialRecord{r.U32(0)};
}

std::uint32_t NextSerial(std::optional<MsgIdSerialRecord> current, std::int64_t now) {
  if (current) return current->last + 1;  // wraps after 2^32 messages
  return static_cast<std::uint32_t>(now);
}

pc::Result<std::uint32_t> TakeMsgIdSerial(pc::Files& files, std::string_view baseDirectory, std::int64_t now) {
  const std::string path = std::string(baseDirectory) + std::string(kMsgIdSerialName);
  // Other nodes may open the file meanwhile; only the caller's lock keeps two of them from taking
  // the same serial.
  auto opened = files.Open(path, pc::Access::kReadWrite, pc::Share::kDenyNone);
  if (opened.error == pc::dos::kFileNotFound) opened = files.Create(path);
  if (!opened.ok()) return {0, opened.error};
  const pc::Handle handle = opened.value;
  // One byte more than a record: a longer file is damaged too.
  std::array<std::uint8_t, kMsgIdSerialSize + 1> buffer{};
  // A file just created gives 0 bytes, which decode to nothing, so the counter starts from now.
  auto got = pc::ReadFull(files, handle, buffer);
  if (!got.ok()) {
    files.Close(handle);
    return {0, got.error};
  }
  const std::uint32_t serial =
      NextSerial(DecodeMsgIdSerial(std::span<const std::uint8_t>(buffer.data(), got.value)), now);
  const auto bytes = EncodeMsgIdSerial({serial});
  pc::DosError error = pc::dos::kOk;
  // Reading moved the file position, so the record must be rewritten from offset 0.
  if (auto seek = files.Seek(handle, 0, pc::Origin::kStart); !seek.ok()) error = seek.error;
  if (error == pc::dos::kOk) {
    auto put = files.Write(handle, bytes);
    if (!put.ok()) error = put.error;
    else if (put.value != bytes.size()) error = kShortWrite;
  }
  // A longer (damaged) file is cut to the one record.
  if (error == pc::dos::kOk && got.value > kMsgIdSerialSize) error = files.Truncate(handle);
  // Failed seeks, writes and truncations also arrive here, so the handle is released before the
  // error is returned.
  files.Close(handle);
  if (error != pc::dos::kOk) return {0, error};
  return {serial, pc::dos::kOk};
}

std::int64_t SecondsSince1970(pc::Clock& clock) {
  const pc::DosDate date = clock.Date();
  const pc::DosTime time = clock.Time();
  const std::int64_t local = DaysSince1970(date.year, date.month, date.day) * 86400 + time.hour * 3600 +
                             time.minute * 60 + time.second;
  // The sum treats local wall time as if it were UTC; the clock then removes the difference.
  return clock.UtcFromLocal(local);
}

std::string MsgIdSerialText(std::uint32_t serial) {
  // Eight digits and the terminating zero; 255 gives 000000ff.
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(serial));
  return text;
}

}  // namespace kelmar
