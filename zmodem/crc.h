// The two checksums of the Zmodem protocol: CRC-16 in the CCITT (XMODEM)
// form and the reflected CRC-32 of ISO-HDLC / IEEE 802.3, both table-driven.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelmar::zmodem {

namespace crc_detail {
consteval std::array<std::uint16_t, 256> MakeCrc16Table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    table[i] = crc;
  }
  return table;
}
consteval std::array<std::array<std::uint32_t, 256>, 8> MakeCrc32Tables() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    t[0][i] = crc;
  }
  for (std::uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
inline constexpr auto kCrc16Table = MakeCrc16Table();
inline constexpr auto kCrc32Tables = MakeCrc32Tables();
}  // namespace crc_detail

// CRC-16/XMODEM: polynomial 0x1021, start value 0. Run over a block followed
// by its CRC (high byte first) it leaves 0.
inline std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc << 8) ^ crc_detail::kCrc16Table[((crc >> 8) ^ byte) & 0xFF]);
}
inline std::uint16_t Crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0) {
  for (std::uint8_t b : bytes) crc = Crc16Update(crc, b);
  return crc;
}

// CRC-32 (reflected, polynomial 0xEDB88320). Start with kCrc32Start; the
// value sent is the complement, low byte first. Run over a block followed by
// its sent CRC it leaves kCrc32Residue.
inline constexpr std::uint32_t kCrc32Start = 0xFFFFFFFFu;
inline constexpr std::uint32_t kCrc32Residue = 0xDEBB20E3u;

inline std::uint32_t Crc32Update(std::uint32_t crc, std::uint8_t byte) {
  return (crc >> 8) ^ crc_detail::kCrc32Tables[0][(crc ^ byte) & 0xFF];
}
// Eight bytes at a time (slicing-by-8); the result is not complemented.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = kCrc32Start);

}  // namespace kelmar::zmodem
