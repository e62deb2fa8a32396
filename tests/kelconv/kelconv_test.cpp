// The converter run as a program in a scratch directory, keys on its
// standard input; and its replacement step in-process over failing files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/fakes/faulty_files.h"
#include "pc/linux_files.h"
#include "tests/harness/bytes.h"
#include "tests/harness/file_fault.h"
#include "tests/records/fixture.h"
#include "tools/kelconv/convert.h"

namespace {

namespace fs = std::filesystem;
using kelmar::test::Fault;
using kelmar::test::Fixture;
using kelmar::test::ReadAll;
using kelmar::test::ReadBytes;
using kelmar::test::WriteAll;
using kelmar::test::WriteBytes;

const std::string kBanner =
    "Kelmar conversion program v1.20 -> v1.30\n"
    "Converts the door's setup file KELMAR.CFG to the new layout.\n"
    "\n"
    "Continue conversion ? [Y/n] :";
const std::string kCompleted =
    "Yes\n\n\n"
    "\xE2\x96\xA0 Reading setup file.\n"
    "\xE2\x96\xA0 Converting from 1.20 to 1.30 format.\n"
    "\xE2\x96\xA0 Writing new setup file\n"
    "\n"
    "Conversion completed, run KELSET.EXE to adjust new settings...\n";

// The fields of offsets 0..398 written by hand (the same in both layouts).
void FillShared(Fixture& f) {
  f.Str(0, "MYNOTE").Str(18, "The title line").Str(91, "yes");
  f.U16(347, 3).U16(349, 7).Str(351, "TAGS.TXT").U8(365, 1).U8(366, 0).U32(367, 14);
  for (int d = 0; d < 7; ++d) f.U16(371 + 2 * d, d).U16(385 + 2 * d, 23 - d);
}

// What a converted record must be: the shared fields, everything else zero.
std::vector<std::uint8_t> Expected130() {
  Fixture f(406);
  FillShared(f);
  return f.bytes;
}

struct Outcome {
  int exitCode = -1;
  std::string output;
};

class KelconvProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kelconv_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all);
    if (fs::exists(Cfg())) fs::permissions(Cfg(), fs::perms::owner_read | fs::perms::owner_write);
    fs::remove_all(dir_);
  }

  fs::path Cfg() const { return dir_ / "KELMAR.CFG"; }

  void WriteCfg(const std::vector<std::uint8_t>& bytes) { WriteBytes(Cfg(), bytes); }
  std::vector<std::uint8_t> ReadCfg() const { return ReadBytes(Cfg()); }

  Outcome Run(const std::string& keys) {
    const fs::path input = dir_ / ".keys";
    const fs::path output = dir_ / ".out";
    WriteAll(input, keys);
    const std::string program = std::string(KELMAR_BINARY_DIR) + "/tools/kelconv/kelconv";
    const std::string command = "cd '" + dir_.string() + "' && '" + program + "' < .keys > .out 2>&1";
    const int status = std::system(command.c_str());
    Outcome outcome;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.output = ReadAll(output);
    fs::remove(input);
    fs::remove(output);
    return outcome;
  }

  std::vector<fs::path> Entries() const {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }

  fs::path dir_;
};

TEST_F(KelconvProgram, EnterAloneConverts399To406Bytes) {
  Fixture old = Fixture::Patterned(399);
  FillShared(old);
  WriteCfg(old.bytes);
  const Outcome o = Run("\r");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.output, kBanner + kCompleted);
  EXPECT_EQ(ReadCfg(), Expected130());
  EXPECT_EQ(Entries(), std::vector<fs::path>{"KELMAR.CFG"});  // no temporary file left
}

TEST_F(KelconvProgram, OtherKeysAreIgnoredSilently) {
  Fixture old = Fixture::Patterned(399);
  FillShared(old);
  WriteCfg(old.bytes);
  const Outcome o = Run("x1 Q\x1b" "y");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.output, kBanner + kCompleted);
  EXPECT_EQ(ReadCfg().size(), 406u);
}

