// The small devices: printer LPT1, child programs, fatal signals, environment,
// and the fakes other tests script them with.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "pc/fakes/fake_devices.h"
#include "pc/fakes/fake_system.h"
#include "pc/linux_devices.h"
#include "pc/linux_files.h"
#include "tests/harness/bytes.h"

namespace kelmar::test {

using namespace ::pc;
namespace {

// Runs the Linux printer, program runner, environment and event classes against the real system,
// then checks the scripted fakes on their own. The printer and program tests let a file or a shell
// do the work in a temporary directory and judge it by the bytes ReadNative finds there, so the
// writer must be done before the file is read. The fatal-signal tests call CrashWith in a
// death-test child and compare the ending signal and the order of the lines on standard error. The
// fakes need no device: their answers come from scripts and, for sounds, from a FakeClock.
std::string ReadNative(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LinuxPrinter, AppendsToAFile) {
  TempDirectory dir;
  const std::string path = dir.path() + "/lpt1.txt";
  // The temporary stream closes at the end of this statement, so the old line is on disk before
  // the printer opens the file. Its survival shows that opening does not truncate.
  std::ofstream(path) << "old\r\n";
  LinuxPrinter printer(path);
  EXPECT_TRUE(printer.Ready());
  EXPECT_EQ(printer.Write(AsBytes("line 1\r\n")), dos::kOk);
  EXPECT_EQ(printer.Write(AsBytes("line 2\r\n")), dos::kOk);
  // The printer is still open here, so each Write must have put its bytes in the file already, not
  // kept them for the destructor.
  EXPECT_EQ(ReadNative(path), "old\r\nline 1\r\nline 2\r\n");
}

TEST(LinuxPrinter, PipesToACommand) {
  TempDirectory dir;
  const std::string out = dir.path() + "/printed";
  {
    // The leading "|" makes the rest a shell command. Changing the case proves that the text went
    // through the command and was not just copied to a file.
    LinuxPrinter printer("|tr a-z A-Z > '" + out + "'");
    EXPECT_EQ(printer.Write(AsBytes("note to sysop\r\n")), dos::kOk);
    EXPECT_EQ(printer.Write(AsBytes("second\r\n")), dos::kOk);
  }  // closing the pipe ends the command; the destructor waits for it
  EXPECT_EQ(ReadNative(out), "NOTE TO SYSOP\r\nSECOND\r\n");
}

TEST(LinuxPrinter, NotReadyWhenUnsetOrBroken) {
  LinuxPrinter none(std::nullopt);
  EXPECT_FALSE(none.Ready());
  EXPECT_EQ(none.Write(AsBytes("\r\n")), dos::kNotReady);
  // Ready is asked only after the write, so the test fixes what it answers once an open has
  // failed, not before.
  LinuxPrinter unopenable("/nonexistent-dir/lpt1");
  EXPECT_EQ(unopenable.Write(AsBytes("\r\n")), dos::kNotReady);
  EXPECT_FALSE(unopenable.Ready());
  // A command that ends at once: writes fail (without SIGPIPE killing us).
  LinuxPrinter gone("|exit 0");
  // A Linux pipe holds 64 KiB by default, so 256 KiB cannot vanish into its buffer after the
  // command has gone. The loop stops at the first error, which keeps a later, different code from
  // hiding it.
  std::string big(256 * 1024, 'x');
  DosError e = dos::kOk;
  for (int i = 0; i < 8 && e == dos::kOk; ++i) e = gone.Write(AsBytes(big));
  EXPECT_EQ(e, dos::kWriteFault);
  EXPECT_FALSE(gone.Ready());
}

// Maps C: to a temporary directory with a mixed-case "Work" in it, so a test that says C:\WORK
// also depends on the lookup ignoring case.
class ProgramsTest : public ::testing::Test {
 protected:
  ProgramsTest() {
    DriveMap map;
    map.drives['C'] = dir.path();
    files = std::make_unique<LinuxFiles>(map);
    mkdir((dir.path() + "/Work").c_str(), 0755);
  }
  TempDirectory dir;
  std::unique_ptr<LinuxFiles> files;
};

TEST_F(ProgramsTest, ShellTailRunsInTheCurrentDirectory) {
  LinuxPrograms programs(*files);
  int before = 0, after = 0;
  programs.SetHandover([&] { ++before; }, [&] { ++after; });
  ASSERT_EQ(files->ChangeDirectory("C:\\WORK"), dos::kOk);
  // Run's own result says only whether the program was started; the exit code 3 comes separately
  // through LastExitCode.
  EXPECT_EQ(programs.Run("/bin/sh", "/C echo \"$0 $1\" > out.txt; pwd >> out.txt; exit 3"),
            dos::kOk);
  EXPECT_EQ(programs.LastExitCode(), 3);
  // With nothing after the command string, sh sets $0 to its own name and leaves $1 empty, hence
  // the space before the line end. The second line shows that the child started in the directory
  // of the files object, in its on-disk spelling.
  EXPECT_EQ(ReadNative(dir.path() + "/Work/out.txt"), "/bin/sh \n" + dir.path() + "/Work\n");
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  // A program given as a DOS path on a drive.
  std::ofstream(dir.path() + "/Work/tool.sh") << "#!/bin/sh\nexit $#\n";
  chmod((dir.path() + "/Work/tool.sh").c_str(), 0755);
  // The script exits with its argument count, so 3 means that the quoted "two words" arrived as
  // one argument.
  EXPECT_EQ(programs.Run("C:\\WORK\\TOOL.SH", "one \"two words\" three"), dos::kOk);
  EXPECT_EQ(programs.LastExitCode(), 3);
}

TEST_F(ProgramsTest, ErrorsAreDosCodes) {
  LinuxPrograms programs(*files);
  EXPECT_EQ(programs.Run("C:\\NOPE.EXE", ""), dos::kFileNotFound);
  EXPECT_EQ(programs.Run("C:\\NODIR\\NOPE.EXE", ""), dos::kPathNotFound);
  EXPECT_EQ(programs.Run("no-such-program-kelmar", ""), dos::kFileNotFound);
  EXPECT_EQ(programs.Run("C:\\WORK", ""), dos::kAccessDenied);
  std::ofstream(dir.path() + "/plain.txt") << "x";
  // The stream creates the file without execute permission, which is what makes this an access
  // error and not a missing file.
  EXPECT_EQ(programs.Run("C:\\PLAIN.TXT", ""), dos::kAccessDenied);
  // A bare name not in the current directory is found on PATH.
  EXPECT_EQ(programs.Run("sh", "/c exit 7"), dos::kOk);
  EXPECT_EQ(programs.LastExitCode(), 7);
}

// The sysop's shell (an empty tail) runs on the local console's terminal, not
// on the door's standard input and output (which may be the caller's link).
TEST_F(ProgramsTest, TheSysopsShellRunsOnTheLocalTerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const std::string typed = "echo on-the-console > " + dir.path() + "/shell.txt; exit 4\n";
  // Typed before the shell exists: the terminal queues the line until the shell reads it. The
  // newline at the end is needed, since a terminal hands over input by whole lines.
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  LinuxPrograms programs(*files);
  programs.SetLocalTerminal([&] { return slave; });
  EXPECT_EQ(programs.Run("/bin/sh", ""), dos::kOk);
  EXPECT_EQ(programs.LastExitCode(), 4);
  EXPECT_EQ(ReadNative(dir.path() + "/shell.txt"), "on-the-console\n");
  // An empty name means that there is no local terminal. Only the interactive shell needs one, so
  // the "/C" run below still succeeds.
  programs.SetLocalTerminal([] { return std::string(); });
  EXPECT_EQ(programs.Run("/bin/sh", ""), dos::kAccessDenied);  // no local console
  EXPECT_EQ(programs.Run("/bin/sh", "/C exit 2"), dos::kOk);     // a command still runs
  EXPECT_EQ(programs.LastExitCode(), 2);
  // The master stays open until the last run is over; closing it earlier would hang up the
  // terminal under the shell.
  close(master);
}

TEST(LinuxPrograms, TailArguments) {
  using V = std::vector<std::string>;
  // Outer spaces go, but all that follows "/C" stays one argument, because sh -c takes its command
  // as a single string.
  EXPECT_EQ(LinuxPrograms::TailArguments(" /C edit MSGTMP "), (V{"-c", "edit MSGTMP"}));
  EXPECT_EQ(LinuxPrograms::TailArguments("/c"), (V{"-c", ""}));
  // The switch must stand alone: "/CX" is passed on as an ordinary argument.
  EXPECT_EQ(LinuxPrograms::TailArguments("/CX"), (V{"/CX"}));
  EXPECT_EQ(LinuxPrograms::TailArguments("a \"b c\"  d"), (V{"a", "b c", "d"}));
  EXPECT_EQ(LinuxPrograms::TailArguments(""), V{});
}

TEST(LinuxEnvironment, ComspecFallsBackToTheSysopsShell) {
  LinuxEnvironment env;
  const char* saved = getenv("COMSPEC");
  // Copied because the unsetenv and setenv calls below may invalidate the pointer from getenv.
  // After this, saved serves only as a flag that the variable existed.
  const std::string keep = saved ? saved : "";
  unsetenv("COMSPEC");
  setenv("SHELL", "/bin/dash", 1);
  EXPECT_EQ(env.Get("COMSPEC"), "/bin/dash");
  unsetenv("SHELL");
  EXPECT_EQ(env.Get("COMSPEC"), "/bin/sh");
  setenv("COMSPEC", "/bin/bash", 1);
  EXPECT_EQ(env.Get("COMSPEC"), "/bin/bash");
  if (saved) setenv("COMSPEC", keep.c_str(), 1); else unsetenv("COMSPEC");
  EXPECT_EQ(env.Get("KELMAR_SURELY_UNSET_VARIABLE"), std::nullopt);
  // Depends on the name of the test binary; renaming the target breaks this check.
  EXPECT_NE(env.ProgramPath().find("pc_core_tests"), std::string::npos);
}

// --- fatal signals (each in a child process) ---

void Say(const char* text) { [[maybe_unused]] ssize_t n = write(2, text, std::strlen(text)); }
// Writes a line instead of touching a terminal, so the expected output can show that it ran, and
// that it ran after the fatal handler.
void RestoreTerminal() { Say("terminal restored\n"); }

// Volatile, so the compiler must read it on each call and cannot treat the recursion as endless.
volatile bool gKeepGoing = true;
// Each frame holds at least 1024 bytes, and the addition after the call keeps it from becoming a
// loop. An 8 MiB stack is used up in fewer than 8192 calls.
int Recurse(int depth) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  if (!gKeepGoing) return pad[0];
  return Recurse(depth + 1) + pad[0];
}

// How the fatal handler behaves: it reports, it hangs, or it crashes.
enum class Save { kReports, kHangs, kCrashes };

// The value of how picks the crash: 0 a segmentation fault, 1 abort, 2 a stack overflow, 3 an
// arithmetic signal. The handler and the restore function must both be registered before it
// happens.
void CrashWith(int how, Save save = Save::kReports) {
  PollRegistry registry;
  LinuxEvents events(registry);
  events.SetFatalSaveLimit(1);
  events.SetFatalHandler([save](int sig) {
    char text[64];
    std::snprintf(text, sizeof text, "fatal handler for %d\n", sig);
    Say(text);
    if (save == Save::kHangs) {
      // As a save stuck on a lock the crash left held (bounded, so that a
      // missing watchdog fails the test rather than hanging it).
      for (int i = 0; i < 30; ++i) sleep(1);
      // Printed only if nothing cut the save short. The expected text has no room for this line,
      // so the test then fails.
      Say("save gave up\n");
    }
    // A different signal from the first, so the way the process ends tells which of the two
    // finished it.
    if (save == Save::kCrashes) raise(SIGBUS);
  });
  RegisterTerminalRestore(&RestoreTerminal);
  if (how == 0) raise(SIGSEGV);
  if (how == 1) abort();
  if (how == 2) Recurse(0);
  if (how == 3) raise(SIGFPE);
}

using LinuxEventsDeathTest = ::testing::Test;

TEST_F(LinuxEventsDeathTest, FatalSignalsRunTheHandlerRestoreAndEndWithTheSignal) {
  // In this style the child starts the test binary afresh instead of carrying on from a fork, so
  // threads or handlers of earlier tests do not leak into it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CrashWith(0), ::testing::KilledBySignal(SIGSEGV),
              "fatal handler for 11\nterminal restored");
  EXPECT_EXIT(CrashWith(1), ::testing::KilledBySignal(SIGABRT),
              "fatal handler for 6\nterminal restored");
  EXPECT_EXIT(CrashWith(3), ::testing::KilledBySignal(SIGFPE), "fatal handler for 8");
}

