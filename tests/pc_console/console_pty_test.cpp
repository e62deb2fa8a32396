// The Linux console on a pty: what it draws is decoded by libvterm and
// compared with the video memory; keys typed into the pty come out as PC
// keys through the one wait; the terminal is put back as it was.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pc/console.h"
#include "pc/linux_clock.h"
#include "pc/linux_console.h"
#include "pc/linux_waiter.h"
#include "tests/harness/vt_screen.h"

// ncurses keeps, for the life of the process, the terminal descriptions it
// has loaded (a tsearch tree) and the set-up of a newterm() that failed; the
// test that loads many terminal types would otherwise report them as leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:new_prescr\nleak:tsearch\n";
}

namespace {

using namespace std::chrono_literals;

// A pty whose master side is read by a thread into a VtScreen, as the
// sysop's terminal emulator would.
class PtyTerminal {
 public:
  PtyTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    unlockpt(master_);
    std::array<char, 128> name{};
    ptsname_r(master_, name.data(), name.size());
    path_ = name.data();
    winsize size{};
    size.ws_row = pc::kRows;
    size.ws_col = pc::kColumns;
    ioctl(master_, TIOCSWINSZ, &size);
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    tcgetattr(slave_, &original_);
    reader_ = std::thread([this] { Read(); });
  }
  ~PtyTerminal() {
    stop_ = true;
    reader_.join();
    close(slave_);
    close(master_);
  }

  const std::string& Path() const { return path_; }
  int Slave() const { return slave_; }
  const termios& Original() const { return original_; }
  void Type(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }

  // Waits until everything written to the terminal so far has been decoded:
  // a marker written after it (an OSC string the screen ignores) comes
  // through in order.
  void Sync() {
    std::unique_lock lock(mutex_);
    const int wanted = ++markersSent_;
    static const std::string kMarker = "\x1b]4242;sync\x1b\\";
    (void)!write(slave_, kMarker.data(), kMarker.size());
    ASSERT_TRUE(changed_.wait_for(lock, 5s, [&] { return markersSeen_ >= wanted; }));
  }
  // Bytes received since the last call.
  std::string TakeBytes() {
    std::lock_guard lock(mutex_);
    std::string bytes;
    bytes.swap(bytes_);
    return bytes;
  }
  kelmar::test::VtScreen& Screen() { return screen_; }  // read after Sync()

 private:
  void Read() {
    std::array<char, 8192> buffer;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(master_, buffer.data(), buffer.size());
      if (n <= 0) continue;
      std::lock_guard lock(mutex_);
      std::string_view data(buffer.data(), static_cast<std::size_t>(n));
      pending_ += data;
      // Feed up to each marker; count the markers.
      static const std::string kMarker = "\x1b]4242;sync\x1b\\";
      for (;;) {
        const std::size_t at = pending_.find(kMarker);
        if (at == std::string::npos) break;
        screen_.Feed(pending_.substr(0, at));
        bytes_ += pending_.substr(0, at);
        pending_.erase(0, at + kMarker.size());
        ++markersSeen_;
      }
      // Keep a possible start of a marker back.
      const std::size_t keep = pending_.rfind('\x1b');
      const std::size_t cut = keep == std::string::npos ? pending_.size() : keep;
      screen_.Feed(pending_.substr(0, cut));
      bytes_ += pending_.substr(0, cut);
      pending_.erase(0, cut);
      changed_.notify_all();
    }
  }

  int master_ = -1, slave_ = -1;
  std::string path_;
  termios original_{};
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_, bytes_;
  int markersSent_ = 0, markersSeen_ = 0;
  kelmar::test::VtScreen screen_;
};

