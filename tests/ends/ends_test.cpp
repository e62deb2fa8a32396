// Every way a call ends, on the built door and the sample BBS: for each, how
// the program ended (exit code or signal) and how fast, the lines it added
// to the activity log, the drop file byte by byte, the node activity file
// gone, and the sysop's console and (on a pty line) the caller's terminal
// put back as they were.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/records/exitinfo_record.h"
#include "tests/ends/ends_rig.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;

enum class Line { kPty, kSocket };

struct EndCase {
  const char* name;
  Line line;
  // Before the start: the drop file's record and the harness (environment,
  // files); the record is what the door is given.
  std::function<void(EndsRig&, ExitInfoRecord&)> prepare;
  // false: the door ends during start-up (no menu to reach).
  bool toMenu;
  // What ends the call, once the menu stands.
  std::function<void(EndsRig&)> provoke;
  std::chrono::milliseconds within;  // from the provoking step to the end
  int exitCode;                      // -1: ended by `signal`
  int signal;
  std::vector<std::string> logged;   // the log lines the call added, without the time
  // The caller's record as written back, from the record the door was given
  // and the minutes that passed (for the cases where time runs).
  std::function<void(ExitInfoRecord&, int minutes)> changes;
  int minMinutes = 0, maxMinutes = 0;
  bool lineRemains = true;  // false: the caller's line is gone (its settings cannot be read)
  // Another log that is right as well (a hang-up that may come before or
  // after a transfer's start), else nothing.
  std::vector<std::string> orLogged = {};
};

void NoChanges(ExitInfoRecord&, int) {}
void MinutesPass(ExitInfoRecord& r, int minutes) {
  r.timeLimit = static_cast<std::uint16_t>(r.timeLimit - minutes);
  r.user.elapsed = static_cast<std::int16_t>(r.user.elapsed + minutes);
}
void Nothing(EndsRig&, ExitInfoRecord&) {}

constexpr char kFiredUp[] = "Kelmar fired up";
constexpr char kCrashLine[] = "Runtime error 216 at 1100:0030 within door, back to the BBS.";
constexpr char kSegvLine[] = "Ended by signal SIGSEGV";

