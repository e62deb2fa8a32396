// The host's language table LANGUAGE.RA (466-byte records, record 1 is
// language 1) and the compiled language text files (.RAL) it names.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelmar {

inline constexpr std::size_t kLanguageRecordSize = 466;

// One language. The raw image keeps the host's own bytes for write-back.
struct LanguageRecord {
  std::string name;      // 20: shown by the status line
  std::string ralPath;   // 60: the language's .RAL text file
  std::string textPath;  // 60: directory of the language's display files

  std::array<std::uint8_t, kLanguageRecordSize> raw{};
};

// Bytes past the end of `bytes` decode as zeros.
LanguageRecord DecodeLanguageRecord(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kLanguageRecordSize> EncodeLanguageRecord(const LanguageRecord& record);

// .RAL layout. Word 0 is the number of texts N; word n (1..N) is the index
// word w(n) of text n, which starts at byte p(n) = w(n) - w(n) / 256 + 1.
// Text n (n < N) is the (p(n+1) - p(n) - 1) mod 256 bytes from p(n); text N
// runs to the end of the file. Trailing bytes 0 and 255 are not part of a
// text.
std::uint32_t RalTextStart(std::uint16_t indexWord);
// The index word whose text starts at `position`, if one exists (positions
// from 1 to 65281 have one).
std::optional<std::uint16_t> RalIndexWord(std::uint32_t position);

// Text n of a whole .RAL image: empty when n is 0, above N, or the text lies
// outside the image.
std::string RalText(std::span<const std::uint8_t> file, std::uint16_t number);
// The number of texts N of a .RAL image (0 when it is shorter than 2 bytes).
std::uint16_t RalCount(std::span<const std::uint8_t> file);

// Builds a .RAL image holding texts[0] as text 1, texts[1] as text 2, ...
// (an empty string gives an empty text). Each text is cut to 255 characters
// and followed by one zero byte. Nothing when the texts do not fit the
// 16-bit index words.
std::optional<std::vector<std::uint8_t>> BuildRal(std::span<const std::string> texts);

}  // namespace kelmar
