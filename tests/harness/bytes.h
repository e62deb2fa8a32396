// Bytes as tests spell, write and read them: byte strings given as numbers,
// whole files, and the characters of the local screen.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/video.h"

namespace kelmar::test {

// The bytes with these values, as a string: Bytes({22, 1, 12}).
inline std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}
// How often `part` stands in `text` (overlapping ones counted).
inline std::size_t Occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}
// The bytes of a text as they are, for the calls that take bytes.
inline std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
// An encoded record as a string.
inline std::string Bytes(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// A whole file; empty when it does not open.
inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the file, or replaces what it held, with these bytes.
inline void WriteBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void WriteAll(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The characters of `row` from column `from` to column `to`, as text.
inline std::string RowText(const pc::VideoMemory& video, int row, int from = 1, int to = pc::kColumns) {
  std::string text;
  for (int column = from; column <= to; ++column) text.push_back(static_cast<char>(video.At(column, row).ch));
  return text;
}

// The whole screen, a line of text a row, each without its trailing blanks.
inline std::string ScreenText(const pc::VideoMemory& video) {
  std::string text;
  for (int row = 1; row <= pc::kRows; ++row) {
    std::string line = RowText(video, row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

}  // namespace kelmar::test
