// What a sysop installs: the programs, their manual pages and the door files,
// in a prefix of their own; the installed door on the sample BBS.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iomanip>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/bytes.h"
#include "tests/harness/caller_steps.h"
#include "tests/harness/harness.h"
#include "tests/harness/door_session.h"

namespace {

namespace fs = std::filesystem;
using kelmar::test::Harness;
using kelmar::test::ReadAll;

// Both paths are set as macros when the tests are compiled, so the tests can run from whatever
// directory they are started in.
const fs::path kSource = KELMAR_SOURCE_DIR;
const fs::path kBuild = KELMAR_BINARY_DIR;

// The code stays -1 when the command was ended by a signal and so has no exit code; no expected
// code matches it.
struct Ran {
  int code = -1;
  std::string out, err;
};

// A shell command with its standard output and error apart.
Ran Shell(const std::string& command, const fs::path& scratch) {
  fs::create_directories(scratch);
  // The paths should be absolute: with "cd X && program" the redirections belong to the program,
  // and the shell opens them after the cd.
  const fs::path out = scratch / "out", err = scratch / "err";
  const int status = std::system((command + " >'" + out.string() + "' 2>'" + err.string() + "'").c_str());
  // system() returns a wait status, not an exit code, and WEXITSTATUS has a meaning only after
  // WIFEXITED. The files are read here, after the command has ended.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
}

// Single quotes keep blanks and dollar signs from the shell; the path itself must not hold a
// single quote.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The steps build on each other: install into a prefix, have the installed kelset make a door
// directory, change a setting there, then run the installed door on it. A failed step ends the
// test, since the later ones would only repeat its failure.
TEST(Installation, InstalledDoorRunsFromADoorDirectoryKelsetMade) {
  Harness h;
  const fs::path prefix = h.Dir() / "prefix";
  const fs::path scratch = h.Dir() / "scratch";
  // This copies what the build directory already holds into the prefix, so the programs have to be
  // built before the test runs.
  Ran r = Shell(std::string("'") + KELMAR_CMAKE + "' --install " + Quoted(kBuild) + " --prefix " + Quoted(prefix),
                scratch);
  ASSERT_EQ(r.code, 0) << r.out << r.err;

  std::set<std::string> installed;
  for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
    // Directories are left out and the paths made relative to the prefix, so that they compare
    // with the fixed list below.
    if (entry.is_regular_file()) installed.insert(fs::relative(entry.path(), prefix).string());
  }
  std::set<std::string> expected = {"bin/kelmar", "bin/kelconv", "bin/kelset",
                                    "share/man/man1/kelmar.1", "share/man/man1/kelconv.1", "share/man/man1/kelset.1",
                                    "share/kelmar/KELMAR.CFG", "share/kelmar/TAGLINES.TXT",
                                    "share/doc/kelmar/README.md"};
  // kelbase is expected only when this build made it; its program and its page go together.
  if (fs::exists(kBuild / "tools/kelbase/kelbase")) {
    expected.insert("bin/kelbase");
    expected.insert("share/man/man1/kelbase.1");
  }
  // Comparing whole sets finds a file that is missing as well as one that should not be installed.
  EXPECT_EQ(installed, expected);

  // The installed kelset finds the installed door files by itself.
  const fs::path door = h.Dir() / "kelmar-door";
  r = Shell(Quoted(prefix / "bin/kelset") + " --new " + Quoted(door), scratch);
  ASSERT_EQ(r.code, 0) << r.err;
  // kelset is given no directory here and works on the current one, hence the cd. The backup
  // KELMAR.BAK afterwards shows that it kept the configuration it replaced.
  r = Shell("cd " + Quoted(door) + " && LANG=C.UTF-8 " + Quoted(prefix / "bin/kelset") +
                " 'TitleLine=The installed door at the Pit'",
            scratch);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(door / "KELMAR.BAK"));

  ASSERT_TRUE(kelmar::test::WriteSampleBbs(h));
  // The variable has to be set before Start, which launches the door with this environment.
  h.env["KELMAR_DOOR_DIR"] = door.string();
  ASSERT_TRUE(h.Start(prefix / "bin/kelmar", h.Dir() / "NODE1"));
  // The title was written to the new door directory only, so seeing it proves that the door read
  // its configuration there and not in the prefix.
  kelmar::test::TypeWhenShown(h, "The installed door at the Pit", "\r");
  ASSERT_TRUE(h.WaitFor([&] { return kelmar::test::MainMenuShown(h); }, std::chrono::seconds(10)))
      << h.CallerScreen().Text();
  kelmar::test::QuitAtMainMenu(h);

  // A log that does not exist reads as empty text, and the checks below then fail with an empty
  // log shown.
  const std::string log = h.ReadFile("RA/RA.LOG").value_or("");
  EXPECT_NE(log.find("Kelmar fired up"), std::string::npos) << log;
  EXPECT_NE(log.find("Kelmar closed, Return to BBS"), std::string::npos) << log;
  // The door wrote nothing into the installation.
  std::set<std::string> after;
  for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
    if (entry.is_regular_file()) after.insert(fs::relative(entry.path(), prefix).string());
  }
  EXPECT_EQ(after, installed);
}

