// The ANSI display text the output benchmarks send: full coloured lines with
// cursor moves, as ANSI art and the door's own screens look.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// Lines of ANSI text, `bytes` in all, drawn on rows 1 to `rows`.
inline std::vector<std::string> AnsiText(std::size_t bytes, unsigned rows) {
  static const char* kColours[] = {"\x1b[0;36m", "\x1b[1;33m", "\x1b[0;1;34;44m", "\x1b[0m",
                                   "\x1b[32m",   "\x1b[1;31m", "\x1b[5;35m",      "\x1b[0;37;40m"};
  std::vector<std::string> lines;
  std::size_t total = 0;
  for (unsigned n = 0; total < bytes; ++n) {
    std::string line = "\x1b[" + std::to_string(n % rows + 1) + ";1H";
    for (int part = 0; part < 6; ++part) {
      line += kColours[(n + part) % 8];
      for (int i = 0; i < 9; ++i) line += static_cast<char>(i % 3 ? 'a' + (n + i) % 26 : '\xdb');
    }
    line += "\x1b[K\r\n";
    total += line.size();
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace bench
