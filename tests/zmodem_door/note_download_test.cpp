// The caller downloads the note to the next user with D from the main menu:
// the built door on the sample BBS that mkbbs writes (a remote ANSI caller
// on COM1), lrzsz's rz as the caller's Zmodem program on the caller's end of
// the link, and the caller's screen decoded by libvterm before and after the
// transfer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/zmodem_door/door_session.h"
#include "tools/mkbbs/sample_bbs.h"

extern char** environ;

namespace {

using namespace door_session;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kDropFile = std::string(mkbbs::kNodeDir) + "/EXITINFO.BBS";

// What one run of rz on the caller's link gave.
struct RzRun {
  bool ended = false;      // rz ended by itself within the time
  int status = -1;         // its wait status
  std::string fromDoor;    // every byte the door sent while rz ran
  std::string afterEnd;    // the door's bytes after the Zmodem session ("OO" left out)
  std::string error;       // what went wrong in the relay, if anything
};

// Runs rz in `directory` with its standard input and output on a socket of
// its own, and copies bytes between that socket and the caller's end of the
// door's link until rz ends or `timeout` passes (then rz is killed). Once rz
// has answered the door's ZFIN with its own, the door's next bytes are the
// "OO" that ends the session and then screen output again: rz gets the
// "OO", the screen output is kept back for the caller's screen.
//
// `stopAt`, when given, is a header rz sends (its hex form, "B09" for
// ZRPOS): once rz has sent it, rz is killed there and then, as if the
// caller's program had died in the middle of the transfer.
RzRun ReceiveWithRz(int callerFd, const fs::path& directory, std::chrono::milliseconds timeout,
                    std::string_view stopAt = {}) {
  RzRun run;
  int pair[2];
  if (callerFd < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    run.error = "no link";
    return run;
  }
  const int relay = pair[0];
  fcntl(relay, F_SETFL, fcntl(relay, F_GETFL) | O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
  const std::string errPath = (directory / ".." / "rz.err").lexically_normal().string();
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  std::vector<std::string> argv = {kRz, "-q"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kRz, &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  if (spawned != 0) {
    close(relay);
    run.error = "rz did not start";
    return run;
  }
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

  std::string toRz, toDoor, fromRz;
  bool rzOpen = true;    // rz's output is still open
  bool finSeen = false;  // rz has sent its ZFIN
  std::size_t ohs = 0;   // the "OO" bytes passed on after it
  const std::int64_t deadline = NowMs() + timeout.count();
  char buffer[8192];
  for (;;) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) break;
    pollfd fds[3] = {{callerFd, static_cast<short>(POLLIN | (toDoor.empty() ? 0 : POLLOUT)), 0},
                     {rzOpen ? relay : -1, static_cast<short>(POLLIN | (toRz.empty() ? 0 : POLLOUT)), 0},
                     {pidFd, POLLIN, 0}};
    if (poll(fds, pidFd >= 0 ? 3 : 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(callerFd, buffer, sizeof buffer);
      if (n > 0) {
        const std::string data(buffer, static_cast<std::size_t>(n));
        run.fromDoor += data;
        for (char c : data) {
          if (!finSeen) {
            toRz += c;
          } else if (ohs < 2 && run.afterEnd.empty() && c == 'O') {
            toRz += c;
            ++ohs;
          } else {
            run.afterEnd += c;
          }
        }
      } else if (n == 0) {
        run.error = "the door closed the link";
        break;
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(relay, buffer, sizeof buffer);
      if (n > 0) {
        fromRz.append(buffer, static_cast<std::size_t>(n));
        toDoor.append(buffer, static_cast<std::size_t>(n));
        // A hex ZFIN header: ZPAD ZPAD ZDLE 'B' and the type 08 in hex.
        if (!finSeen && fromRz.find("**\x18" "B08") != std::string::npos) finSeen = true;
        if (!stopAt.empty() && fromRz.find("**\x18" + std::string(stopAt)) != std::string::npos) {
          kill(pid, SIGKILL);
          waitpid(pid, &run.status, 0);
          pid = -1;
          break;
        }
      } else if (n == 0) {
        rzOpen = false;
      }
    }
    if (!toDoor.empty()) {
      const ssize_t n = write(callerFd, toDoor.data(), toDoor.size());
      if (n > 0) toDoor.erase(0, static_cast<std::size_t>(n));
    }
    if (!toRz.empty() && rzOpen) {
      const ssize_t n = write(relay, toRz.data(), toRz.size());
      if (n > 0) toRz.erase(0, static_cast<std::size_t>(n));
    }
    if (waitpid(pid, &run.status, WNOHANG) == pid) {
      run.ended = true;
      pid = -1;
      break;
    }
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &run.status, 0);
    if (run.error.empty()) run.error = "rz did not end in time";
  }
  if (pidFd >= 0) close(pidFd);
  close(relay);
  if (!run.error.empty()) run.error += "; rz said: " + ReadAll(errPath);
  return run;
}

class NoteDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string command = "'" + kMkbbs.string() + "' '" + h.Dir().string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "mkbbs failed";
    const auto script = h.ReadFile("env.sh");
    ASSERT_TRUE(script);
    for (const auto& [name, value] : ExportsOf(*script)) h.env[name] = value;
    ASSERT_EQ(h.env.count("KELMAR_DRIVE_C"), 1u) << *script;
    dropFile_ = h.ReadFile(kDropFile).value_or("");
    ASSERT_FALSE(dropFile_.empty());
  }

