// `kelbase check` on the base a whole-program test leaves behind: a test
// that ends with a sound base (every file in step, as an independent reader
// sees it) calls ExpectSoundBase.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/harness/harness.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {

struct KelbaseRun {
  int code = -1;
  std::string out;
};

// kelbase check on the sample BBS's message base under `h`.
inline KelbaseRun KelbaseCheck(const Harness& h) {
  const std::filesystem::path base = h.Dir() / std::string(mkbbs::kMsgBaseDir);
  const std::filesystem::path out = h.Dir() / "kelbase.out";
  const std::string command = "'" + BuiltProgram("tools/kelbase/kelbase").string() + "' check '" + base.string() +
                              "' >'" + out.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(out, std::ios::binary);
  KelbaseRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(std::istreambuf_iterator<char>(in), {})};
  std::filesystem::remove(out);
  return run;
}

inline void ExpectSoundBase(const Harness& h) {
  const KelbaseRun run = KelbaseCheck(h);
  EXPECT_EQ(run.code, 0) << "kelbase check:\n" << run.out;
}

}  // namespace kelmar::test
