// Whole-program tests: runs a built program in a temporary BBS directory with
// the caller's link on a socket pair (KELMAR_COM1=fd:3) and the sysop's
// console on a pty (KELMAR_CONSOLE=<the pty's slave>), types as the caller or
// the sysop, and reads back both screens (decoded by libvterm), the files the
// program wrote, and how it ended.
//
// Every wait blocks in poll() on the link, the console pty, the child's
// pidfd and an inotify watch of the directory; nothing sleeps in a loop.
//
//   kelmar::test::Harness h;
//   h.env["RA"] = h.Dir().string();
//   ASSERT_TRUE(h.Start(program));
//   h.CallerTypes("W");
//   ASSERT_TRUE(h.WaitForCallerText("MAIN MENU", 5s));
//   EXPECT_EQ(h.CallerScreen().CellAt(1, 1).fg, 14);
//   auto status = h.WaitExit(5s);
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/vt_screen.h"

namespace kelmar::test {

using namespace std::chrono_literals;

struct ExitStatus {
  bool exited = false;  // ended by exit(): `code` is valid
  int code = -1;
  int signal = 0;       // ended by this signal
  std::string Describe() const;
};

// The path of a program built in this build tree (KELMAR_BINARY_DIR/<relative>).
std::filesystem::path BuiltProgram(const std::string& relative);

// The preload library of libfaketime, empty when it is not installed.
std::string FaketimeLibrary();

// Milliseconds of the steady clock, for deadlines in real time.
std::int64_t NowMs();

class Harness {
 public:
  // Makes the temporary BBS directory (kept after the test when the
  // environment variable KELMAR_KEEP_TEST_DIRS is set).
  Harness();
  ~Harness();  // kills a program still running, removes the directory
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Environment given to the program, over the harness's own (PATH, HOME,
  // LANG=C.UTF-8, TERM=xterm-256color, KELMAR_COM1, KELMAR_CONSOLE).
  std::map<std::string, std::string> env;
  // false: KELMAR_CONSOLE=none and no console pty.
  bool console = true;
  // When set, the program runs under libfaketime with this FAKETIME value
  // ("+0 x60" to run the clocks 60 times faster, "@2026-12-24 20:00:00" for a
  // start time).
  std::string faketime;
  // The caller's terminal understands AVATAR/0 (and /0+) besides ANSI.
  bool callerAvatar = false;
  // The caller's link is a pty instead of a socket pair (the program's
  // descriptor 3 is its slave, as a BBS passes a terminal line); HangUp
  // closes the master.
  bool callerPty = false;
  // The caller's terminal decodes UTF-8 (not AVATAR): the caller's bytes
  // reach its screen as they are instead of as code page 437.
  bool callerUtf8 = false;
  // Where the harness tells of a step it could not take as asked: a key it
  // typed before the program waited for input (which the program may throw
  // away), a key a caller's step typed again. The default fails the running
  // test (ADD_FAILURE), so a lost key cannot pass unseen.
  std::function<void(const std::string& what)> report;
  // Reports `what` through `report`.
  void Report(const std::string& what);

  const std::filesystem::path& Dir() const { return dir_; }
  // Writes a file under Dir() (directories are made).
  void WriteFile(const std::string& relative, std::string_view bytes);
  std::optional<std::string> ReadFile(const std::string& relative) const;
  // Every regular file under Dir(), relative and sorted ("MSGBASE/MSGINFO.BBS").
  std::vector<std::string> ListFiles() const;

  // Starts `program` in `workDir` (Dir() when empty) with `args`.
  bool Start(const std::filesystem::path& program, const std::filesystem::path& workDir = {},
             std::vector<std::string> args = {});
  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0 && !status_; }

  void CallerTypes(std::string_view bytes);  // into the caller's link
  void SysopTypes(std::string_view bytes);   // into the console pty
  void HangUp();                             // the caller's side closes (carrier lost)
  void Signal(int signalNumber);

  // The harness's end of the caller's link (non-blocking, -1 once closed),
  // for a test that lets another program (rz, sz) talk to the door for a
  // while. The harness reads it only inside its own calls, so between them
  // the test owns the bytes; whatever of the door's screen output it takes
  // it feeds to CallerScreen() itself.
  int CallerFd() const { return callerFd_; }

  VtScreen& CallerScreen() { return caller_; }
  VtScreen& ConsoleScreen() { return console_; }
  // Every byte the program sent the caller, as sent (code page 437).
  const std::string& CallerBytes() const { return callerBytes_; }
  // When the first caller bytes after the last ForgetCallerReadTime() were
  // read, before any of them was decoded (a benchmark times answers by it).
  void ForgetCallerReadTime() { callerReadAt_.reset(); }
  std::optional<std::chrono::steady_clock::time_point> CallerReadTime() const { return callerReadAt_; }
  // When the last CallerTypes began to write its bytes, once the program
  // waited for them (a benchmark times answers from it).
  std::chrono::steady_clock::time_point CallerWriteTime() const { return callerWrittenAt_; }
  // Everything the console pty received.
  const std::string& ConsoleBytes() const { return consoleBytes_; }
  // The program's standard output and error.
  std::string Output() const;

  // Reads whatever has arrived until `done()` holds or the time is up.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  bool WaitForCallerText(std::string_view utf8, std::chrono::milliseconds timeout);
  bool WaitForConsoleText(std::string_view utf8, std::chrono::milliseconds timeout);
  // Reads what the program writes until it blocks waiting for input (at
  // most five seconds, else reported): the screens then stand as a person
  // would see them.
  void WaitUntilIdle() { WaitUntilWaiting(); }
  // The exit status, or nothing when the program still runs after `timeout`.
  std::optional<ExitStatus> WaitExit(std::chrono::milliseconds timeout);

  // The console pty's terminal settings as the program left them, and as
  // they were before it started.
  std::optional<termios> ConsoleTermios() const;
  const termios& ConsoleTermiosAtStart() const { return consoleStart_; }
  // With callerPty: the caller's line's terminal settings as the program
  // left them (nothing once the line was hung up) and as they were before
  // it started, and the file status flags (O_NONBLOCK ...) of the very
  // descriptor the program was given.
  std::optional<termios> CallerTermios() const;
  const termios& CallerTermiosAtStart() const { return callerStart_; }
  int CallerLinkFlags() const;

 private:
  void Pump(int timeoutMs);
  void Send(const int& fd, std::string_view bytes);
  void WaitUntilWaiting();
  void ReadCaller();
  void ReadConsole();
  void Reap();
  void WatchDirectories();
  void CloseAll();

  std::filesystem::path root_;  // holds dir_ and the program's output
  std::filesystem::path dir_;
  VtScreen caller_;
  VtScreen console_;
  std::string callerBytes_, consoleBytes_;
  std::optional<std::chrono::steady_clock::time_point> callerReadAt_;
  std::chrono::steady_clock::time_point callerWrittenAt_{};
  std::filesystem::path outputPath_;

  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  int callerFd_ = -1;   // the harness's end of the link
  int master_ = -1;     // console pty master
  int slave_ = -1;      // kept open so the pty survives the program
  int callerSlave_ = -1;  // callerPty: the program's descriptor 3, kept open
  termios callerStart_{};
  int pidFd_ = -1;
  int inotifyFd_ = -1;
  termios consoleStart_{};
};

}  // namespace kelmar::test
