// What the whole-program tests on mkbbs's sample BBS share: the programs they
// run, the sample BBS (written by mkbbs, its note files, the environment its
// env.sh sets), and reading what the caller's receiver left.
#pragma once
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/bytes.h"
#include "tests/harness/caller_steps.h"
#include "tests/harness/harness.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {

inline const std::filesystem::path kMkbbs = BuiltProgram("tools/mkbbs/mkbbs");
inline constexpr char kRz[] = "/usr/bin/rz";

inline const std::string kNoteAns = std::string(mkbbs::kTextDir) + "/KMNOTE.ANS";
inline const std::string kNoteAsc = std::string(mkbbs::kTextDir) + "/KMNOTE.ASC";

// Every file in `directory`, by name, with its bytes (what a caller's
// receiver left there).
inline std::map<std::string, std::string> FilesIn(const std::filesystem::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    files[entry.path().filename().string()] = ReadAll(entry.path());
  }
  return files;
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

// Writes the sample BBS (mkbbs, with `options` such as "--base=reader")
// into the harness's directory and gives the door the environment its
// env.sh sets.
inline ::testing::AssertionResult WriteSampleBbs(Harness& h, const std::string& options = "") {
  const std::string command =
      "'" + kMkbbs.string() + "' " + options + " '" + h.Dir().string() + "' >/dev/null";
  if (std::system(command.c_str()) != 0) return ::testing::AssertionFailure() << "mkbbs failed";
  const auto script = h.ReadFile("env.sh");
  if (!script) return ::testing::AssertionFailure() << "mkbbs wrote no env.sh";
  for (const auto& [name, value] : ExportsOf(*script)) h.env[name] = value;
  if (h.env.count("KELMAR_DRIVE_C") != 1) return ::testing::AssertionFailure() << *script;
  return ::testing::AssertionSuccess();
}

// Doors on nodes 1 to `count` of the sample BBS that `first` holds, none
// with a console: nodes 2 and up get copies of node 1's drop files, and a
// harness each on `first`'s BBS. `doors` lists every node's harness, `first`
// included; the caller starts them (in NODE<n>).
struct NodeDoors {
  std::vector<std::unique_ptr<Harness>> others;
  std::vector<Harness*> doors;
};
inline NodeDoors MakeNodeDoors(Harness& first, int count) {
  NodeDoors nodes;
  const auto node = [](int n) { return "NODE" + std::to_string(n); };
  first.console = false;
  nodes.doors.push_back(&first);
  for (int n = 2; n <= count; ++n) {
    std::filesystem::create_directories(first.Dir() / node(n));
    for (const char* file : {"EXITINFO.BBS", "DORINFO1.DEF"})
      std::filesystem::copy_file(first.Dir() / node(1) / file, first.Dir() / node(n) / file);
    nodes.others.push_back(std::make_unique<Harness>());
    nodes.others.back()->env = first.env;
    nodes.others.back()->console = false;
    nodes.doors.push_back(nodes.others.back().get());
  }
  return nodes;
}

}  // namespace kelmar::test