TEST_F(KelconvProgram, NoLeavesTheFileAlone) {
  const std::vector<std::uint8_t> junk(123, 0x5A);
  WriteCfg(junk);
  for (const std::string keys : {"n", "xN", ""}) {  // end of input counts as a no
    SCOPED_TRACE(keys);
    const Outcome o = Run(keys);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.output, kBanner + (keys.empty() ? "" : "No") + "\n\n\xE2\x96\xA0 Nothing done !!!\n");
    EXPECT_EQ(ReadCfg(), junk);
  }
}

TEST_F(KelconvProgram, ConvertsA130FileAgainAndDropsAnyTail) {
  // A 1.30 record with a menu file and a non-zero reserved field, plus
  // extra bytes beyond: only the first 399 bytes count.
  Fixture current = Fixture::Patterned(500);
  FillShared(current);
  current.Str(9, "MENU");
  WriteCfg(current.bytes);
  const Outcome o = Run("Y");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(ReadCfg(), Expected130());
}

TEST_F(KelconvProgram, ShortFileReportsTheReadErrorAndStaysAsItWas) {
  Fixture shortFile = Fixture::Patterned(398);
  WriteCfg(shortFile.bytes);
  const Outcome o = Run("y");
  EXPECT_EQ(o.exitCode, kelconv::kDiskReadError);
  EXPECT_EQ(o.output, kBanner + "Yes\n\n\n\xE2\x96\xA0 Reading setup file.\n\n"
                      "\xE2\x96\xA0 I/O error 100 (disk read error) while reading the setup file; "
                      "KELMAR.CFG is unchanged.\n");
  EXPECT_EQ(ReadCfg(), shortFile.bytes);
  EXPECT_EQ(Entries(), std::vector<fs::path>{"KELMAR.CFG"});
}

TEST_F(KelconvProgram, MissingOrReadOnlyFileIsNotFound) {
  const std::string notFound = kBanner + "Yes\n\n\n\xE2\x96\xA0 Error !!!, current setup file KELMAR.CFG not found.\n\n";
  Outcome o = Run("y");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.output, notFound);
  EXPECT_TRUE(Entries().empty());

  Fixture old = Fixture::Patterned(399);
  WriteCfg(old.bytes);
  fs::permissions(Cfg(), fs::perms::owner_read);
  o = Run("y");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.output, notFound);
  EXPECT_EQ(ReadCfg(), old.bytes);
}

// The replacement step over files that fail on purpose.
class KelconvReplace : public KelconvProgram {
 protected:
  int Convert(pc::Files& files) {
    const kelconv::Console console{[&](std::string_view t) { output += t; }, [](std::uint8_t) {}, [] {},
                                   [] { return std::optional<std::uint8_t>('y'); }};
    return kelconv::Run(files, console);
  }
  pc::LinuxFiles Files() {
    pc::DriveMap map;
    map.drives['C'] = dir_.string();
    return pc::LinuxFiles(map);
  }
  std::string output;
};

TEST_F(KelconvReplace, FailedWriteKeepsTheOldSettings) {
  Fixture old = Fixture::Patterned(399);
  FillShared(old);
  const struct {
    pc::FileFault fault;
    int exitCode;
  } cases[] = {
      {Fault(pc::FileOp::kCreate, pc::dos::kAccessDenied), 5},
      {Fault(pc::FileOp::kWrite, pc::dos::kDiskFull), 39},
      {{.op = pc::FileOp::kWrite, .error = 0, .shortCount = 200}, kelconv::kDiskWriteError},
      {Fault(pc::FileOp::kClose, pc::dos::kWriteFault, "KELCONV"), 29},
      {Fault(pc::FileOp::kRenameOver, pc::dos::kAccessDenied), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exitCode);
    WriteCfg(old.bytes);
    pc::LinuxFiles disk = Files();
    pc::FaultyFiles faulty(disk);
    faulty.Fail(c.fault);
    output.clear();
    EXPECT_EQ(Convert(faulty), c.exitCode);
    EXPECT_NE(output.find("I/O error " + std::to_string(c.exitCode)), std::string::npos) << output;
    EXPECT_NE(output.find("KELMAR.CFG is unchanged"), std::string::npos) << output;
    EXPECT_EQ(ReadCfg(), old.bytes);
    EXPECT_EQ(Entries(), std::vector<fs::path>{"KELMAR.CFG"});
  }
}

}  // namespace