  // Starts the door in the node directory (where the BBS starts it) and
  // passes the title screen.
  void StartToMenu() {
    ASSERT_TRUE(h.Start(kDoor, h.Dir() / mkbbs::kNodeDir));
    ASSERT_TRUE(h.WaitForCallerText("to continue", 10s)) << h.Output() << h.CallerScreen().Text();
    h.CallerTypes("\r");
    ASSERT_TRUE(WaitForMenu()) << h.Output() << h.CallerScreen().Text();
  }

  // The main menu is drawn whole: its last line is the minutes left.
  bool WaitForMenu() {
    return h.WaitFor(
        [&] {
          const std::string screen = h.CallerScreen().Text();
          return screen.find("Write note to next user") != std::string::npos &&
                 screen.find("min. remaining : ") != std::string::npos &&
                 screen.find("continue") == std::string::npos;
        },
        10s);
  }

  // The menu drops keys typed ahead when it asks for one; a key that arrives
  // while it is still drawing is lost as a real caller's would be, so it is
  // typed again until the screen answers.
  bool MenuKey(char key, std::string_view answer) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      h.CallerTypes(std::string(1, key));
      if (h.WaitForCallerText(answer, 3s)) return true;
    }
    return false;
  }

  // Q ends the door normally: exit code 0 and the drop file written back
  // (the time of day at 1307 is the one field that changes).
  void QuitAndCheckDropFile() {
    std::optional<harness::ExitStatus> status;
    for (int attempt = 0; attempt < 3 && !status; ++attempt) {
      h.CallerTypes("Q");
      status = h.WaitExit(5s);
    }
    ASSERT_TRUE(status) << h.CallerScreen().Text();
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe() << h.Output();
    const std::string written = h.ReadFile(kDropFile).value_or("");
    ASSERT_EQ(written.size(), dropFile_.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (i >= 1307 && i < 1313) continue;
      ASSERT_EQ(written[i], dropFile_[i]) << "offset " << i;
    }
    EXPECT_EQ(written[1307], 5);
    EXPECT_EQ(written[1310], ':');
    EXPECT_NE(Log().find("Kelmar closed, Return to BBS"), std::string::npos) << Log();
  }

  std::string Log() { return h.ReadFile(std::string(mkbbs::kSystemDir) + "/RA.LOG").value_or(""); }

  // The door's download screen, Enter, rz on the link, then the end of the
  // command on the caller's screen. Expects both note files as they are on
  // disk now.
  void DownloadBothNotes() {
    const std::string ans = h.ReadFile(kNoteAns).value_or("");
    const std::string asc = h.ReadFile(kNoteAsc).value_or("");
    ASSERT_FALSE(ans.empty());
    ASSERT_FALSE(asc.empty());

    ASSERT_TRUE(MenuKey('D', "for download or [CTRL-X] to abort.")) << h.CallerScreen().Text();
    const std::string screen = h.CallerScreen().Text();
    EXPECT_NE(screen.find("Files(s) : KMNOTE.ASC"), std::string::npos) << screen;
    EXPECT_NE(screen.find("         : KMNOTE.ANS"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Protocol : Zmodem"), std::string::npos) << screen;

    const fs::path received = h.Dir().parent_path() / "received";
    fs::create_directories(received);
    h.CallerTypes("\r");
    const RzRun run = ReceiveWithRz(h.CallerFd(), received, 20s);
    ASSERT_TRUE(run.ended) << run.error;
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;

    // The names as the door sends them (lower case), the bytes as on disk.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(received)) {
      files[entry.path().filename().string()] = ReadAll(entry.path());
    }
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files["kmnote.asc"] == asc) << "kmnote.asc differs";
    EXPECT_TRUE(files["kmnote.ans"] == ans) << "kmnote.ans differs";
    // The door started the caller's receiver and kept its screen output out
    // of the transfer.
    const std::size_t start = run.fromDoor.find("rz\r");
    ASSERT_NE(start, std::string::npos);
    EXPECT_LT(start, run.fromDoor.find("**\x18" "B00")) << "ZRQINIT before rz";
    EXPECT_EQ(run.fromDoor.find("Send 2 files."), std::string::npos);

    // What came after the session goes to the caller's screen as before.
    h.CallerScreen().FeedCp437(run.afterEnd);
    ASSERT_TRUE(h.WaitForCallerText("Send 2 files.", 10s)) << h.CallerScreen().Text();
    ASSERT_TRUE(h.WaitForCallerText("to continue:", 5s)) << h.CallerScreen().Text();
    const std::string after = h.CallerScreen().Text();
    EXPECT_NE(after.find("Press <\u2500\u2518 to continue:"), std::string::npos) << after;
    int sendRow = 0;
    for (int row = 1; row <= h.CallerScreen().Rows(); ++row) {
      if (h.CallerScreen().Row(row) == "Send 2 files.") sendRow = row;
    }
    ASSERT_NE(sendRow, 0) << after;
    EXPECT_EQ(h.CallerScreen().CellAt(1, sendRow).fg, 12);
    EXPECT_NE(Log().find("KM: Download [Zmodem] KMNOTE.ASC/ANS"), std::string::npos) << Log();
    // The sysop's screen shows the same, with the status line back.
    ASSERT_TRUE(h.WaitForConsoleText("Send 2 files.", 5s)) << h.ConsoleScreen().Text();
    const std::string statusLine = h.ConsoleScreen().Row(24) + "\n" + h.ConsoleScreen().Row(25);
    EXPECT_NE(statusLine.find(mkbbs::kCallerName), std::string::npos) << h.ConsoleScreen().Text();

    h.CallerTypes("\r");
    ASSERT_TRUE(WaitForMenu()) << h.CallerScreen().Text();
  }

  harness::Harness h;
  std::string dropFile_;
};

