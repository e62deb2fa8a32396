// The host's limits table LIMITS.RA: 80-byte records, one per security
// level, giving the daily time limit and the download limits by connection
// speed.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelmar {

inline constexpr std::size_t kLimitsRecordSize = 80;

// Columns of LimitsRecord::downloadLimit, in file order.
enum class LimitsSpeed : std::uint8_t {
  k300, k1200, k2400, k4800, k7200, k9600, k12000, k14400, k16800, k19200,
  kOther,  // any other connection speed
  kLocal,  // local log-on (speed 0)
};
inline constexpr std::size_t kLimitsSpeedCount = 12;

struct LimitsRecord {
  std::uint16_t security = 0;
  std::uint16_t timeLimit = 0;  // daily minutes
  std::array<std::uint16_t, kLimitsSpeedCount> downloadLimit{};  // kilobytes, by LimitsSpeed

  std::array<std::uint8_t, kLimitsRecordSize> raw{};

  // The download limit for a connection speed (0: local log-on); a speed
  // that has no column of its own takes the column for any other speed.
  std::uint16_t DownloadLimitFor(std::uint32_t baudRate) const;
};

LimitsSpeed LimitsSpeedFor(std::uint32_t baudRate);

// Bytes past the end of `bytes` decode as zeros.
LimitsRecord DecodeLimitsRecord(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kLimitsRecordSize> EncodeLimitsRecord(const LimitsRecord& record);
// Every whole record of a LIMITS.RA image, in file order (a partial record
// at the end is left out).
std::vector<LimitsRecord> DecodeLimitsFile(std::span<const std::uint8_t> file);

}  // namespace kelmar