class ConsolePty : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm-256color", 1);
    console = pc::MakeLinuxConsole(video, registry, pc::ConsoleSettings{pty.Path(), -1});
    ASSERT_TRUE(console->Attached());
  }

  // Every visible cell of the terminal against the video memory.
  void ExpectScreenMatchesVideo() {
    pty.Sync();
    int mismatches = 0;
    for (int row = 1; row <= pc::kRows; ++row) {
      for (int column = 1; column <= pc::kColumns; ++column) {
        pc::Cell want = video.At(column, row);
        if (want.ch == 0) want.ch = ' ';
        const pc::Cell got = pty.Screen().Cell(column, row);
        if (got != want && ++mismatches <= 5) {
          ADD_FAILURE() << "cell " << column << "," << row << ": want " << int(want.ch) << "/" << std::hex
                        << int(want.attr) << " got " << std::dec << int(got.ch) << "/" << std::hex
                        << int(got.attr);
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(pty.Screen().CursorColumn(), video.CursorColumn());
    EXPECT_EQ(pty.Screen().CursorRow(), video.CursorRow());
  }

  // The keys the console gives after `bytes` are typed, through the wait.
  std::vector<int> KeysAfter(const std::string& bytes) {
    pty.Type(bytes);
    std::vector<int> keys;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (waiter.Wait(200) != pc::WakeReason::kConsole) {
        if (!keys.empty()) break;
        continue;
      }
      while (auto key = console->ReadKey()) keys.push_back(*key);
    }
    return keys;
  }

  PtyTerminal pty;
  pc::VideoMemory video;
  pc::PollRegistry registry;
  pc::LinuxClock clock;
  pc::LinuxWaiter waiter{registry, clock};
  std::unique_ptr<pc::Console> console;
};

TEST_F(ConsolePty, DrawsEveryCodeAndAttributeAsVideoMemoryHoldsThem) {
  // All 256 codes in many attributes, blink included.
  for (int i = 0; i < pc::kColumns * pc::kRows; ++i) {
    video.Cells()[static_cast<std::size_t>(i)] =
        pc::Cell{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>((i / 256 * 37 + i) % 256)};
  }
  video.SetCursor(17, 9);
  console->Redraw();
  ExpectScreenMatchesVideo();
}

TEST_F(ConsolePty, RedrawsOnlyWhatChanged) {
  video.SetTextAttr(0x1F);
  video.ClearWindow();
  for (char c : std::string("Status: ready")) video.Write(static_cast<std::uint8_t>(c));
  console->Redraw();
  ExpectScreenMatchesVideo();
  pty.TakeBytes();

  // Nothing changed: nothing is sent.
  console->Redraw();
  pty.Sync();
  EXPECT_EQ(pty.TakeBytes(), "");

  // One cell changed: a few bytes, not a repaint.
  video.At(40, 12) = pc::Cell{'X', 0x4E};
  console->Redraw();
  ExpectScreenMatchesVideo();
  const std::string oneCell = pty.TakeBytes();
  EXPECT_LT(oneCell.size(), 64u) << testing::PrintToString(oneCell);

  // The wait redraws before it blocks.
  video.At(41, 12) = pc::Cell{'Y', 0x4E};
  waiter.Wait(0);
  ExpectScreenMatchesVideo();
}

TEST_F(ConsolePty, BellsAndTheSpeakerRingTheTerminal) {
  video.Write(7);
  video.Write(7);
  console->Redraw();
  pty.Sync();
  EXPECT_EQ(pty.Screen().Bells(), 2u);

  pc::ConsoleSpeaker speaker(*console);
  speaker.Tone(440);
  speaker.Tone(880);  // still sounding: no new bell
  speaker.Off();
  speaker.Tone(0);  // no tone
  speaker.Tone(440);
  pty.Sync();
  EXPECT_EQ(pty.Screen().Bells(), 4u);
}

TEST_F(ConsolePty, KeysComeThroughTheWaitAsPcKeys) {
  EXPECT_EQ(KeysAfter("a\x1b[5;5~"), (std::vector<int>{'a', 0, 132}));
  EXPECT_EQ(KeysAfter("\x1bj"), (std::vector<int>{0, 36}));
  // A lone Escape comes after its short wait, woken by the console's timer.
  EXPECT_EQ(KeysAfter("\x1b"), (std::vector<int>{27}));
  EXPECT_EQ(KeysAfter("\xc3\xa9"), (std::vector<int>{130}));
}

TEST_F(ConsolePty, F12TogglesScrollLockAndInsTogglesInsert) {
  EXPECT_EQ(console->ShiftFlags(), 0);
  EXPECT_EQ(KeysAfter("\x1b[24~z"), (std::vector<int>{'z'}));
  EXPECT_EQ(console->ShiftFlags(), pc::kbflag::kScrollLock);
  EXPECT_EQ(KeysAfter("\x1b[2~"), (std::vector<int>{0, pc::scan::kIns}));
  EXPECT_EQ(console->ShiftFlags(), pc::kbflag::kScrollLock | pc::kbflag::kInsert);
  KeysAfter("\x1b[24~\x1b[2~z");
  EXPECT_EQ(console->ShiftFlags(), 0);
}

TEST_F(ConsolePty, SuspendGivesTheTerminalBackAndResumeRepaints) {
  video.SetTextAttr(0x2E);
  for (char c : std::string("before the shell")) video.Write(static_cast<std::uint8_t>(c));
  console->Redraw();
  ExpectScreenMatchesVideo();
  termios raw{};
  tcgetattr(pty.Slave(), &raw);
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));

  console->Suspend();
  termios cooked{};
  tcgetattr(pty.Slave(), &cooked);
  EXPECT_TRUE(cooked.c_lflag & ICANON);
  EXPECT_TRUE(cooked.c_lflag & ECHO);
  pty.Sync();
  // Back on the normal screen, which shows the door's text up to the cursor
  // (plain, the colours are the child's), and the cursor where it was.
  EXPECT_EQ(pty.Screen().Row(1), "before the shell");
  EXPECT_EQ(pty.Screen().CellAt(1, 1).fg, 7);
  EXPECT_EQ(pty.Screen().CursorColumn(), 17);
  EXPECT_EQ(pty.Screen().CursorRow(), 1);
  // A child program draws on the terminal in the meantime.
  (void)!write(pty.Slave(), "\x1b[2J$ exit\r\n", 12);
  video.At(1, 3) = pc::Cell{'!', 0x0C};  // changed while suspended: not drawn yet
  console->Redraw();

  console->Resume();
  tcgetattr(pty.Slave(), &raw);
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));
  ExpectScreenMatchesVideo();
}

