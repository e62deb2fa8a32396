// The converter run as a program in a scratch directory, keys on its
// standard input; and its replacement step in-process over failing files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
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

// The text stops right after the colon with no newline, so the echo of the answer lands on the
// same line. The tests therefore build the expected output as this text plus "Yes" or "No".
const std::string kBanner =
    "Kelmar conversion program v1.20 -> v1.30\n"
    "Converts the door's setup file KELMAR.CFG to the new layout.\n"
    "\n"
    "Continue conversion ? [Y/n] :";
// The three bytes E2 96 A0 are the UTF-8 form of the black square U+25A0. The tests compare these
// strings whole, so a change of one space or newline in the converter's messages must be made here
// too.
const std::string kConverted =
    "\xE2\x96\xA0 Reading setup file.\n"
    "\xE2\x96\xA0 Converting from 1.20 to 1.30 format.\n"
    "\xE2\x96\xA0 Writing new setup file\n"
    "\n"
    "Conversion completed, run kelset to adjust new settings...\n";

// The fields of offsets 0..398 written by hand (the same in both layouts).
void FillShared(Fixture& f) {
  // A string is a length byte followed by its characters, which fixes the sizes: 18 to 90 holds at
  // most 72 characters, 91 to 346 at most 255. Offset 9 is left out on purpose, so bytes 9 to 17
  // keep whatever the fixture held before.
  f.Str(0, "MYNOTE").Str(18, "The title line").Str(91, "yes");
  f.U16(347, 3).U16(349, 7).Str(351, "TAGS.TXT").U8(365, 1).U8(366, 0).U32(367, 14);
  // Two runs of seven 16-bit words, 371 to 384 and 385 to 398. For d = 6 the words sit at 383 and
  // 397 and hold 6 and 17, and the last byte written is 398, the end of the 399-byte record.
  for (int d = 0; d < 7; ++d) f.U16(371 + 2 * d, d).U16(385 + 2 * d, 23 - d);
}

// What a converted record must be: the shared fields, everything else zero.
std::vector<std::uint8_t> Expected130() {
  // Starting from zeros instead of the pattern is what gives the comparison its force: bytes 9 to
  // 17, the tails behind the strings and the added bytes 399 to 405 must all come out zero,
  // whatever the old file held there.
  Fixture f(406);
  FillShared(f);
  return f.bytes;
}

// The combined text keeps the two streams in the order they were written. The separate texts are
// filled only when Run is given arguments and stay empty otherwise.
struct Outcome {
  int exitCode = -1;
  std::string output;      // standard output and error together
  std::string stdoutText;  // each alone
  std::string stderrText;
};

class KelconvProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests that run at the same time in separate
    // processes out of each other's directory.
    dir_ = fs::temp_directory_path() /
           ("kelconv_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Listing and unlinking entries needs owner access to the directory, so it is restored before
    // the removal. The directory has to exist here, because this overload throws on a missing
    // path; a test that deletes it must create it again.
    fs::permissions(dir_, fs::perms::owner_all);
    if (fs::exists(Cfg())) fs::permissions(Cfg(), fs::perms::owner_read | fs::perms::owner_write);
    fs::remove_all(dir_);
  }

  fs::path Cfg() const { return dir_ / "KELMAR.CFG"; }

  void WriteCfg(const std::vector<std::uint8_t>& bytes) { WriteBytes(Cfg(), bytes); }
  std::vector<std::uint8_t> ReadCfg() const { return ReadBytes(Cfg()); }

  // The keys become a file on standard input, so input ends after the last key and an empty string
  // is an immediate end of input. The arguments go into the command unquoted, and the shell splits
  // "--help --version" into two.
  Outcome Run(const std::string& keys, const std::string& args = "") {
    // The key file and the captured output live outside dir_, otherwise Contents() would count
    // them among the converter's files.
    const fs::path scratch = fs::temp_directory_path() / ("kelconv_io_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    WriteAll(scratch / "keys", keys);
    const std::string program = std::string(KELMAR_BINARY_DIR) + "/tools/kelconv/kelconv";
    const std::string io = " < '" + (scratch / "keys").string() + "'";
    const std::string cd = "cd '" + dir_.string() + "' && '" + program + "' " + args + io;
    Outcome outcome;
    // The order of the redirections matters: standard output goes to the file first, then standard
    // error is joined to it.
    const int status = std::system((cd + " > '" + (scratch / "all").string() + "' 2>&1").c_str());
    // std::system returns a wait status, not the exit code, so it must be unpacked. The value -1
    // marks a shell that did not exit normally.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.output = ReadAll(scratch / "all");
    if (!args.empty()) {  // the streams apart (an argument makes no conversion, so a second run is the same)
      std::system((cd + " > '" + (scratch / "out").string() + "' 2> '" + (scratch / "err").string() + "'").c_str());
      outcome.stdoutText = ReadAll(scratch / "out");
      outcome.stderrText = ReadAll(scratch / "err");
    }
    fs::remove_all(scratch);
    return outcome;
  }

  // Every file of the directory with its bytes.
  std::map<std::string, std::vector<std::uint8_t>> Contents() const {
    // The map sorts by name, so a comparison does not depend on the order in which the directory
    // is listed, and a stray temporary file makes it fail.
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& e : fs::directory_iterator(dir_)) files[e.path().filename().string()] = ReadBytes(e.path());
    return files;
  }

  // Names only, in the unspecified order of the directory iterator, which does no harm where a
  // single entry is expected.
  std::vector<fs::path> Entries() const {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }

  fs::path dir_;
};

