// CRC-32 eight bytes at a time (slicing-by-8; see crc.h).
#include "zmodem/crc.h"

namespace kelmar::zmodem {

// The raw register goes in and comes out, so a result passed back as `crc` continues over the next
// piece; an empty span returns it unchanged.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  const auto& t = crc_detail::kCrc32Tables;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  while (n >= 8) {
    std::uint32_t lo = crc ^ (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                              static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    // The first byte has seven more behind it, hence table 7; the last takes table 0.
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n--) crc = Crc32Update(crc, *p++);
  return crc;
}

}  // namespace kelmar::zmodem