const EndCase kCases[] = {
    {"Quit", Line::kPty, Nothing, true, [](EndsRig& r) { r.TypeUntilExit("Q"); }, kShortWait, 0, 0,
     {kFiredUp, "Kelmar closed, Return to BBS"}, NoChanges},
    {"AltQ", Line::kPty, Nothing, true, [](EndsRig& r) { r.SysopTypesUntilExit("\x1bq"); }, kShortWait, 0, 0,
     {kFiredUp, "Kelmar closed, Return to BBS"}, NoChanges},
    {"HangUpDuringOutput", Line::kPty,
     [](EndsRig& r, ExitInfoRecord&) { r.WriteLongNote(); }, true,
     [](EndsRig& r) { r.HangUpDuringOutput(); }, kShortWait, 0, 0, {kFiredUp, "Carrier lost."}, NoChanges, 0, 0, false},
    {"TimeLimit", Line::kPty,
     [](EndsRig& r, ExitInfoRecord& record) {
       record.timeLimit = 1;
       r.h.faketime = "+0 x60";
     },
     false, nullptr, 20s, 0, 0, {kFiredUp, "Time limit reached"}, MinutesPass, 1, 1},
    {"IdleLimit", Line::kPty, [](EndsRig& r, ExitInfoRecord&) { r.h.faketime = "+0 x60"; }, true,
     [](EndsRig&) {}, 20s, 0, 0, {kFiredUp, "Keyboard inactivity timeout. User disconnected."}, MinutesPass, 3, 5},
    // Security 0, and every minute left goes to the minutes used today.
    {"Lockout", Line::kPty, Nothing, true, [](EndsRig& r) { r.h.SysopTypes("\x1bl"); }, kShortWait, 0, 0,
     {kFiredUp, "User disconnected after lockout message."},
     [](ExitInfoRecord& record, int minutes) {
       record.user.security = 0;
       MinutesPass(record, minutes);
     },
     mkbbs::kCallerTimeLimit, mkbbs::kCallerTimeLimit},
    {"Sighup", Line::kPty, Nothing, true, [](EndsRig& r) { r.h.Signal(SIGHUP); }, kShortWait, 0, 0,
     {kFiredUp, "Carrier lost."}, NoChanges},
    {"Sigterm", Line::kPty, Nothing, true, [](EndsRig& r) { r.h.Signal(SIGTERM); }, kShortWait, 0, 0,
     {kFiredUp, "Stopped by the BBS (SIGTERM)."}, NoChanges},
    {"Sigquit", Line::kPty, Nothing, true, [](EndsRig& r) { r.h.Signal(SIGQUIT); }, kShortWait, 0, 0,
     {kFiredUp, "Stopped by a quit request (SIGQUIT)."}, NoChanges},
    {"Sigint", Line::kPty, Nothing, true, [](EndsRig& r) { r.h.Signal(SIGINT); }, kShortWait, 0, 0,
     {kFiredUp, "Stopped by an interrupt (SIGINT)."}, NoChanges},
    // The paging status file opens but cannot be read (the memory of the
    // reading process at offset 0): the status line reads it at start-up.
    {"RunTimeError", Line::kPty,
     [](EndsRig& r, ExitInfoRecord&) { r.LinkPageStatusToUnreadableFile(); }, false, nullptr, kWait, 100, 0,
     {"Runtime error 100 at 1200:0010 within door, back to the BBS."}, NoChanges},
    {"Sigsegv", Line::kPty, Nothing, true, [](EndsRig& r) { r.h.Signal(SIGSEGV); }, 1s, -1, SIGSEGV,
     {kFiredUp, kCrashLine, kSegvLine}, NoChanges},
    // The crash comes from inside the allocator with its lock held: the
    // saving must neither allocate nor free, or it waits for the watchdog.
    {"SigsegvInsideTheAllocator", Line::kPty, [](EndsRig& r, ExitInfoRecord&) { r.PreloadMallocTrap(); }, true,
     [](EndsRig& r) { r.CrashInsideTheAllocator(); }, 1s, -1, SIGSEGV, {kFiredUp, kCrashLine, kSegvLine}, NoChanges},
    {"HangUpDuringADownload", Line::kSocket, [](EndsRig& r, ExitInfoRecord&) { r.WriteNote(); }, true,
     [](EndsRig& r) { r.HangUpOnceTheDownloadStarts(); }, kShortWait, 0, 0,
     {kFiredUp, "KM: Download [Zmodem] KMNOTE.ASC/ANS not completed, 0 of 2 sent", "Carrier lost."},
     NoChanges, 0, 0, false},
    {"HangUpAtTheDownloadPromptWithKeysTypedAhead", Line::kSocket,
     [](EndsRig& r, ExitInfoRecord&) { r.WriteNote(); }, true, [](EndsRig& r) { r.HangUpAfterTypingAhead(); }, kShortWait,
     0, 0, {kFiredUp, "Carrier lost."}, NoChanges, 0, 0, false,
     // The Enter typed ahead may start the transfer before the hang-up is seen.
     {kFiredUp, "KM: Download [Zmodem] KMNOTE.ASC/ANS not completed, 0 of 2 sent", "Carrier lost."}},
    {"HangUpDuringAnUpload", Line::kSocket,
     [](EndsRig& r, ExitInfoRecord& record) {
       if (access(kSz, X_OK) != 0) {
         r.skip = true;
         r.skipReason = "lrzsz is not installed";
       }
       record.user.msgArea = EndsRig::kLocalBoard;
       r.WriteUpload();
     },
     true, [](EndsRig& r) { r.HangUpDuringAnUpload(); }, kShortWait, 0, 0,
     {kFiredUp, "KM: Upload message with Zmodem", "Carrier lost."},
     [](ExitInfoRecord& record, int) { record.statusLinePage = EndsRig::kSysopsPage; }, 0, 0, false},
    // The base's lock held elsewhere: the door ends from inside its wait.
    {"SigtermDuringTheReadersLockWait", Line::kPty, [](EndsRig& r, ExitInfoRecord&) { r.HoldTheBaseLock(); }, true,
     [](EndsRig& r) { r.EndDuringTheLockWait('L', [](EndsRig& e) { e.h.Signal(SIGTERM); }); }, 2s, 0, 0,
     {kFiredUp, "Stopped by the BBS (SIGTERM)."}, NoChanges},
    {"HangUpDuringTheReadersLockWait", Line::kSocket, [](EndsRig& r, ExitInfoRecord&) { r.HoldTheBaseLock(); }, true,
     [](EndsRig& r) { r.EndDuringTheLockWait('L', [](EndsRig& e) { e.h.HangUp(); }); }, 2s, 0, 0,
     {kFiredUp, "Carrier lost."}, NoChanges, 0, 0, false},
    {"SigtermDuringTheWritersLockWait", Line::kPty, [](EndsRig& r, ExitInfoRecord&) { r.HoldTheBaseLock(); }, true,
     [](EndsRig& r) { r.EndDuringTheLockWait('M', [](EndsRig& e) { e.h.Signal(SIGTERM); }); }, 2s, 0, 0,
     {kFiredUp, "Stopped by the BBS (SIGTERM)."}, NoChanges},
    {"HangUpDuringTheWritersLockWait", Line::kSocket, [](EndsRig& r, ExitInfoRecord&) { r.HoldTheBaseLock(); }, true,
     [](EndsRig& r) { r.EndDuringTheLockWait('M', [](EndsRig& e) { e.h.HangUp(); }); }, 2s, 0, 0,
     {kFiredUp, "Carrier lost."}, NoChanges, 0, 0, false},
    // The sysop's shell ignores SIGHUP: SIGTERM ends it 5 s later, then the door.
    {"SigtermDuringTheSysopsShell", Line::kPty, [](EndsRig& r, ExitInfoRecord&) { r.UseStubbornShell(); }, true,
     [](EndsRig& r) { r.EndDuringTheShell([](EndsRig& e) { e.h.Signal(SIGTERM); }); }, 8s, 0, 0,
     {kFiredUp, "KM: Sysop entered dosshell", "Stopped by the BBS (SIGTERM)."}, NoChanges},
    // A hang-up leaves the shell to the sysop; the door ends when it returns.
    {"HangUpDuringTheSysopsShell", Line::kSocket, [](EndsRig& r, ExitInfoRecord&) { r.UseStubbornShell(); }, true,
     [](EndsRig& r) {
       r.EndDuringTheShell([](EndsRig& e) {
         e.h.HangUp();
         std::this_thread::sleep_for(1500ms);
         EXPECT_TRUE(e.h.Running() && !e.ShellGone()) << "the hang-up ended the sysop's shell";
         e.h.WriteFile(std::string(mkbbs::kNodeDir) + "/SHELL.END", "");
         e.EndStartsNow();
       });
     },
     2s, 0, 0, {kFiredUp, "KM: Sysop entered dosshell", "Carrier lost."}, NoChanges, 0, 0, false},
    {"SigsegvDuringTheSysopsShell", Line::kPty, [](EndsRig& r, ExitInfoRecord&) { r.UseStubbornShell(); }, true,
     [](EndsRig& r) { r.EndDuringTheShell([](EndsRig& e) { e.h.Signal(SIGSEGV); }); }, 2s, -1, SIGSEGV,
     {kFiredUp, "KM: Sysop entered dosshell", kCrashLine, kSegvLine}, NoChanges},
    // The user editor open with Security typed as 250, never confirmed.
    {"SigtermWithTheUserEditorOpenAfterAChange", Line::kPty, Nothing, true,
     [](EndsRig& r) {
       r.ChangeSecurityInTheForm();
       r.h.Signal(SIGTERM);
     },
     2s, 0, 0, {kFiredUp, "Stopped by the BBS (SIGTERM)."}, NoChanges},
    {"HangUpWithTheUserEditorOpenAfterAChange", Line::kSocket, Nothing, true,
     [](EndsRig& r) {
       r.ChangeSecurityInTheForm();
       r.h.HangUp();
     },
     2s, 0, 0, {kFiredUp, "Carrier lost."}, NoChanges, 0, 0, false},
    {"HangUpAtTheUserEditorsSaveQuestion", Line::kSocket, Nothing, true,
     [](EndsRig& r) {
       r.AskToSaveTheForm();
       r.h.HangUp();
     },
     2s, 0, 0, {kFiredUp, "Carrier lost."}, NoChanges, 0, 0, false},
    {"SigsegvWithTheUserEditorOpenAfterAChange", Line::kPty, Nothing, true,
     [](EndsRig& r) {
       r.ChangeSecurityInTheForm();
       r.h.Signal(SIGSEGV);
     },
     1s, -1, SIGSEGV, {kFiredUp, kCrashLine, kSegvLine}, NoChanges},
    // A crash right after a change the door made itself writes that change.
    {"SigsegvRightAfterTheUserEditorsSave", Line::kPty, Nothing, true,
     [](EndsRig& r) {
       r.SaveSecurityInTheForm();
       r.h.Signal(SIGSEGV);
     },
     1s, -1, SIGSEGV, {kFiredUp, kCrashLine, kSegvLine}, [](ExitInfoRecord& record, int) { record.user.security = 250; }},
    {"SigsegvRightAfterAltS", Line::kPty,
     // Without LIMITS.RA the new level changes nothing but the level.
     [](EndsRig& r, ExitInfoRecord&) { std::filesystem::remove(r.h.Dir() / mkbbs::kSystemDir / "LIMITS.RA"); }, true,
     [](EndsRig& r) {
       r.h.SysopTypes("\x1bs");
       if (!r.Reached(r.h.WaitForConsoleText("Enter new security", 5s), "the security prompt")) return;
       r.h.SysopTypes("77\r");
       r.Reached(r.h.WaitFor([&] { return !r.h.ConsoleScreen().Contains("Enter new security"); }, 5s), "the answer");
       r.h.WaitUntilIdle();
       r.EndStartsNow();
       r.h.Signal(SIGSEGV);
     },
     1s, -1, SIGSEGV, {kFiredUp, kCrashLine, kSegvLine}, [](ExitInfoRecord& record, int) { record.user.security = 77; }},
    {"SigsegvRightAfterTheTimeKey", Line::kPty, Nothing, true,
     [](EndsRig& r) {
       const std::string before = r.h.ConsoleScreen().Row(24) + r.h.ConsoleScreen().Row(25);
       r.h.SysopTypes("\x1b[5;5~");  // Ctrl-PgUp: one minute more, shown on the status line
       r.Reached(r.h.WaitFor([&] { return r.h.ConsoleScreen().Row(24) + r.h.ConsoleScreen().Row(25) != before; }, 5s),
                 "the new time on the status line");
       r.h.WaitUntilIdle();
       r.EndStartsNow();
       r.h.Signal(SIGSEGV);
     },
     1s, -1, SIGSEGV, {kFiredUp, kCrashLine, kSegvLine}, [](ExitInfoRecord& record, int) { MinutesPass(record, -1); },
     -1, -1},
    // The clocks sixty times as fast: a crash right after the first minute
    // is counted (the status line shows it) writes that minute.
    {"SigsegvRightAfterAMinuteIsCounted", Line::kPty, [](EndsRig& r, ExitInfoRecord&) { r.h.faketime = "+0 x60"; },
     true,
     [](EndsRig& r) {
       const std::string before = r.h.ConsoleScreen().Row(24) + r.h.ConsoleScreen().Row(25);
       r.Reached(r.h.WaitFor([&] { return r.h.ConsoleScreen().Row(24) + r.h.ConsoleScreen().Row(25) != before; }, 5s),
                 "the minute on the status line");
       r.EndStartsNow();
       r.h.Signal(SIGSEGV);
     },
     1s, -1, SIGSEGV, {kFiredUp, kCrashLine, kSegvLine}, MinutesPass, 1, 2},
    // The upload's directory and file go with the crash too.
    {"SigsegvDuringAnUpload", Line::kSocket,
     [](EndsRig& r, ExitInfoRecord& record) {
       if (access(kSz, X_OK) != 0) {
         r.skip = true;
         r.skipReason = "lrzsz is not installed";
       }
       record.user.msgArea = EndsRig::kLocalBoard;
       r.WriteUpload();
     },
     true, [](EndsRig& r) { r.EndDuringAnUpload([](EndsRig& e) { e.h.Signal(SIGSEGV); }); }, 1s, -1, SIGSEGV,
     {kFiredUp, "KM: Upload message with Zmodem", kCrashLine, kSegvLine},
     [](ExitInfoRecord& record, int) { record.statusLinePage = EndsRig::kSysopsPage; }},
};

