// kelset run as a program on a KELMAR.CFG in a scratch directory: every
// field set, read back by the door's own reader and shown again; every
// refusal leaves the directory as it was, byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "config/door_config_file.h"
#include "pc/linux_files.h"
#include "tests/harness/bytes.h"
#include "tests/records/fixture.h"
#include "tools/kelset/kelset.h"
#include "tools/kelset/settings.h"

namespace {

namespace fs = std::filesystem;
using kelmar::DoorConfig;
using kelmar::test::Fixture;
using kelmar::test::ReadAll;
using kelmar::test::ReadBytes;
using kelmar::test::WriteBytes;

const std::string kKelset = std::string(KELMAR_BINARY_DIR) + "/tools/kelset/kelset";
// The door files of the build tree, handed to kelset through --from so that the test does not
// depend on an installed copy.
const std::string kShare = std::string(KELMAR_BINARY_DIR) + "/share/kelmar";

// A 1.30 record whose every byte no field names holds a pattern (the bytes
// behind each string's characters, the reserved field), with valid strings.
Fixture Record() {
  // The pattern must come before the strings. "KMNOTE" then takes bytes 0 to 6 and leaves the
  // pattern in 7 and 8, so a change that cleared or rewrote a string's tail would be seen.
  Fixture f = Fixture::Patterned(406);
  f.Str(0, "KMNOTE").Str(9, "MENU").Str(18, "Title").Str(91, "no").Str(351, "T.TXT");
  return f;
}

// The streams are kept apart because a refusal must leave standard output empty and give its
// reason on standard error. An exitCode of -1 means the shell did not exit normally.
struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

using Files = std::map<std::string, std::vector<std::uint8_t>>;

// Each test works in a directory of its own and starts the real program through Run. Contents()
// then takes a snapshot for comparing the directory before and after, and Shown() asks the program
// itself for one setting.
class KelsetProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kelset_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Cfg() const { return dir_ / "KELMAR.CFG"; }

  // kelset with `args` in the scratch directory, under the locale `lang`.
  Outcome Run(const std::vector<std::string>& args, const std::string& lang = "C.UTF-8") {
    // LC_ALL and LC_CTYPE outrank LANG, so both are removed from the environment; otherwise the
    // locale of the machine running the tests would decide how characters are read and shown.
    std::string command = "cd '" + dir_.string() + "' && env -u LC_ALL -u LC_CTYPE LANG=" + lang + " '" + kKelset + "'";
    for (const std::string& arg : args) {
      std::string quoted = "'";
      // Inside single quotes the shell takes everything literally except the quote itself, which
      // has to close the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
      // Spaces and empty arguments thus reach kelset unchanged.
      for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
      command += " " + quoted + "'";
    }
    command += " >'" + (scratch_ / "out").string() + "' 2>'" + (scratch_ / "err").string() + "'";
    // The captures go to a directory beside dir_, not into it, so that they never appear in
    // Contents().
    fs::create_directories(scratch_);
    const int status = std::system(command.c_str());
    Outcome o;
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = ReadAll(scratch_ / "out");
    o.err = ReadAll(scratch_ / "err");
    return o;
  }

  // Every file of the scratch directory with its bytes.
  Files Contents() const {
    Files files;
    for (const auto& e : fs::directory_iterator(dir_)) files[e.path().filename().string()] = ReadBytes(e.path());
    return files;
  }

  // The line kelset shows for `name` now.
  std::string Shown(const std::string& name) {
    const Outcome o = Run({});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    const std::string prefix = "\n" + name + " = ";
    // The newline put in front lets a name match only at the start of a line, the first line
    // included.
    const std::size_t at = ("\n" + o.out).find(prefix);
    if (at == std::string::npos) return "(not shown)";
    // Positions in the searched text are one higher than in o.out because of the added newline,
    // hence the minus 1. For NoteName on the first line, at is 0 and the prefix has 12 characters,
    // so the value starts at index 11, just behind "NoteName = ".
    const std::string rest = o.out.substr(at + prefix.size() - 1);
    return name + " = " + rest.substr(0, rest.find('\n'));
  }

