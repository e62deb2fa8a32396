/*
 * Rewrites code page 437 text as UTF-8, copying runs of codes below 128 whole and looking up the
 * rest in a table built on first use.
 */
#include "framework/core/caller_encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "pc/cp437.h"

namespace kelmar {

namespace {

struct Utf8Glyph {
  // Three bytes are enough, as every code page 437 glyph lies below U+10000.
  std::array<char, 3> bytes;
  std::uint8_t length;
};

std::array<Utf8Glyph, 128> BuildUtf8Glyphs() {
  std::array<Utf8Glyph, 128> table{};
  for (int code = 128; code < 256; ++code) {
    std::string utf8;
    pc::AppendUtf8(utf8, pc::Cp437ToUnicode(static_cast<std::uint8_t>(code)));
    Utf8Glyph& glyph = table[code - 128];
    glyph.length = static_cast<std::uint8_t>(utf8.size());
    std::copy(utf8.begin(), utf8.end(), glyph.bytes.begin());
  }
  return table;
}

}  // namespace

void CallerEncoding::AppendUtf8(std::string& out, std::string_view text) {
  static const std::array<Utf8Glyph, 128> kGlyphs = BuildUtf8Glyphs();
  std::size_t i = 0;
  while (i < text.size()) {
    // "A", 130, "B" copies "A", appends the two bytes of é, then resumes at "B".
    std::size_t end = i;
    while (end < text.size() && static_cast<std::uint8_t>(text[end]) < 128) ++end;
    out.append(text.data() + i, end - i);
    if (end == text.size()) return;
    const Utf8Glyph& glyph = kGlyphs[static_cast<std::uint8_t>(text[end]) - 128];
    out.append(glyph.bytes.data(), glyph.length);
    i = end + 1;
  }
}

}  // namespace kelmar
