// What the whole-program download tests share: the programs they run, the
// sample BBS's note files, and reading the environment mkbbs's env.sh sets.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "tests/harness/harness.h"
#include "tools/mkbbs/sample_bbs.h"

namespace door_session {

inline const std::filesystem::path kDoor = harness::BuiltProgram("app/kelmar");
inline const std::filesystem::path kMkbbs = harness::BuiltProgram("tools/mkbbs/mkbbs");
inline constexpr char kRz[] = "/usr/bin/rz";

inline const std::string kNoteAns = std::string(mkbbs::kTextDir) + "/KMNOTE.ANS";
inline const std::string kNoteAsc = std::string(mkbbs::kTextDir) + "/KMNOTE.ASC";

inline std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The variables env.sh exports ("export NAME='value'" lines, the value in
// shell single quotes).
inline std::map<std::string, std::string> ExportsOf(const std::string& script) {
  std::map<std::string, std::string> vars;
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("export ", 0) != 0) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value;
    bool quoted = false;
    for (std::size_t i = eq + 1; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '\'') {
        quoted = !quoted;
      } else if (c == '\\' && !quoted && i + 1 < line.size()) {
        value += line[++i];
      } else {
        value += c;
      }
    }
    vars[line.substr(7, eq - 7)] = value;
  }
  return vars;
}

}  // namespace door_session