  fs::path dir_;
  // Named after the process only, so the tests of one process share it; each run overwrites both
  // capture files before they are read.
  fs::path scratch_ = fs::temp_directory_path() / ("kelset_io_" + std::to_string(::getpid()));
};

TEST_F(KelsetProgram, ShowsEveryFieldOfTheRecord) {
  Fixture f(406);
  // The title mixes a code page 437 letter, 82 hex for é, with the control codes 01 and 1B, so
  // that one string covers both ways of showing characters.
  f.Str(0, "KMNOTE").Str(9, "").Str(18, "Caf\x82 \x01\x1b").Str(91, "yes").U16(347, 5).U16(349, 2);
  // All 32 bits set must show as -1, because the colour is signed, while a byte of 255 shows as
  // 255 because it is not.
  f.Str(351, "TAGLINES.TXT").U8(365, 1).U8(366, 255).U32(367, static_cast<std::uint32_t>(-1));
  // The second row runs from 65535 down to 65529, values that would turn negative if the words
  // were read as signed.
  for (int d = 0; d < 7; ++d) f.U16(371 + 2 * d, d).U16(385 + 2 * d, 65535 - d);
  f.bytes[10] = 'X';  // behind MenuFile's length byte 0: not a character of it
  WriteBytes(Cfg(), f.bytes);
  // These lines hold plain ASCII only and are therefore the same in both locales; just the title
  // differs.
  const std::string rest =
      "ClearAfterNote = yes\n"
      "NoteDateFormat = 5\n"
      "SysopMsgArea = 2\n"
      "TaglineFile = TAGLINES.TXT\n"
      "UseEms = 1\n"
      "LogNoteText = 255\n"
      "NoteColour = -1\n"
      "PrintFrom = 0,1,2,3,4,5,6\n"
      "PrintUntil = 65535,65534,65533,65532,65531,65530,65529\n";
  Outcome o = Run({});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.err, "");
  // In a UTF-8 locale each character is its code page 437 glyph, so control
  // codes show as the PC shows them and reach the terminal inert.
  EXPECT_EQ(o.out, "NoteName = KMNOTE\nMenuFile = \nTitleLine = Caf\xC3\xA9 \xE2\x98\xBA\xE2\x86\x90\n" + rest);
  o = Run({}, "C");
  EXPECT_EQ(o.exitCode, 0);
  // Outside UTF-8 the byte 82 goes out as it is, and each of the two control codes is replaced by
  // a dot.
  EXPECT_EQ(o.out, "NoteName = KMNOTE\nMenuFile = \nTitleLine = Caf\x82 ..\n" + rest);
  EXPECT_EQ(ReadBytes(Cfg()), f.bytes);
  // Showing is read-only: no backup and no temporary file may appear beside the settings.
  EXPECT_EQ(Contents().size(), 1u);
}

// The expected result is stated independently of kelset: once as bytes at fixed offsets and once
// through the door's reader. An offset that is wrong in the same way when writing and showing
// would still be caught.
struct FieldCase {
  std::string setting;
  std::function<void(Fixture&)> layout;             // the bytes the change writes, by offset
  std::function<bool(const DoorConfig&)> readBack;  // what the door's reader then finds
  std::string shown;
};

