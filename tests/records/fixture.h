// Builds record images byte by byte at given offsets, independently of the
// codecs under test, so a test compares a codec against the documented
// layout rather than against itself.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kelmar::test {

class Fixture {
 public:
  // Every byte starts as a pattern that is never zero and differs from its
  // neighbours, so a codec that zeroes or shifts a reserved byte shows up.
  static Fixture Patterned(std::size_t size) {
    Fixture f(size);
    for (std::size_t i = 0; i < size; ++i) f.bytes[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 31 + 7)) | 1;
    return f;
  }
  explicit Fixture(std::size_t size) : bytes(size, 0) {}

  Fixture& U8(std::size_t at, std::uint8_t v) {
    bytes.at(at) = v;
    return *this;
  }
  Fixture& U16(std::size_t at, std::uint16_t v) {
    bytes.at(at) = v & 0xFF;
    bytes.at(at + 1) = v >> 8;
    return *this;
  }
  Fixture& U32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = (v >> (8 * i)) & 0xFF;
    return *this;
  }
  // A length byte and the characters; the rest of the field stays as it is.
  Fixture& Str(std::size_t at, std::string_view text) {
    bytes.at(at) = static_cast<std::uint8_t>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) bytes.at(at + 1 + i) = static_cast<std::uint8_t>(text[i]);
    return *this;
  }

  std::span<const std::uint8_t> span() const { return bytes; }
  std::vector<std::uint8_t> bytes;
};

template <class Array>
std::vector<std::uint8_t> Vec(const Array& a) {
  return std::vector<std::uint8_t>(a.begin(), a.end());
}

// Offsets at which two images differ.
inline std::vector<std::size_t> Diff(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const int x = i < a.size() ? a[i] : -1;
    const int y = i < b.size() ? b[i] : -1;
    if (x != y) out.push_back(i);
  }
  return out;
}

}  // namespace kelmar::test
