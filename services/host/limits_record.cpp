/*
 * Converts limits records between their 80-byte form and LimitsRecord, and looks up a download
 * limit by connection speed. Decoding keeps the full image in raw and encoding starts from it, so
 * bytes without a field of their own survive a decode and encode. The numeric order of LimitsSpeed
 * ties a speed to its array slot and its file offset.
 */
#include "services/host/limits_record.h"

#include "config/bytes.h"

namespace kelmar {

LimitsSpeed LimitsSpeedFor(std::uint32_t baudRate) {
  switch (baudRate) {
    case 0: return LimitsSpeed::kLocal;
    case 300: return LimitsSpeed::k300;
    case 1200: return LimitsSpeed::k1200;
    case 2400: return LimitsSpeed::k2400;
    case 4800: return LimitsSpeed::k4800;
    case 7200: return LimitsSpeed::k7200;
    case 9600: return LimitsSpeed::k9600;
    case 12000: return LimitsSpeed::k12000;
    case 14400: return LimitsSpeed::k14400;
    case 16800: return LimitsSpeed::k16800;
    case 19200: return LimitsSpeed::k19200;
    default: return LimitsSpeed::kOther;
  }
}

std::uint16_t LimitsRecord::DownloadLimitFor(std::uint32_t baudRate) const {
  // The enum value is the index: 9600 gives k9600, slot 5, which was decoded from offset 14.
  return downloadLimit[static_cast<std::size_t>(LimitsSpeedFor(baudRate))];
}

LimitsRecord DecodeLimitsRecord(std::span<const std::uint8_t> bytes) {
  RecordReader in(bytes);
  LimitsRecord r;
  r.raw = Image<kLimitsRecordSize>(bytes);
  r.security = in.U16(0);
  r.timeLimit = in.U16(2);
  for (std::size_t i = 0; i < kLimitsSpeedCount; ++i) r.downloadLimit[i] = in.U16(4 + 2 * i);
  return r;
}

std::array<std::uint8_t, kLimitsRecordSize> EncodeLimitsRecord(const LimitsRecord& r) {
  // Fields are written over raw, so a changed field wins over the old bytes.
  std::array<std::uint8_t, kLimitsRecordSize> bytes = r.raw;
  RecordWriter out(bytes);
  out.U16(0, r.security);
  out.U16(2, r.timeLimit);
  for (std::size_t i = 0; i < kLimitsSpeedCount; ++i) out.U16(4 + 2 * i, r.downloadLimit[i]);
  return bytes;
}

std::vector<LimitsRecord> DecodeLimitsFile(std::span<const std::uint8_t> file) {
  std::vector<LimitsRecord> records;
  // The test is on the record's end: 170 bytes give two records.
  for (std::size_t at = 0; at + kLimitsRecordSize <= file.size(); at += kLimitsRecordSize)
    records.push_back(DecodeLimitsRecord(file.subspan(at, kLimitsRecordSize)));
  return records;
}

}  // namespace kelmar
