/*
 * Computes a table-driven checksum byte by byte; names are first upper-cased in a copy, so
 * spellings differing only in case share one value.
 */
#include "services/crc32.h"

#include <array>
#include <string>

namespace kelmar {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // One step per bit of the index: 128 shifts down to 1 in seven steps, and the eighth makes it
    // 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

// Changing a pair changes the checksum of names containing it, so values already stored stop
// matching.
unsigned char Upper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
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

std::string NameUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(Upper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::uint32_t JamCrc(std::string_view bytes) {
  // Empty input returns this start value unchanged.
  std::uint32_t c = 0xFFFFFFFFu;
  for (char ch : bytes) c = kTable[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
  return c;
}

std::uint32_t NameCrc(std::string_view text) { return JamCrc(NameUpper(text)); }

}  // namespace kelmar
