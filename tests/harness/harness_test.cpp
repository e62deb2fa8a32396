// The harness proven on harness_demo: both screens, keys from both sides,
// every way the program ends, and the console's terminal put back.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/harness/caller_steps.h"
#include "tests/harness/harness.h"

namespace {

using kelmar::test::Harness;
using namespace std::chrono_literals;

const std::filesystem::path kDemo = kelmar::test::BuiltProgram("tests/harness_demo/harness_demo");

// Compares the console pty's settings after the program has ended with those taken before it
// started, so call it after WaitExit. ECHO and ICANON are also tested by themselves, because two
// equal sets would match even if both were raw. The comparison covers the local, input and output
// flags.
void ExpectTermiosRestored(const Harness& h) {
  const auto now = h.ConsoleTermios();
  ASSERT_TRUE(now.has_value());
  const termios& start = h.ConsoleTermiosAtStart();
  EXPECT_TRUE(now->c_lflag & ECHO);
  EXPECT_TRUE(now->c_lflag & ICANON);
  EXPECT_EQ(now->c_lflag, start.c_lflag);
  EXPECT_EQ(now->c_iflag, start.c_iflag);
  EXPECT_EQ(now->c_oflag, start.c_oflag);
}

class HarnessDemo : public ::testing::Test {
 protected:
  // Returns once the prompt is on the caller's screen and, with a console, on the sysop's too, so
  // the keys a test sends next meet a program that is ready. `console`, `faketime` and `env` must
  // be set before the call, because they decide how Start launches the program.
  void StartDemo() {
    ASSERT_TRUE(h.Start(kDemo)) << kDemo;
    ASSERT_TRUE(h.WaitForCallerText("Type; q quits.", 5s)) << h.Output();
    if (h.console) {
      ASSERT_TRUE(h.WaitForConsoleText("Type; q quits.", 5s)) << h.Output();
    }
  }
  Harness h;
};

TEST_F(HarnessDemo, BothScreensShowTheGreetingInColour) {
  StartDemo();
  EXPECT_EQ(h.CallerScreen().Row(1), "Kelmar harness demo ╔═╗");
  EXPECT_EQ(h.CallerScreen().CellAt(1, 1).fg, 14);
  EXPECT_EQ(h.CallerScreen().CellAt(1, 1).bg, 1);
  // "Kelmar harness demo " with its blank fills 20 columns, so column 21 is the box corner, code
  // 0xC9. Attribute 0x1E is background 1 and foreground 14, the colours CellAt gave above.
  EXPECT_EQ(h.CallerScreen().Cell(21, 1), (pc::Cell{0xC9, 0x1E}));

  // The console shows video memory: CP437 glyphs including the control-range
  // pictures, and the attributes cell by cell.
  EXPECT_EQ(h.ConsoleScreen().Row(1), "Kelmar harness demo ╔═╗☺⌂");
  EXPECT_EQ(h.ConsoleScreen().Cell(1, 1), (pc::Cell{'K', 0x1E}));
  EXPECT_EQ(h.ConsoleScreen().Cell(24, 1), (pc::Cell{0x01, 0x1E}));
  // 0x8C is foreground 12 on black with the blink bit set; 0x4F below is foreground 15 on
  // background 4.
  EXPECT_EQ(h.ConsoleScreen().Cell(1, 2), (pc::Cell{'B', 0x8C}));
  EXPECT_EQ(h.ConsoleScreen().Cell(2, 2), (pc::Cell{'R', 0x4F}));
  EXPECT_EQ(h.ConsoleScreen().Cell(3, 2), (pc::Cell{' ', 0x07}));
}

// A key the program does not answer is typed again, and each retype and the
// give-up reach the report (by default a test failure), so a lost key cannot
// pass; an answered key reports nothing.
TEST_F(HarnessDemo, EveryRetypeAndGiveUpIsReported) {
  std::vector<std::string> reports;
  h.report = [&](const std::string& what) { reports.push_back(what); };
  StartDemo();
  ASSERT_FALSE(h.CallerScreen().Contains("j"));
  EXPECT_TRUE(kelmar::test::MenuKey(h, 'j', "j", 5s));
  EXPECT_TRUE(reports.empty());

  EXPECT_FALSE(kelmar::test::MenuKey(h, 'z', "never shown", 100ms));
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_NE(reports[0].find("menu key 'z' typed again"), std::string::npos) << reports[0];
  EXPECT_NE(reports[1].find("menu key 'z' typed again"), std::string::npos) << reports[1];
  EXPECT_NE(reports[2].find("given up"), std::string::npos) << reports[2];

  reports.clear();
  kelmar::test::TypeUntilExit(h, "z", false, 100ms);  // z does not end the demo
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_NE(reports[0].find("typed again"), std::string::npos) << reports[0];
  EXPECT_NE(reports[2].find("given up"), std::string::npos) << reports[2];

  reports.clear();
  kelmar::test::TypeUntilExit(h, "q");
  EXPECT_TRUE(reports.empty()) << reports.front();
  EXPECT_FALSE(h.Running());
}

TEST_F(HarnessDemo, KeysFromBothSidesReachTheProgram) {
  StartDemo();
  h.CallerTypes("hi");
  ASSERT_TRUE(h.WaitForCallerText("hi", 5s));
  h.SysopTypes("\x1b[5;5~");  // Ctrl-PgUp
  ASSERT_TRUE(h.WaitForConsoleText("[X132]", 5s));
  h.SysopTypes("\x1bq");  // ALT-Q
  ASSERT_TRUE(h.WaitForConsoleText("[X16]", 5s));
  h.SysopTypes("\x1b[24~s");  // F12 switches Scroll Lock on
  ASSERT_TRUE(h.WaitForConsoleText("[S16]", 5s));
  h.SysopTypes("\x1b");  // a lone Escape, after its short wait
  ASSERT_TRUE(h.WaitForConsoleText("←", 5s));
  // The arrow is expected on the console alone: it is the glyph of code 27, which a caller's
  // terminal takes as a control character.
  EXPECT_TRUE(h.CallerScreen().Contains("hi[X132][X16][S16]"));
  EXPECT_EQ(h.ConsoleScreen().Row(4), "hi[X132][X16][S16]←");
  h.SysopTypes("b");  // a bell in video memory
  // The count runs on from the screen's creation, so this bell makes it 1 and the speaker makes it
  // 2.
  ASSERT_TRUE(h.WaitFor([&] { return h.ConsoleScreen().Bells() == 1; }, 5s));
  h.SysopTypes("p");  // the speaker
  ASSERT_TRUE(h.WaitFor([&] { return h.ConsoleScreen().Bells() == 2; }, 5s));
  h.CallerTypes("q");
  const auto status = h.WaitExit(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
  ExpectTermiosRestored(h);
}

TEST_F(HarnessDemo, ConsoleIsPutBackAfterExitAndAfterAFatalSignal) {
  struct Case {
    const char* key;
    bool exited;
    int codeOrSignal;
  };
  // q exits with 0, x exits with 3 and c dies of SIGSEGV. A Harness per case gives each run its
  // own directory, pty and starting settings; the fixture's `h` is not started here.
  for (const Case& c : {Case{"q", true, 0}, Case{"x", true, 3}, Case{"c", false, SIGSEGV}}) {
    Harness run;
    ASSERT_TRUE(run.Start(kDemo));
    ASSERT_TRUE(run.WaitForConsoleText("Type; q quits.", 5s)) << run.Output();
    // The console is raw while the program runs.
    ASSERT_FALSE(run.ConsoleTermios()->c_lflag & ICANON);
    run.SysopTypes(c.key);
    const auto status = run.WaitExit(5s);
    ASSERT_TRUE(status.has_value()) << c.key;
    EXPECT_EQ(status->exited, c.exited) << c.key << ": " << status->Describe();
    EXPECT_EQ(c.exited ? status->code : status->signal, c.codeOrSignal) << c.key;
    ExpectTermiosRestored(run);
  }
}

TEST_F(HarnessDemo, FilesTheProgramWritesAreSeen) {
  StartDemo();
  // Written by the test itself, so that the listing below also has a file in a subdirectory.
  h.WriteFile("MSGBASE/MSGINFO.BBS", "x");
  h.CallerTypes("w");
  // Woken by the directory watch, not by the program's output.
  ASSERT_TRUE(h.WaitFor([&] { return h.ReadFile("DEMO.TXT") == "note\r\n"; }, 5s)) << h.Output();
  // The whole list is compared, so a stray file would fail the test. The program's captured output
  // is not in it, because the harness keeps that outside Dir().
  EXPECT_EQ(h.ListFiles(), (std::vector<std::string>{"DEMO.TXT", "MSGBASE/MSGINFO.BBS"}));
  EXPECT_TRUE(h.WaitForCallerText("[W]", 5s));
}

// More than the socket buffers hold, echoed: typing must keep reading.
TEST_F(HarnessDemo, TypingMuchWhileTheProgramEchoesDoesNotStall) {
  StartDemo();
  // The greeting is already counted, so the echo is measured from here.
  const std::size_t before = h.CallerBytes().size();
  h.CallerTypes(std::string(600000, 'a'));
  EXPECT_TRUE(h.WaitFor([&] { return h.CallerBytes().size() >= before + 600000; }, 20s))
      << h.CallerBytes().size() - before;
}

TEST_F(HarnessDemo, HangUpEndsTheProgram) {
  StartDemo();
  h.HangUp();
  const auto status = h.WaitExit(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 2);
  // The raw bytes are searched as well, since the message may have left the screen by the time the
  // program has ended.
  EXPECT_TRUE(h.ConsoleScreen().Contains("Carrier lost") || h.ConsoleBytes().find("Carrier lost") != std::string::npos);
}

TEST_F(HarnessDemo, RunsWithoutAConsole) {
  // Must come before StartDemo, which then skips its wait for the console's greeting.
  h.console = false;
  StartDemo();
  h.CallerTypes("ok");
  ASSERT_TRUE(h.WaitForCallerText("ok", 5s));
  h.CallerTypes("q");
  const auto status = h.WaitExit(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(h.ConsoleBytes().empty());
}

TEST_F(HarnessDemo, RunsUnderFaketime) {
  if (kelmar::test::FaketimeLibrary().empty()) GTEST_SKIP() << "libfaketime is not installed";
  h.faketime = "@2031-03-04 05:06:07";
  h.env["TZ"] = "UTC";
  StartDemo();
  h.CallerTypes("t");
  EXPECT_TRUE(h.WaitForCallerText("[T2031-03-04]", 5s)) << h.CallerScreen().Text();
}

TEST_F(HarnessDemo, WaitForGivesUpAtItsTimeAndOnTheEnd) {
  StartDemo();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(h.WaitForCallerText("never shown", 200ms));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The bound is 10 ms below the timeout, which leaves room for a wait that ends slightly early.
  EXPECT_GE(waited, 190ms);
  h.CallerTypes("q");
  // After the end, a wait for text that will not come returns at once.
  EXPECT_FALSE(h.WaitForCallerText("never shown", 60s));
  // A zero timeout is enough, because the wait above ended with the program and its status is
  // already known.
  EXPECT_TRUE(h.WaitExit(0ms).has_value());
}

}  // namespace