using Files = std::map<std::string, std::vector<std::uint8_t>>;

// One file named KELMAR.CFG (or none), the answer Y: the converter's text,
// its exit code and the directory afterwards, byte for byte.
TEST_F(KelconvProgram, EachKindOfFileGivesItsTextCodeAndFiles) {
  // The pattern comes first and the fields are written over it, so the bytes that no field names
  // stay non-trivial in the old file and would show up if they were carried into the new one.
  Fixture old = Fixture::Patterned(399);
  FillShared(old);
  // A 1.30 record with a menu file and a reserved field: already converted.
  Fixture current = Fixture::Patterned(406);
  FillShared(current);
  current.Str(9, "KMMENU");
  // Longer than either layout: its first 399 bytes are the old record.
  Fixture longer = Fixture::Patterned(1000);
  FillShared(longer);
  const std::vector<std::uint8_t> empty;
  const std::string notFound = "\xE2\x96\xA0 Error !!!, current setup file KELMAR.CFG not found.\n\n";
  const std::string readError =
      "\xE2\x96\xA0 Reading setup file.\n\n"
      "\xE2\x96\xA0 I/O error 100 (disk read error) while reading the setup file; KELMAR.CFG is unchanged.\n";
  const struct {
    const char* what;
    // An empty optional means no file at all, while an empty vector means a file of 0 bytes. The
    // two give different texts and exit codes.
    std::optional<std::vector<std::uint8_t>> cfg;
    std::string text;  // after "Yes" and its two empty lines
    int exitCode;
    Files after;
  } cases[] = {
      {"399 bytes", old.bytes, kConverted, 0, {{"KELMAR.120", old.bytes}, {"KELMAR.CFG", Expected130()}}},
      {"406 bytes", current.bytes,
       "\xE2\x96\xA0 KELMAR.CFG is already in the 1.30 layout, nothing done !!!\n\n", 0,
       {{"KELMAR.CFG", current.bytes}}},
      {"0 bytes", empty, readError, kelconv::kDiskReadError, {{"KELMAR.CFG", empty}}},
      {"398 bytes", Fixture::Patterned(398).bytes, readError, kelconv::kDiskReadError,
       {{"KELMAR.CFG", Fixture::Patterned(398).bytes}}},
      {"1000 bytes", longer.bytes, kConverted, 0, {{"KELMAR.120", longer.bytes}, {"KELMAR.CFG", Expected130()}}},
      {"missing", std::nullopt, notFound, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A KELMAR.120 left by an earlier case would make the next conversion refuse, so each case
    // starts in an empty directory.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (c.cfg) WriteCfg(*c.cfg);
    const Outcome o = Run("y");
    EXPECT_EQ(o.output, kBanner + "Yes\n\n\n" + c.text);
    EXPECT_EQ(o.exitCode, c.exitCode);
    EXPECT_EQ(Contents(), c.after);
  }
}

TEST_F(KelconvProgram, ATakenKeptNameRefusesTheConversion) {
  Fixture old = Fixture::Patterned(399);
  FillShared(old);
  WriteCfg(old.bytes);
  // These bytes differ from the setup file's, so overwriting the kept file would be noticed.
  const std::vector<std::uint8_t> earlier(399, 0x11);
  WriteBytes(dir_ / "KELMAR.120", earlier);
  const Outcome o = Run("y");
  EXPECT_EQ(o.output, kBanner + "Yes\n\n\n\xE2\x96\xA0 KELMAR.120 already exists, it would hold the old setup "
                                "file: nothing done !!!\n\n");
  EXPECT_EQ(o.exitCode, pc::dos::kFileExists);
  EXPECT_EQ(Contents(), (Files{{"KELMAR.120", earlier}, {"KELMAR.CFG", old.bytes}}));
}

TEST_F(KelconvProgram, OtherKeysAreIgnoredSilently) {
  Fixture old = Fixture::Patterned(399);
  FillShared(old);
  WriteCfg(old.bytes);
  // The x, 1, space, Q and escape before the carriage return leave no trace: the output is the
  // same as for a plain y.
  const Outcome o = Run("x1 Q\x1b" "\r");  // Enter alone is a yes
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.output, kBanner + "Yes\n\n\n" + kConverted);
  EXPECT_EQ(ReadCfg(), Expected130());
}