TEST_F(KelsetProgram, SetsEveryFieldKeepingEveryOtherByte) {
  // Fills the field completely: the length byte at 91 and 255 characters up to 346, directly
  // before the number at 347. Two of the cases' functions hold it by reference, so it has to
  // outlive the array.
  const std::string longest(255, 'y');
  // Some cases cover more than the value: "logNOTEtext" shows that case in names is ignored, the
  // title keeps its leading, double and trailing spaces, and the list accepts spaces around its
  // numbers. The title's literal is split after E1 because the following e would otherwise be read
  // as another hex digit of the escape.
  const FieldCase cases[] = {
      {"NoteName=ABCDEFGH", [](Fixture& f) { f.Str(0, "ABCDEFGH"); },
       [](const DoorConfig& c) { return c.noteName == "ABCDEFGH"; }, "NoteName = ABCDEFGH"},
      {"MenuFile=KMMENU", [](Fixture& f) { f.Str(9, "KMMENU"); },
       [](const DoorConfig& c) { return c.menuFile == "KMMENU"; }, "MenuFile = KMMENU"},
      {"MenuFile=", [](Fixture& f) { f.Str(9, ""); }, [](const DoorConfig& c) { return c.menuFile.empty(); },
       "MenuFile = "},
      {"TitleLine=  Grüße ☺ from  the door ", [](Fixture& f) { f.Str(18, "  Gr\x81\xE1" "e \x01 from  the door "); },
       [](const DoorConfig& c) { return c.titleLine == "  Gr\x81\xE1" "e \x01 from  the door "; },
       "TitleLine =   Grüße ☺ from  the door "},
      {"ClearAfterNote=" + longest, [&](Fixture& f) { f.Str(91, longest); },
       [&](const DoorConfig& c) { return c.clearAfterNote == longest; }, "ClearAfterNote = " + longest},
      {"NoteDateFormat=65535", [](Fixture& f) { f.U16(347, 65535); },
       [](const DoorConfig& c) { return c.noteDateFormat == 65535; }, "NoteDateFormat = 65535"},
      {"SysopMsgArea=0", [](Fixture& f) { f.U16(349, 0); }, [](const DoorConfig& c) { return c.sysopMsgArea == 0; },
       "SysopMsgArea = 0"},
      {"TaglineFile=TAGLINES.TXT", [](Fixture& f) { f.Str(351, "TAGLINES.TXT"); },
       [](const DoorConfig& c) { return c.taglineFile == "TAGLINES.TXT"; }, "TaglineFile = TAGLINES.TXT"},
      {"UseEms=255", [](Fixture& f) { f.U8(365, 255); }, [](const DoorConfig& c) { return c.useEms == 255; },
       "UseEms = 255"},
      {"logNOTEtext=0", [](Fixture& f) { f.U8(366, 0); }, [](const DoorConfig& c) { return c.logNoteText == 0; },
       "LogNoteText = 0"},
      {"NoteColour=-2147483648", [](Fixture& f) { f.U32(367, 0x80000000u); },
       [](const DoorConfig& c) { return c.noteColour == INT32_MIN; }, "NoteColour = -2147483648"},
      {"NoteColour=2147483647", [](Fixture& f) { f.U32(367, 0x7FFFFFFFu); },
       [](const DoorConfig& c) { return c.noteColour == INT32_MAX; }, "NoteColour = 2147483647"},
      {"PrintFrom=0,9,9,9,9,9,0",
       [](Fixture& f) { for (int d = 0; d < 7; ++d) f.U16(371 + 2 * d, d == 0 || d == 6 ? 0 : 9); },
       [](const DoorConfig& c) { return c.printFrom == std::array<std::uint16_t, 7>{0, 9, 9, 9, 9, 9, 0}; },
       "PrintFrom = 0,9,9,9,9,9,0"},
      {"PrintUntil= 24, 23,22 ,21,20,19,65535",
       [](Fixture& f) { for (int d = 0; d < 6; ++d) f.U16(385 + 2 * d, 24 - d); f.U16(397, 65535); },
       [](const DoorConfig& c) { return c.printUntil == std::array<std::uint16_t, 7>{24, 23, 22, 21, 20, 19, 65535}; },
       "PrintUntil = 24,23,22,21,20,19,65535"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.setting);
    const Fixture before = Record();
    WriteBytes(Cfg(), before.bytes);
    // The backup of the previous case is removed, so the one found afterwards must come from this
    // run. Removing a file that is not there is no error.
    fs::remove(dir_ / "KELMAR.BAK");
    const Outcome o = Run({c.setting});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out + o.err, "");
    // The expectation is the old record with nothing but this case's bytes changed, so a write
    // that touches any neighbouring byte fails. Comparing the whole directory also demands the
    // backup and rules out a leftover temporary file.
    Fixture expected = before;
    c.layout(expected);
    EXPECT_EQ(Contents(), (Files{{"KELMAR.BAK", before.bytes}, {"KELMAR.CFG", expected.bytes}}));

    pc::DriveMap map;
    map.drives['C'] = dir_.string();
    pc::LinuxFiles files(map);
    // The reader takes a directory with its trailing slash and finds KELMAR.CFG there itself.
    const kelmar::DoorConfigRead read = kelmar::ReadDoorConfigFile(files, dir_.string() + "/");
    // A fatal check, since the configuration is worth comparing only after a good read. It ends
    // the whole test, including the cases still to come.
    ASSERT_EQ(read.status, kelmar::DoorConfigStatus::kOk);
    EXPECT_TRUE(c.readBack(read.config));
    // The name is cut from the expected line, up to its first space, and not from the setting. For
    // "logNOTEtext=0" that looks up "LogNoteText", the spelling kelset prints.
    EXPECT_EQ(Shown(c.shown.substr(0, c.shown.find(' '))), c.shown);
  }
}

