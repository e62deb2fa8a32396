// Hudson base fixtures written byte by byte from the file layouts, without
// the record codecs under test: MSGINFO.BBS (406 bytes: low, high, active,
// 200 board counts), MSGIDX.BBS (3: number, board), MSGTOIDX.BBS (36: name),
// MSGHDR.BBS (187 bytes; the fields below at their offsets), MSGTXT.BBS
// (256: length byte, characters).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/bytes.h"

namespace kelmar::test {

// The bytes of a file or of one of its records.
using ByteImage = std::vector<std::uint8_t>;

inline void Put16(ByteImage& b, std::size_t at, int value) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<std::uint8_t>(value & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

inline void PutString(ByteImage& b, std::size_t at, std::size_t max, std::string_view s) {
  if (b.size() < at + 1 + max) b.resize(at + 1 + max);
  b[at] = static_cast<std::uint8_t>(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) b[at + 1 + i] = static_cast<std::uint8_t>(s[i]);
}

inline ByteImage Info(int low, int high, int active, std::vector<std::pair<int, int>> boards = {}) {
  ByteImage b(406, 0);
  Put16(b, 0, low);
  Put16(b, 2, high);
  Put16(b, 4, active);
  for (auto [board, count] : boards) Put16(b, 6 + 2 * (board - 1), count);
  return b;
}

struct Entry {
  int number;
  int board;
};

inline ByteImage Index(const std::vector<Entry>& entries) {
  ByteImage b;
  for (const auto& e : entries) {
    b.push_back(static_cast<std::uint8_t>(e.number & 0xFF));
    b.push_back(static_cast<std::uint8_t>((e.number >> 8) & 0xFF));
    b.push_back(static_cast<std::uint8_t>(e.board));
  }
  return b;
}

// Tests name only the fields they care about; the others reach the record as zeros or empty
// strings.
struct Header {
  int number = 0;
  int prevReply = 0, nextReply = 0;
  int firstBlock = 0, blockCount = 0;
  int attributes = 0, netAttributes = 0;
  int board = 0;
  std::string toName, fromName, subject;
};

inline ByteImage Headers(const std::vector<Header>& headers) {
  ByteImage all;
  for (const auto& h : headers) {
    ByteImage b(187, 0);
    Put16(b, 0, h.number);
    Put16(b, 2, h.prevReply);
    Put16(b, 4, h.nextReply);
    Put16(b, 8, h.firstBlock);
    Put16(b, 10, h.blockCount);
    b[24] = static_cast<std::uint8_t>(h.attributes);
    b[25] = static_cast<std::uint8_t>(h.netAttributes);
    b[26] = static_cast<std::uint8_t>(h.board);
    PutString(b, 42, 35, h.toName);
    PutString(b, 78, 35, h.fromName);
    PutString(b, 114, 72, h.subject);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

// One 256-byte block per piece; `fill` goes into the unused bytes so that a
// reader that ignores the length byte shows it.
inline ByteImage Blocks(const std::vector<std::string>& pieces, std::uint8_t fill = '#') {
  ByteImage all;
  for (const auto& p : pieces) {
    ByteImage b(256, fill);
    b[0] = static_cast<std::uint8_t>(p.size());
    for (std::size_t i = 0; i < p.size() && i < 255; ++i) b[1 + i] = static_cast<std::uint8_t>(p[i]);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

inline ByteImage ToIndex(const std::vector<std::string>& names) {
  ByteImage all;
  for (const auto& n : names) {
    ByteImage b(36, 0);
    PutString(b, 0, 35, n);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

inline int Get16(const ByteImage& b, std::size_t at) {
  return static_cast<std::int16_t>(b.at(at) | (b.at(at + 1) << 8));
}

}  // namespace kelmar::test
