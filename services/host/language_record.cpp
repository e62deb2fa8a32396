#include "services/host/language_record.h"

#include <algorithm>

#include "config/bytes.h"

namespace kelmar {

LanguageRecord DecodeLanguageRecord(std::span<const std::uint8_t> bytes) {
  RecordReader in(bytes);
  LanguageRecord r;
  r.raw = Image<kLanguageRecordSize>(bytes);
  r.name = in.PString(0, 20);
  r.ralPath = in.PString(22, 60);
  r.textPath = in.PString(144, 60);
  return r;
}

std::array<std::uint8_t, kLanguageRecordSize> EncodeLanguageRecord(const LanguageRecord& r) {
  std::array<std::uint8_t, kLanguageRecordSize> bytes = r.raw;
  RecordWriter out(bytes);
  out.PString(0, 20, r.name);
  out.PString(22, 60, r.ralPath);
  out.PString(144, 60, r.textPath);
  return bytes;
}

std::uint32_t RalTextStart(std::uint16_t indexWord) {
  return static_cast<std::uint32_t>(indexWord) - indexWord / 256u + 1u;
}

std::optional<std::uint16_t> RalIndexWord(std::uint32_t position) {
  if (position < 1) return std::nullopt;
  // w - w div 256 = position - 1. Writing w = 256k + r (r < 256) makes the
  // left side 255k + r, so k = q div 255 and r = q mod 255 solve it; the
  // last position needs r = 255 instead.
  const std::uint32_t q = position - 1;
  std::uint32_t word = (q / 255) * 256 + q % 255;
  if (word > 0xFFFF && q % 255 == 0 && q >= 255) word = (q / 255 - 1) * 256 + 255;
  if (word > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(word);
}

std::uint16_t RalCount(std::span<const std::uint8_t> file) {
  if (file.size() < 2) return 0;
  return RecordReader(file).U16(0);
}

std::string RalText(std::span<const std::uint8_t> file, std::uint16_t number) {
  const std::uint16_t count = RalCount(file);
  if (number == 0 || number > count) return {};
  const std::size_t indexAt = 2u * number;
  if (indexAt + 2 > file.size()) return {};
  RecordReader in(file);
  const std::uint32_t start = RalTextStart(in.U16(indexAt));
  std::size_t length;
  if (number < count) {
    if (indexAt + 4 > file.size()) return {};
    const std::uint32_t next = RalTextStart(in.U16(indexAt + 2));
    length = (next - start - 1) & 0xFFu;  // the count is taken modulo 256
  } else {
    length = start <= file.size() ? file.size() - start : 0;
    length = std::min<std::size_t>(length, 255);
  }
  if (start > file.size() || start + length > file.size()) return {};
  std::string text(reinterpret_cast<const char*>(file.data()) + start, length);
  while (!text.empty() && (text.back() == '\0' || static_cast<std::uint8_t>(text.back()) == 0xFF))
    text.pop_back();
  return text;
}

std::optional<std::vector<std::uint8_t>> BuildRal(std::span<const std::string> texts) {
  if (texts.size() > 0x7FFF) return std::nullopt;
  const std::size_t count = texts.size();
  std::vector<std::uint8_t> file(2 + 2 * count, 0);
  RecordWriter header(file);
  header.U16(0, static_cast<std::uint16_t>(count));
  for (std::size_t n = 1; n <= count; ++n) {
    const std::string& text = texts[n - 1];
    const std::size_t length = std::min<std::size_t>(text.size(), 255);
    const auto word = RalIndexWord(static_cast<std::uint32_t>(file.size()));
    if (!word) return std::nullopt;
    RecordWriter(file).U16(2 * n, *word);
    file.insert(file.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    file.push_back(0);  // separator: not part of the text, and a reader strips it
  }
  return file;
}

}  // namespace kelmar