TEST_F(KelsetProgram, SeveralSettingsInOneRunAndTheOldFileKept) {
  const Fixture first = Record();
  WriteBytes(Cfg(), first.bytes);
  ASSERT_EQ(Run({"NoteName=ONE", "UseEms=1", "NoteName=TWO"}).exitCode, 0);  // the last one counts
  Fixture second = first;
  second.Str(0, "TWO").U8(365, 1);
  // Three settings in one run make one backup, holding the file as it was before the first of
  // them, with no state in between.
  EXPECT_EQ(Contents(), (Files{{"KELMAR.BAK", first.bytes}, {"KELMAR.CFG", second.bytes}}));
  // A second change keeps the file as it was just before it.
  ASSERT_EQ(Run({"-f", Cfg().string(), "SysopMsgArea=9"}).exitCode, 0);
  Fixture third = second;
  third.U16(349, 9);
  // The second change replaces the backup, so only one step back is kept and the first record is
  // gone.
  EXPECT_EQ(Contents(), (Files{{"KELMAR.BAK", second.bytes}, {"KELMAR.CFG", third.bytes}}));
}

struct Refusal {
  std::vector<std::string> args;
  std::vector<std::uint8_t> file;  // KELMAR.CFG before (none when empty and `missing`)
  std::string reason;              // a part of standard error
  // Tells a missing file from one of 0 bytes, since `file` is empty for both and they are refused
  // for different reasons.
  bool missing = false;
};

TEST_F(KelsetProgram, RefusalsLeaveTheFileByteForByte) {
  const std::vector<std::uint8_t> good = Record().bytes;
  const std::vector<std::uint8_t> old120 = Fixture::Patterned(399).bytes;
  // Many limits are tried one step outside: 9 characters for 8, 256 for a byte, 65536 for a word,
  // 2147483648 for the signed colour. The long row of nines exceeds even 64 bits and must be
  // refused, not wrapped around. Cases without arguments show that a file of the wrong size is not
  // displayed either.
  const Refusal cases[] = {
      {{"Colour=3"}, good, "no setting is named \"Colour\""},
      {{"NoteName=NINECHARS"}, good, "NoteName: 9 characters, at most 8 fit"},
      {{"TaglineFile=FOURTEEN.CHARS"}, good, "TaglineFile: 14 characters, at most 13 fit"},
      {{"TitleLine=" + std::string(73, 'x')}, good, "TitleLine: 73 characters, at most 72 fit"},
      {{"TitleLine=price €5"}, good, "no code page 437 form"},
      {{"UseEms=256"}, good, "UseEms: 256 does not fit the field (0 to 255)"},
      {{"NoteDateFormat=-1"}, good, "NoteDateFormat: -1 does not fit the field (0 to 65535)"},
      {{"NoteColour=2147483648"}, good, "NoteColour: 2147483648 does not fit"},
      {{"SysopMsgArea=99999999999999999999999"}, good, "SysopMsgArea: 99999999999999999999999 does not fit"},
      {{"PrintFrom=1,2,3,4,5,6,65536"}, good, "PrintFrom: 65536 does not fit"},
      {{"NoteColour=red"}, good, "NoteColour: \"red\" is not a number"},
      {{"UseEms="}, good, "UseEms: \"\" is not a number"},
      {{"LogNoteText=1.5"}, good, "LogNoteText: \"1.5\" is not a number"},
      {{"PrintUntil=1,2,x,4,5,6,7"}, good, "PrintUntil: \"x\" is not a number"},
      {{"PrintUntil=1,2,3"}, good, "PrintUntil: 3 values, expected 7"},
      {{"PrintUntil=1,2,3,4,5,6,7,8"}, good, "PrintUntil: 8 values, expected 7"},
      {{"NoteName"}, good, "\"NoteName\" is not Name=value"},
      {{"UseEms=1", "NoteName=TOOLONGNAME"}, good, "nothing changed in KELMAR.CFG"},  // one bad: none made
      {{}, old120, "1.20 layout (399 bytes): convert it with kelconv"},
      {{"UseEms=1"}, old120, "1.20 layout (399 bytes): convert it with kelconv"},
      {{}, {}, "0 bytes, expected 406"},
      {{"UseEms=1"}, Fixture::Patterned(405).bytes, "405 bytes, expected 406"},
      {{"UseEms=1"}, Fixture::Patterned(407).bytes, "407 bytes, expected 406"},
      {{}, Fixture::Patterned(1000).bytes, "1000 bytes, expected 406"},
      {{"UseEms=1"}, {}, "cannot open KELMAR.CFG: file not found", true},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.reason);
    // Without this the case of the missing file would find the KELMAR.CFG of the case before it.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (!c.missing) WriteBytes(Cfg(), c.file);
    const Files before = Contents();
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    // An equal snapshot means more than unchanged settings: a refused run must not leave a backup
    // or a temporary file either, and a missing file must stay missing.
    EXPECT_EQ(Contents(), before);
  }
}