// Note files with every byte value, longer than one data subpacket: the
// Zmodem escapes (ZDLE, XON/XOFF, CR after "@", 0x7F, 0xFF) all come up.
TEST_F(NoteDownload, RzReceivesBothNoteFilesUnchanged) {
  if (access(kRz, X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
  std::string ans = "\x02\x05\x1B[0m\x1B[2J\x1B[1;33;40m";
  for (int round = 0; round < 12; ++round) {
    for (int b = 0; b < 256; ++b) ans += static_cast<char>((b * 7 + round) & 0xFF);
    ans += "@\r\n\x18\x18\x18\x18\x18";  // CR after "@" and a run of ZDLE/CAN
  }
  std::string asc = "\x0C\x05\x02\r\n   Joe Caller of Sample Town wrote on 12-22-26 :\r\n";
  for (int line = 1; line <= 9; ++line) asc += "     line " + std::to_string(line) + "\r\n";
  asc += "Press <\xC4\xD9 to continue:\x01\x0C";
  h.WriteFile(kNoteAns, ans);
  h.WriteFile(kNoteAsc, asc);

  StartToMenu();
  DownloadBothNotes();
  QuitAndCheckDropFile();
}

// The caller writes the note with W and saves it with Ctrl-Z, then
// downloads the two files the door has just written.
TEST_F(NoteDownload, NoteWrittenInTheDoorIsDownloaded) {
  if (access(kRz, X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
  StartToMenu();
  ASSERT_TRUE(MenuKey('W', "Enter your note-text now:")) << h.CallerScreen().Text();
  h.CallerTypes("Greetings from the harness");
  h.CallerTypes("\x1A");
  ASSERT_TRUE(WaitForMenu()) << h.CallerScreen().Text() << Log();
  const std::string ans = h.ReadFile(kNoteAns).value_or("");
  ASSERT_NE(ans.find("Greetings from the harness"), std::string::npos) << ans;
  DownloadBothNotes();
  QuitAndCheckDropFile();
}

// The caller's line drops in the middle of the transfer: the door gives up
// the transfer and ends the call as on any lost carrier, within seconds,
// with the drop file written back.
TEST_F(NoteDownload, CarrierLostDuringTheTransfer) {
  if (access(kRz, X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
  h.WriteFile(kNoteAns, std::string(20000, 'A'));
  h.WriteFile(kNoteAsc, std::string(20000, 'a'));
  StartToMenu();
  ASSERT_TRUE(MenuKey('D', "for download or [CTRL-X] to abort.")) << h.CallerScreen().Text();
  const fs::path received = h.Dir().parent_path() / "received";
  fs::create_directories(received);
  h.CallerTypes("\r");
  const RzRun run = ReceiveWithRz(h.CallerFd(), received, 20s, "B09");  // rz's first ZRPOS
  ASSERT_TRUE(run.error.empty()) << run.error;
  h.HangUp();
  const auto status = h.WaitExit(15s);
  ASSERT_TRUE(status) << "the door still runs after the caller hung up";
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe() << h.Output();
  EXPECT_NE(Log().find("Carrier lost."), std::string::npos) << Log();
  const std::string written = h.ReadFile(kDropFile).value_or("");
  ASSERT_EQ(written.size(), dropFile_.size());
  EXPECT_EQ(written.substr(0, 1307), dropFile_.substr(0, 1307));
}

// Without a note there is nothing to send: the door says so and returns to
// the menu; and Ctrl-X on the download screen leaves it without a transfer.
TEST_F(NoteDownload, NoNoteAndAbort) {
  StartToMenu();
  ASSERT_TRUE(MenuKey('D', "You have to write first a note before you can download any."))
      << h.CallerScreen().Text();
  ASSERT_TRUE(h.WaitForCallerText("to continue:", 5s));
  EXPECT_EQ(h.CallerBytes().find("rz\r"), std::string::npos);
  h.CallerTypes("\r");
  ASSERT_TRUE(WaitForMenu()) << h.CallerScreen().Text();

  h.WriteFile(kNoteAns, "ansi note\r\n");
  h.WriteFile(kNoteAsc, "plain note\r\n");
  ASSERT_TRUE(MenuKey('D', "for download or [CTRL-X] to abort.")) << h.CallerScreen().Text();
  h.CallerTypes("\x18");
  ASSERT_TRUE(WaitForMenu()) << h.CallerScreen().Text();
  EXPECT_EQ(h.CallerBytes().find("rz\r"), std::string::npos);
  EXPECT_EQ(Log().find("KM: Download [Zmodem]"), std::string::npos) << Log();
  QuitAndCheckDropFile();
}

}  // namespace