TEST_F(ConsolePty, RestorePutsTheTerminalBackOnceAndTheDestructorToo) {
  console->Redraw();
  console->Restore();
  termios now{};
  tcgetattr(pty.Slave(), &now);
  EXPECT_EQ(now.c_lflag, pty.Original().c_lflag);
  EXPECT_EQ(now.c_iflag, pty.Original().c_iflag);
  // Idempotent, and nothing is drawn after it.
  pty.Sync();
  pty.TakeBytes();
  console->Restore();
  video.At(1, 1) = pc::Cell{'Z', 0x0F};
  console->Redraw();
  pty.Sync();
  EXPECT_EQ(pty.TakeBytes(), "");

  // Nor when it is destroyed.
  console.reset();
  pty.Sync();
  EXPECT_EQ(pty.TakeBytes(), "");

  // A fresh console destroyed without Restore leaves the terminal as found.
  auto second = pc::MakeLinuxConsole(video, registry, pc::ConsoleSettings{pty.Path(), -1});
  ASSERT_TRUE(second->Attached());
  tcgetattr(pty.Slave(), &now);
  EXPECT_FALSE(now.c_lflag & ICANON);
  second.reset();
  EXPECT_TRUE(registry.Sources().empty());
  tcgetattr(pty.Slave(), &now);
  EXPECT_EQ(now.c_lflag, pty.Original().c_lflag);
}