// The log's lines without their "> DD-Mon HH:MM:SS RAnn " lead.
std::vector<std::string> LogTexts(const std::string& log) {
  static const std::regex kLead(R"(^> (\d\d-[^ ]{3} )?\d\d:\d\d:\d\d (RA\d\d | ))");
  std::vector<std::string> texts;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    texts.push_back(std::regex_replace(line, kLead, ""));
  }
  return texts;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class Ends : public ::testing::TestWithParam<EndCase> {};

TEST_P(Ends, SavesTheCallAndPutsTheTerminalsBack) {
  const EndCase& c = GetParam();
  EndsRig rig;
  rig.h.callerPty = c.line == Line::kPty;
  ASSERT_TRUE(rig.WriteBbs());
  ExitInfoRecord given = rig.DropFileRecord();
  c.prepare(rig, given);
  if (rig.skip) GTEST_SKIP() << rig.skipReason;
  rig.WriteDropFile(given);
  const std::string givenBytes = rig.DropFileBytes();
  const std::size_t logBefore = rig.Log().size();

  ASSERT_TRUE(rig.Start());
  std::int64_t from = NowMs();
  if (c.toMenu) {
    ASSERT_TRUE(rig.ToMenu()) << rig.h.Output() << rig.h.CallerScreen().Text();
    EXPECT_TRUE(rig.NodeFileExists()) << "the door did not announce itself in the node activity file";
    from = NowMs();
    c.provoke(rig);
    if (rig.endStartedAt != 0) from = rig.endStartedAt;
  }
  const auto status = rig.h.WaitExit(c.within + kWait);
  ASSERT_TRUE(status) << "still running; caller's screen:\n" << rig.h.CallerScreen().Text();
  const std::int64_t took = NowMs() - from;
  EXPECT_LE(took, c.within.count()) << "ended after " << took << " ms\n" << rig.Log().substr(logBefore);

  if (c.exitCode >= 0) {
    EXPECT_TRUE(status->exited && status->code == c.exitCode) << status->Describe() << "\n" << rig.h.Output();
  } else {
    EXPECT_EQ(status->signal, c.signal) << status->Describe() << "\n" << rig.h.Output();
  }

  const std::vector<std::string> logged = LogTexts(rig.Log().substr(logBefore));
  if (c.orLogged.empty() || logged != c.orLogged) {
    EXPECT_EQ(logged, c.logged);
  }

  // The drop file: the given bytes with the expected changes, but for the
  // time of the write at 1307.
  const std::string written = rig.DropFileBytes();
  ASSERT_EQ(written.size(), givenBytes.size());
  const ExitInfoRecord back = DecodeExitInfo(AsBytes(written));
  const int minutes = back.user.elapsed - given.user.elapsed;
  EXPECT_GE(minutes, c.minMinutes);
  EXPECT_LE(minutes, c.maxMinutes);
  ExitInfoRecord expected = DecodeExitInfo(AsBytes(givenBytes));
  c.changes(expected, minutes);
  EXPECT_TRUE(WrittenBackButTheTime(written, Bytes(EncodeExitInfo(expected))))
      << "status-line page " << int(back.statusLinePage) << ", given " << int(given.statusLinePage);

  EXPECT_FALSE(rig.NodeFileExists()) << "the node activity file is left";
  EXPECT_FALSE(rig.UploadLeftovers()) << "the upload's directory or file is left in the node's directory";
  EXPECT_FALSE(rig.SwapFileLeft()) << "the swap file is left";
  EXPECT_FALSE(rig.DownloadFileLeft()) << "a download file is left in the door's directory";
  EXPECT_TRUE(rig.ShellGone()) << "a process of the sysop's shell is left";

  const auto console = rig.h.ConsoleTermios();
  ASSERT_TRUE(console);
  EXPECT_TRUE(SameModes(*console, rig.h.ConsoleTermiosAtStart())) << "the console's terminal is left changed";
  if (c.line == Line::kPty) {
    EXPECT_EQ(rig.h.CallerLinkFlags() & O_NONBLOCK, 0) << "the caller's line is left non-blocking";
    if (c.lineRemains) {
      const auto caller = rig.h.CallerTermios();
      ASSERT_TRUE(caller);
      EXPECT_TRUE(SameModes(*caller, rig.h.CallerTermiosAtStart())) << "the caller's line is left raw";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, Ends, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelmar::test