TEST_F(LinuxEventsDeathTest, ASaveThatHangsOrCrashesStillRestoresAndEnds) {
  // The "$" in both patterns below pins the end of the output: a second handler report or a second
  // restore would fail the match.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Hanging: the watchdog ends it after the limit, with the first signal.
  EXPECT_EXIT(CrashWith(0, Save::kHangs), ::testing::KilledBySignal(SIGSEGV),
              "fatal handler for 11\nterminal restored\n$");
  // Crashing inside the save: no second save, the terminals still come back.
  EXPECT_EXIT(CrashWith(0, Save::kCrashes), ::testing::KilledBySignal(SIGBUS),
              "fatal handler for 11\nterminal restored\n$");
}

#if !defined(__SANITIZE_ADDRESS__)
// (AddressSanitizer reports stack overflows itself.)
TEST_F(LinuxEventsDeathTest, AStackOverflowStillReachesTheHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The handler cannot run on the exhausted stack, so this passes only if it is given a separate
  // one.
  EXPECT_EXIT(CrashWith(2), ::testing::KilledBySignal(SIGSEGV),
              "fatal handler for 11\nterminal restored");
}
#endif

// --- the fakes ---

TEST(FakeDevices, SpeakerPrinterProgramsAndEms) {
  FakeClock clock;
  FakeSpeaker speaker(clock);
  speaker.Tone(440);
  clock.Advance(100);
  speaker.Tone(880);  // ends the first tone
  clock.Advance(50);
  speaker.Off();
  speaker.Off();
  // The repeated Off adds no third sound, though Offs counts it. The sounds run from 0 to 100 ms
  // and from 100 to 150 ms.
  ASSERT_EQ(speaker.Sounds().size(), 2u);
  EXPECT_EQ(speaker.Sounds()[0].hertz, 440);
  EXPECT_EQ(speaker.Sounds()[0].endMs, 100u);
  EXPECT_EQ(speaker.Sounds()[1].startMs, 100u);
  EXPECT_EQ(speaker.Sounds()[1].endMs, 150u);
  EXPECT_EQ(speaker.Offs(), 2u);
  EXPECT_FALSE(speaker.Sounding());

  FakePrinter printer;
  // One write succeeds and the next fails; the failed text must not show up in Printed.
  printer.FailAfter(1);
  EXPECT_EQ(printer.Write(AsBytes("\r\n")), dos::kOk);
  EXPECT_EQ(printer.Write(AsBytes("x\r\n")), dos::kWriteFault);
  EXPECT_EQ(printer.Printed(), "\r\n");
  printer.SetReady(false);
  EXPECT_EQ(printer.Write(AsBytes("\r\n")), dos::kNotReady);

  FakePrograms programs;
  std::string seen;
  programs.Script(dos::kOk, 4, [&](const FakePrograms::Call& c) { seen = c.tail; });
  // Scripted answers are used up in order, one per Run, so the third call finds none left.
  programs.Script(dos::kFileNotFound);
  EXPECT_EQ(programs.Run("C:\\COMMAND.COM", "/C EDIT"), dos::kOk);
  EXPECT_EQ(programs.LastExitCode(), 4);
  EXPECT_EQ(seen, "/C EDIT");
  EXPECT_EQ(programs.Run("X", ""), dos::kFileNotFound);
  EXPECT_EQ(programs.Run("Y", ""), dos::kOk);  // the fallback
  EXPECT_EQ(programs.Calls().size(), 3u);

  FakeEms ems;
  EXPECT_FALSE(ems.Installed());
  EXPECT_FALSE(ems.Allocate(1));
  ems.Install(4);
  EXPECT_FALSE(ems.Allocate(5));
  const auto handle = ems.Allocate(3);
  ASSERT_TRUE(handle);
  EXPECT_EQ(ems.PageFrame(), 0xD000);
  // Pages count from 0: of the 3 allocated, page 2 is the last and page 3 is refused below.
  auto page = ems.Map(*handle, 2);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->size(), FakeEms::kPageSize);
  (*page)[5] = 42;
  EXPECT_EQ(ems.Page(*handle, 2)[5], 42);
  EXPECT_FALSE(ems.Map(*handle, 3));
  EXPECT_EQ(ems.FreePages(), 1);
  EXPECT_TRUE(ems.Release(*handle));
  // A second release of the same handle must fail and not add its pages again, so the free count
  // ends at 4 and not 7.
  EXPECT_FALSE(ems.Release(*handle));
  EXPECT_EQ(ems.FreePages(), 4);
}

