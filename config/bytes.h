// Explicit little-endian byte codecs for the binary records of the host's and
// the door's files. Every record codec reads and writes its fields at fixed
// offsets through these helpers; nothing casts a packed struct.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelmar {

// Reads fields at fixed offsets of a record. Reading past the end of the
// bytes gives zeros, so a short file reads as if padded with zero bytes.
class RecordReader {
 public:
  explicit RecordReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t U8(std::size_t offset) const {
    return offset < bytes_.size() ? bytes_[offset] : 0;
  }
  std::uint16_t U16(std::size_t offset) const {
    return static_cast<std::uint16_t>(U8(offset) | (U8(offset + 1) << 8));
  }
  std::int16_t S16(std::size_t offset) const { return static_cast<std::int16_t>(U16(offset)); }
  std::uint32_t U32(std::size_t offset) const {
    return static_cast<std::uint32_t>(U16(offset)) |
           (static_cast<std::uint32_t>(U16(offset + 2)) << 16);
  }
  std::int32_t S32(std::size_t offset) const { return static_cast<std::int32_t>(U32(offset)); }
  bool Bool(std::size_t offset) const { return U8(offset) != 0; }
  // A length-prefixed string of at most `maxLength` characters at `offset`
  // (taking maxLength + 1 bytes); a length byte above the maximum is cut to it.
  std::string PString(std::size_t offset, std::size_t maxLength) const {
    std::size_t length = std::min<std::size_t>(U8(offset), maxLength);
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<char>(U8(offset + 1 + i)));
    return out;
  }
  // `count` raw bytes at `offset` (zeros past the end).
  template <std::size_t N>
  void Bytes(std::size_t offset, std::uint8_t (&out)[N]) const {
    for (std::size_t i = 0; i < N; ++i) out[i] = U8(offset + i);
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Writes fields at fixed offsets into a record buffer of fixed size. Writes
// past the end are ignored (a codec bug, caught by its tests).
class RecordWriter {
 public:
  explicit RecordWriter(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

  void U8(std::size_t offset, std::uint8_t value) {
    if (offset < bytes_.size()) bytes_[offset] = value;
  }
  void U16(std::size_t offset, std::uint16_t value) {
    U8(offset, static_cast<std::uint8_t>(value));
    U8(offset + 1, static_cast<std::uint8_t>(value >> 8));
  }
  void S16(std::size_t offset, std::int16_t value) { U16(offset, static_cast<std::uint16_t>(value)); }
  void U32(std::size_t offset, std::uint32_t value) {
    U16(offset, static_cast<std::uint16_t>(value));
    U16(offset + 2, static_cast<std::uint16_t>(value >> 16));
  }
  void S32(std::size_t offset, std::int32_t value) { U32(offset, static_cast<std::uint32_t>(value)); }
  void Bool(std::size_t offset, bool value) { U8(offset, value ? 1 : 0); }
  // Stores at most `maxLength` characters with their length byte; the unused
  // bytes of the field are left as they were (so reserved padding survives a
  // read-modify-write).
  void PString(std::size_t offset, std::size_t maxLength, std::string_view text) {
    std::size_t length = std::min(text.size(), maxLength);
    U8(offset, static_cast<std::uint8_t>(length));
    for (std::size_t i = 0; i < length; ++i)
      U8(offset + 1 + i, static_cast<std::uint8_t>(text[i]));
  }
  template <std::size_t N>
  void Bytes(std::size_t offset, const std::uint8_t (&in)[N]) {
    for (std::size_t i = 0; i < N; ++i) U8(offset + i, in[i]);
  }

 private:
  std::span<std::uint8_t> bytes_;
};

// The image of an N-byte record: the first N of the bytes it is decoded from,
// padded with zeros. A record keeps it so that encoding writes its fields
// over the file's own bytes and keeps every byte no field names.
template <std::size_t N>
std::array<std::uint8_t, N> Image(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, N> image{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), N), image.begin());
  return image;
}

// The bytes of a text as they are (code page 437, one byte a character).
inline std::span<const std::uint8_t> TextBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The first `maxLength` characters of a text (all of a shorter one).
inline std::string Cut(std::string_view text, std::size_t maxLength) {
  return std::string(text.substr(0, std::min(text.size(), maxLength)));
}

}  // namespace kelmar