// The same picture on the terminal types sysops commonly run, with 16 or 8
// colours (bright foregrounds then drawn bold), and an unknown type drawn as
// xterm.
TEST(ConsoleTerminals, CommonTerminalTypesShowTheSamePicture) {
  for (const char* type : {"xterm-256color", "xterm", "screen", "screen-256color", "linux", "tmux-256color",
                           "no-such-terminal"}) {
    setenv("TERM", type, 1);
    PtyTerminal pty;
    pc::VideoMemory video;
    pc::PollRegistry registry;
    for (int i = 0; i < pc::kColumns * pc::kRows; ++i) {
      video.Cells()[static_cast<std::size_t>(i)] =
          pc::Cell{static_cast<std::uint8_t>(i % 256), static_cast<std::uint8_t>((i * 7 + i / 256) % 256)};
    }
    video.SetCursor(3, 4);
    auto console = pc::MakeLinuxConsole(video, registry, pc::ConsoleSettings{pty.Path(), -1});
    ASSERT_TRUE(console->Attached()) << type;
    console->Redraw();
    pty.Sync();
    int mismatches = 0;
    for (int row = 1; row <= pc::kRows; ++row) {
      for (int column = 1; column <= pc::kColumns; ++column) {
        pc::Cell want = video.At(column, row);
        if (want.ch == 0) want.ch = ' ';
        const pc::Cell got = pty.Screen().Cell(column, row);
        if (got != want && ++mismatches <= 3) {
          ADD_FAILURE() << type << " cell " << column << "," << row << ": want " << int(want.ch) << "/"
                        << int(want.attr) << " got " << int(got.ch) << "/" << int(got.attr);
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << type;
    EXPECT_EQ(pty.Screen().CursorColumn(), 3) << type;
    EXPECT_EQ(pty.Screen().CursorRow(), 4) << type;
    console.reset();
  }
  setenv("TERM", "xterm-256color", 1);
}

// A terminal that cannot blink shows the blink bit as a bright background
// (the PC's other meaning of that bit).
TEST(ConsoleTerminals, WithoutBlinkTheBackgroundIsBright) {
  if (std::system("command -v tic >/dev/null 2>&1") != 0) GTEST_SKIP() << "tic is not installed";
  char dir[] = "/tmp/kelmar-terminfo-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string source = std::string(dir) + "/noblink.src";
  FILE* file = std::fopen(source.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("kelmar-noblink|xterm-256color without blink,\n\tblink@, use=xterm-256color,\n", file);
  std::fclose(file);
  ASSERT_EQ(std::system(("tic -o " + std::string(dir) + " " + source + " 2>/dev/null").c_str()), 0);
  setenv("TERMINFO", dir, 1);
  setenv("TERM", "kelmar-noblink", 1);
  {
    PtyTerminal pty;
    pc::VideoMemory video;
    pc::PollRegistry registry;
    video.At(1, 1) = pc::Cell{'B', 0x9E};  // blinking yellow on blue
    auto console = pc::MakeLinuxConsole(video, registry, pc::ConsoleSettings{pty.Path(), -1});
    ASSERT_TRUE(console->Attached());
    console->Redraw();
    pty.Sync();
    const kelmar::test::VtCellInfo cell = pty.Screen().CellAt(1, 1);
    EXPECT_FALSE(cell.blink);
    EXPECT_EQ(cell.fg, 14);
    EXPECT_EQ(cell.bg, 9);  // light blue
  }
  unsetenv("TERMINFO");
  setenv("TERM", "xterm-256color", 1);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

TEST(ConsoleModes, NoneAndUnusableTerminalsKeepOnlyVideoMemory) {
  for (const char* mode : {"none", "/nonexistent/tty", "/dev/null"}) {
    pc::VideoMemory video;
    pc::PollRegistry registry;
    auto console = pc::MakeLinuxConsole(video, registry, pc::ConsoleSettings{mode, -1});
    ASSERT_NE(console, nullptr);
    EXPECT_FALSE(console->Attached()) << mode;
    EXPECT_TRUE(registry.Sources().empty()) << mode;
    EXPECT_FALSE(console->KeyPressed());
    EXPECT_EQ(console->ReadKey(), std::nullopt);
    video.Write('a');
    console->Redraw();
    console->Beep();
    console->Suspend();
    console->Resume();
    console->Restore();
    EXPECT_EQ(video.At(1, 1).ch, 'a');
  }
}

// "auto" is the controlling terminal, except when the caller is on it. Run
// in a child that makes the pty its controlling terminal.
TEST(ConsoleModes, AutoAvoidsTheCallersTerminal) {
  // A pty of its own, without the reader thread of PtyTerminal: a child
  // forked from a process with threads can hang on a lock one of them held
  // (seen under AddressSanitizer). The parent drains the pty itself.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::array<char, 128> name{};
  ASSERT_EQ(ptsname_r(master, name.data(), name.size()), 0);
  const std::string path = name.data();
  winsize size{};
  size.ws_row = pc::kRows;
  size.ws_col = pc::kColumns;
  ioctl(master, TIOCSWINSZ, &size);
  setenv("TERM", "xterm-256color", 1);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    const int tty = open(path.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(10);
    pc::VideoMemory video;
    pc::PollRegistry registry;
    auto onCaller = pc::MakeLinuxConsole(video, registry, pc::ConsoleSettings{"auto", tty});
    if (onCaller->Attached()) _exit(11);
    auto own = pc::MakeLinuxConsole(video, registry, pc::ConsoleSettings{"auto", -1});
    if (!own->Attached()) _exit(12);
    own.reset();
    _exit(0);
  }
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN) != 0) {
      std::array<char, 4096> buffer;
      (void)!read(master, buffer.data(), buffer.size());
    } else if ((ready.revents & (POLLHUP | POLLERR)) != 0) {
      waitpid(pid, &status, 0);  // the child closed the terminal: it is ending
      break;
    }
  }
  close(master);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