TEST(FakeDevices, MultitaskersAnswerAsScripted) {
  FakeMultitaskers m;
  EXPECT_FALSE(m.Desqview());
  // The major version is in the low byte and the minor in the high byte: 0x0A07 is 7.10, and 20.30
  // below becomes 0x1E14.
  EXPECT_EQ(m.DosVersion(), 0x0A07);
  EXPECT_EQ(m.WindowsEnhanced() & 0xFF, 0);
  m.AsDesqview(2, 26);
  // The bytes are the other way round here, major first: 2 and 26 give 0x021A, whereas Windows
  // 3.10 below gives 0x0A03.
  EXPECT_EQ(m.Desqview(), 0x021A);
  EXPECT_EQ(m.DesqviewShadowSegment(0xB800), 0xB900);
  m.AsWindowsEnhanced(3, 10);
  EXPECT_EQ(m.WindowsEnhanced(), 0x0A03);
  m.AsDosVersion(20, 30);
  EXPECT_EQ(m.DosVersion(), 0x1E14);
  m.AsVmix(0x0102);
  EXPECT_EQ(m.Vmix(), 0x0798);
  EXPECT_EQ(m.VmixVersion(), 0x0102);
  m.ReleaseTimeSlice();  // without a waiter: only counted
  EXPECT_EQ(m.TimeSlicesReleased(), 1u);
}

}  // namespace
}  // namespace kelmar::test