TEST_F(KelconvProgram, NoLeavesTheFileAlone) {
  // At 123 bytes this file would be a read error after a yes. Getting only "Nothing done" shows
  // that a no is acted on before the file is judged.
  const std::vector<std::uint8_t> junk(123, 0x5A);
  WriteCfg(junk);
  for (const std::string keys : {"n", "xN", ""}) {  // end of input counts as a no
    SCOPED_TRACE(keys);
    const Outcome o = Run(keys);
    EXPECT_EQ(o.exitCode, 0);
    // A key of n is echoed as "No", but at the end of input there is no key to echo.
    EXPECT_EQ(o.output, kBanner + (keys.empty() ? "" : "No") + "\n\n\xE2\x96\xA0 Nothing done !!!\n");
    EXPECT_EQ(Contents(), (Files{{"KELMAR.CFG", junk}}));
  }
}

TEST_F(KelconvProgram, ReadOnlyFileIsNotFound) {
  Fixture old = Fixture::Patterned(399);
  WriteCfg(old.bytes);
  // File modes do not hold back root, so this test needs an ordinary user. The read-only file
  // gives the same text and exit code 0 as a missing one.
  fs::permissions(Cfg(), fs::perms::owner_read);
  const Outcome o = Run("y");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.output, kBanner + "Yes\n\n\n\xE2\x96\xA0 Error !!!, current setup file KELMAR.CFG not found.\n\n");
  EXPECT_EQ(Contents(), (Files{{"KELMAR.CFG", old.bytes}}));
}

// Only a run without arguments converts; the others touch no file.
TEST_F(KelconvProgram, ArgumentsHelpVersionAndUsage) {
  Fixture old = Fixture::Patterned(399);
  WriteCfg(old.bytes);
  const struct {
    std::string args;
    int exitCode;
    std::string out;  // a part of standard output
    std::string err;  // a part of standard error
  } cases[] = {
      {"--help", 0, "See kelconv(1).", ""},
      {"--version", 0, "kelconv 1.30\n", ""},
      {"-x", 2, "", "usage: kelconv"},
      {"KELMAR.CFG", 2, "", "usage: kelconv"},
      {"--help --version", 2, "", "usage: kelconv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome o = Run("y", c.args);
    EXPECT_EQ(o.exitCode, c.exitCode);
    // An empty expected part is found at position 0 and so matches anything; the check below that
    // the other stream is empty does the work for that side.
    EXPECT_NE(o.stdoutText.find(c.out), std::string::npos) << o.stdoutText;
    EXPECT_NE(o.stderrText.find(c.err), std::string::npos) << o.stderrText;
    if (c.exitCode == 0) EXPECT_EQ(o.stderrText, "");
    else EXPECT_EQ(o.stdoutText, "");
    EXPECT_EQ(Contents(), (Files{{"KELMAR.CFG", old.bytes}}));
  }
  const Outcome help = Run("", "--help");
  EXPECT_NE(help.stdoutText.find("usage: kelconv"), std::string::npos);
  EXPECT_NE(help.stdoutText.find("KELMAR.CFG"), std::string::npos);  // what it reads
}

// The replacement step over files that fail on purpose.
class KelconvReplace : public KelconvProgram {
 protected:
  // Runs the converter in this process with every question answered y, collecting its text in
  // `output`. That lets a test put failing files under it, which a separate program would not
  // allow.
  int Convert(pc::Files& files) {
    const kelconv::Console console{[&](std::string_view t) { output += t; }, [](std::uint8_t) {}, [] {},
                                   [] { return std::optional<std::uint8_t>('y'); }};
    return kelconv::Run(files, console);
  }
  // Maps drive C to the scratch directory. Within this class the name hides the map alias Files.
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
  // Most cases expect the failing call's own error code as exit code. The short write carries
  // error 0 and a count of 200, less than the 406-byte record, so the converter has to notice the
  // count itself and give kDiskWriteError.
  const struct {
    pc::FileFault fault;
    int exitCode;
  } cases[] = {
      {Fault(pc::FileOp::kCreate, pc::dos::kAccessDenied), 5},
      {Fault(pc::FileOp::kWrite, pc::dos::kDiskFull), 39},
      {{.op = pc::FileOp::kWrite, .error = 0, .shortCount = 200}, kelconv::kDiskWriteError},
      {Fault(pc::FileOp::kClose, pc::dos::kWriteFault, "KELCONV"), 29},
      {Fault(pc::FileOp::kCreateNew, pc::dos::kAccessDenied, "KELMAR.120"), 5},
      {Fault(pc::FileOp::kWrite, pc::dos::kDiskFull, "KELMAR.120"), 39},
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
    // The directory is not emptied between cases, so neither a temporary file nor a half-made
    // KELMAR.120 may survive a failure.
    EXPECT_EQ(Entries(), std::vector<fs::path>{"KELMAR.CFG"});
  }
}

}  // namespace