// A write that cannot be made (here: a directory where the temporary file
// or the backup goes) changes nothing and says which file failed.
TEST_F(KelsetProgram, AFailedWriteLeavesTheFileAsItWas) {
  for (const std::string blocked : {"KELSET.$$$", "KELMAR.BAK"}) {
    SCOPED_TRACE(blocked);
    fs::remove_all(dir_);
    // The entry inside matters: a directory cannot be opened for writing, and one that is not
    // empty cannot be replaced by a rename or removed by a plain remove. The name therefore stays
    // blocked for the whole run.
    fs::create_directories(dir_ / blocked / "inside");
    WriteBytes(Cfg(), Record().bytes);
    const Outcome o = Run({"UseEms=1"});
    EXPECT_EQ(o.exitCode, 1);
    // The message names the backup in both cases, also when it is the temporary file's name that
    // is blocked.
    EXPECT_NE(o.err.find("cannot write KELMAR.BAK"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("nothing changed in KELMAR.CFG"), std::string::npos) << o.err;
    EXPECT_EQ(ReadBytes(Cfg()), Record().bytes);
    EXPECT_TRUE(fs::is_directory(dir_ / blocked / "inside"));
  }
}

TEST_F(KelsetProgram, HelpVersionAndUsageErrors) {
  Outcome o = Run({"--help"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_NE(o.out.find("usage: kelset"), std::string::npos);
  EXPECT_NE(o.out.find("KELMAR.CFG"), std::string::npos);
  EXPECT_NE(o.out.find("See kelset(1)."), std::string::npos);
  EXPECT_EQ(o.err, "");
  o = Run({"--version"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out, "kelset 1.30\n");
  // Valid settings are put in place first, so a bad command line that still took effect, such as
  // the UseEms=1 given beside --help, would show in the comparison.
  WriteBytes(Cfg(), Record().bytes);
  const Files before = Contents();
  // Options without their value, options that exclude a setting, and --from without --new. They
  // end with exit code 2, which sets a wrong command line apart from a refused change with code 1.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--frobnicate"}, {"-f"}, {"--help", "UseEms=1"}, {"--new"}, {"--new", "x", "UseEms=1"}, {"--from", "x"}}) {
    o = Run(args);
    EXPECT_EQ(o.exitCode, 2) << args[0];
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("usage: kelset"), std::string::npos);
    EXPECT_EQ(Contents(), before);
  }
}

TEST_F(KelsetProgram, NewMakesADoorDirectoryFromTheDoorFiles) {
  // Neither door nor door/node exists yet, so kelset has to create both levels. The relative path
  // counts from dir_, where Run starts the program.
  Outcome o = Run({"--new", "door/node", "--from", kShare});
  EXPECT_EQ(o.exitCode, 0) << o.err;
  const fs::path door = dir_ / "door" / "node";
  // The directory is printed as an absolute path although it was given as a relative one, so the
  // line holds from any working directory.
  EXPECT_NE(o.out.find("KELMAR_DOOR_DIR=" + door.string() + ";"), std::string::npos) << o.out;
  EXPECT_EQ(ReadBytes(door / "KELMAR.CFG"), ReadBytes(fs::path(kShare) / "KELMAR.CFG"));
  EXPECT_EQ(ReadAll(door / "TAGLINES.TXT"), ReadAll(fs::path(kShare) / "TAGLINES.TXT"));
  // The installed settings are the sample's, as kelset shows them.
  o = Run({"-f", "door/node/KELMAR.CFG"});
  EXPECT_EQ(o.out,
            "NoteName = KMNOTE\nMenuFile = \nTitleLine = Welcome to the Kelmar sample BBS\nClearAfterNote = yes\n"
            "NoteDateFormat = 5\nSysopMsgArea = 2\nTaglineFile = TAGLINES.TXT\nUseEms = 0\nLogNoteText = 1\n"
            "NoteColour = 11\nPrintFrom = 0,9,9,9,9,9,0\nPrintUntil = 0,21,21,21,21,21,0\n");
  // A door directory that holds one of the files is left alone.
  WriteBytes(door / "TAGLINES.TXT", std::vector<std::uint8_t>{'m', 'i', 'n', 'e'});
  // With the settings gone only the tagline file is in the way. That KELMAR.CFG is still absent
  // afterwards shows that one existing file stops the whole copy, not just its own.
  fs::remove(door / "KELMAR.CFG");
  o = Run({"--new", door.string(), "--from", kShare});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("TAGLINES.TXT is already there; nothing copied"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(door / "KELMAR.CFG"));
  EXPECT_EQ(ReadAll(door / "TAGLINES.TXT"), "mine");
  o = Run({"--new", "other", "--from", (dir_ / "nothing").string()});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.err.find("no door files in"), std::string::npos) << o.err;
  // A source without door files must be noticed before the target is created, so no empty
  // directory is left behind.
  EXPECT_FALSE(fs::exists(dir_ / "other"));
}

TEST(KelsetParts, LocaleCharsetAndTheInstalledDoorFiles) {
  using kelset::Charset;
  // The arguments stand for LC_ALL, LC_CTYPE and LANG in that order, and the first one that is not
  // empty decides.
  EXPECT_EQ(kelset::CharsetOfLocale("", "", "C.UTF-8"), Charset::kUtf8);
  // The spelling without a hyphen and in lower case counts as UTF-8 too, and LC_CTYPE wins over
  // the plain C of LANG.
  EXPECT_EQ(kelset::CharsetOfLocale("", "en_GB.utf8", "C"), Charset::kUtf8);
  EXPECT_EQ(kelset::CharsetOfLocale("C", "en_GB.UTF-8", "en_GB.UTF-8"), Charset::kCp437);  // LC_ALL wins
  // With no locale set at all the characters go out as code page 437 bytes.
  EXPECT_EQ(kelset::CharsetOfLocale("", "", ""), Charset::kCp437);
  // The relative path starts from the program's directory: /usr/bin and then one level up gives
  // /usr, and the result ends in a slash so that a file name can be appended.
  EXPECT_EQ(kelset::ShareDirectory("/usr/bin/kelset", "../share/kelmar"), "/usr/share/kelmar/");
  // Single dots are dropped and the double dot cancels bin, which leaves a clean path under
  // /opt/k.
  EXPECT_EQ(kelset::ShareDirectory("/opt/k/bin/kelset", "./../share/./kelmar"), "/opt/k/share/kelmar/");
}

}  // namespace