TEST(Installation, ProgramsAnswerHelpAndVersion) {
  // The process id keeps test runs that go on at the same time out of each other's directory.
  const fs::path scratch = fs::temp_directory_path() / ("install_help_" + std::to_string(::getpid()));
  const struct {
    fs::path program;
    std::string page;  // what --help points to; empty: no page
  } programs[] = {
      {kBuild / "app/kelmar", "kelmar(1)"},
      {kBuild / "tools/kelconv/kelconv", "kelconv(1)"},
      {kBuild / "tools/kelbase/kelbase", "kelbase(1)"},
      {kBuild / "tools/kelset/kelset", "kelset(1)"},
      {kBuild / "tools/mkbbs/mkbbs", ""},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.program.filename().string());
    // Run in an empty directory: a program that took --help for work finds nothing to work on.
    fs::remove_all(scratch / "cwd");
    fs::create_directories(scratch / "cwd");
    // With standard input at /dev/null, a program that waits for input gets end of file at once
    // and cannot hang the test.
    Ran r = Shell("cd " + Quoted(scratch / "cwd") + " && " + Quoted(p.program) + " --help </dev/null", scratch);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("usage: " + p.program.filename().string()), std::string::npos) << r.out;
    // Programs without a manual page are not asked for their version either.
    if (!p.page.empty()) {
      EXPECT_NE(r.out.find("See " + p.page), std::string::npos) << r.out;
      r = Shell(Quoted(p.program) + " --version </dev/null", scratch);
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.out, p.program.filename().string() + " 1.30\n");
    }
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(scratch / "cwd")) left.push_back(e.path());
    EXPECT_TRUE(left.empty());
  }
  fs::remove_all(scratch);
}

std::vector<fs::path> ManualPages() {
  std::vector<fs::path> pages;
  for (const auto& e : fs::directory_iterator(kSource / "man")) {
    if (e.path().extension() == ".1") pages.push_back(e.path());
  }
  // A directory is listed in no fixed order; sorting makes the pages come in the same order on
  // each run.
  std::sort(pages.begin(), pages.end());
  return pages;
}

TEST(ManualPages, RenderWithoutWarnings) {
  const fs::path scratch = fs::temp_directory_path() / ("install_man_" + std::to_string(::getpid()));
  std::set<std::string> names;
  for (const fs::path& page : ManualPages()) {
    SCOPED_TRACE(page.filename().string());
    names.insert(page.stem().string());
    // -ww turns on groff's warnings and -z drops the rendered page. A warning leaves the exit code
    // at 0, so the empty error output is the check that counts.
    const Ran r = Shell("groff -man -Tutf8 -ww -z " + Quoted(page), scratch);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
  }
  // Without this, a man directory with no pages in it would pass, as the loop would have checked
  // nothing.
  EXPECT_EQ(names, (std::set<std::string>{"kelbase", "kelconv", "kelmar", "kelset"}));
  fs::remove_all(scratch);
}

// The settings the README's table names: the backticked names in the first
// column of the table under "| Setting | Meaning |".
std::set<std::string> ReadmeSettings() {
  std::istringstream lines(ReadAll(kSource / "README.md"));
  std::set<std::string> names;
  std::string line;
  bool inTable = false;
  while (std::getline(lines, line)) {
    if (line.rfind("| Setting | Meaning |", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    // The ruler line under the heading starts with a bar too, so it is read as a row, but holds no
    // backticked name. The first line without a bar ends the table.
    if (line.rfind("|", 0) != 0) break;
    // The first cell lies between the first two bars: for "| `X` | y |" the second bar is at 6, so
    // 5 characters are taken from position 1.
    const std::string cell = line.substr(1, line.find('|', 1) - 1);
    // Angle brackets are part of a name, so a setting with a variable end, as NAME<x>, matches the
    // form ManualSettings builds from .BI.
    const std::regex name("`([A-Za-z0-9_<>]+)`");
    for (std::sregex_iterator it(cell.begin(), cell.end(), name), end; it != end; ++it) names.insert((*it)[1]);
  }
  return names;
}

// The settings kelmar.1 names: each entry of its ENVIRONMENT section (not
// the values listed inside an entry), a .BI's second word as <word>.
std::set<std::string> ManualSettings() {
  std::istringstream lines(ReadAll(kSource / "man/kelmar.1"));
  std::set<std::string> names;
  std::string line;
  bool inSection = false, afterTp = false;
  int depth = 0;
  while (std::getline(lines, line)) {
    if (line.rfind(".SH", 0) == 0) {
      // Another .SH heading ends the section, since the flag is true for this one title only.
      inSection = line == ".SH ENVIRONMENT";
      continue;
    }
    if (!inSection) continue;
    if (line == ".RS") ++depth;
    if (line == ".RE") --depth;
    if (line == ".TP") {
      // A .TP between .RS and .RE belongs to a value inside an entry; at depth 1 or more it does
      // not announce a setting.
      afterTp = depth == 0;
      continue;
    }
    if (!afterTp) continue;
    // Only the line straight after .TP carries the name; dropping the flag skips the description
    // that follows.
    afterTp = false;
    std::istringstream words(line);
    std::string macro, word;
    words >> macro;
    std::vector<std::string> parts;
    while (words >> std::quoted(word)) parts.push_back(word);
    if (macro == ".B" && parts.size() == 1) names.insert(parts[0]);
    else if (macro == ".BI" && parts.size() == 2) names.insert(parts[0] + "<" + parts[1] + ">");
    else if (macro == ".BR") {
      // .BR sets its words in bold and roman by turns, so the names are words 0, 2 and so on: ".BR
      // A , B" gives A and B.
      for (std::size_t i = 0; i < parts.size(); i += 2) names.insert(parts[i]);
    } else {
      // An unknown form fails the test rather than leaving a setting out of the comparison unseen.
      ADD_FAILURE() << "an entry kelmar.1 names in a form this test does not read: " << line;
    }
  }
  return names;
}

TEST(ManualPages, ReadmeTableAndKelmarPageNameTheSameSettings) {
  const std::set<std::string> readme = ReadmeSettings();
  // If both readers found nothing, two empty sets would compare equal; the lower bound rules that
  // out.
  EXPECT_GE(readme.size(), 7u);
  EXPECT_EQ(ManualSettings(), readme);
}

}  // namespace
