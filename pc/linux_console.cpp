// The sysop's console on a Linux terminal: ncursesw draws the video memory,
// and the keys are read raw from the terminal and decoded by
// ConsoleKeyDecoder (not by ncurses' keypad, so every terminal's sequences
// are handled the same, testable way).
#include "pc/linux_console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "pc/console_keys.h"
#include "pc/cp437.h"
#include "pc/write_all.h"

// ncurses defines macros with common names; it comes last.
#include <curses.h>
#include <term.h>

namespace pc {
namespace {

std::uint64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

// PC colour (0-7) -> curses/ANSI colour number.
constexpr std::array<short, 8> kPcToAnsi = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                            COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// ncursesw needs a UTF-8 character type to draw the code page 437 glyphs.
void EnsureUtf8Locale() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  if (current != nullptr && std::strcmp(current, "C") != 0 && std::strcmp(current, "POSIX") != 0 &&
      std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
    return;
  }
  if (std::setlocale(LC_CTYPE, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) return;
  std::setlocale(LC_CTYPE, "C.utf8");
}

std::string Capability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

// What a child program given the terminal finds on it: the text of the
// door's screen up to the cursor's row (endwin has just left the door's
// own screen for the terminal's normal one), and the cursor where the
// door left it. So the sysop's shell starts below the door's last words to
// the sysop ("Type 'EXIT' for Kelmar."), as on the PC's one screen.
std::string ScreenForChild(const VideoMemory& video) {
  std::string out = Capability("clear");
  const std::string move = Capability("cup");
  if (out.empty() || move.empty()) return {};
  const int lastRow = std::min(video.CursorRow(), kRows);
  for (int row = 1; row <= lastRow; ++row) {
    int end = kColumns;
    while (end > 0 && (video.At(end, row).ch == ' ' || video.At(end, row).ch == 0)) --end;
    if (end == 0) continue;
    out += tparm(const_cast<char*>(move.c_str()), row - 1, 0, 0, 0, 0, 0, 0, 0, 0);
    for (int column = 1; column <= end; ++column) AppendUtf8(out, Cp437ToUnicode(video.At(column, row).ch));
  }
  out += tparm(const_cast<char*>(move.c_str()), lastRow - 1, std::min(video.CursorColumn(), kColumns) - 1, 0, 0, 0,
               0, 0, 0, 0);
  return out;
}

class LinuxConsole;

// Consoles whose terminals RestoreAllConsoles() puts back.
constexpr int kMaxConsoles = 8;
std::array<std::atomic<LinuxConsole*>, kMaxConsoles> gLive{};
std::atomic<bool> gAtExitInstalled{false};

class LinuxConsole final : public Console {
 public:
  LinuxConsole(VideoMemory& video, PollRegistry& registry) : video_(video), registry_(registry) {}
  ~LinuxConsole() override;

  // Opens and sets up the terminal; false (with a message) leaves "none".
  bool Open(const std::string& path, bool quietWhenMissing);

  bool KeyPressed() override;
  std::optional<std::uint8_t> ReadKey() override;
  std::uint8_t ShiftFlags() override;
  void Redraw() override;
  void Suspend() override;
  void Resume() override;
  void Restore() override;
  void Beep() override;
  bool Attached() const override { return attached_; }

  // Fatal-signal-safe part of Restore.
  void RestoreTerminal();

 private:
  // The keyboard: the terminal's input descriptor.
  class InputSource final : public PollSource {
   public:
    explicit InputSource(LinuxConsole& console) : console_(console) {}
    // Not while suspended: the child program reads the terminal then, and
    // input left unread would wake every wait at once.
    int Fd() override { return console_.inputClosed_ || console_.suspended_ ? -1 : console_.inFd_; }
    short PollEvents() override { return POLLIN; }
    void OnReady(short revents) override { console_.OnInput(revents); }
    bool HasPending() override { return !console_.keys_.empty(); }
    WakeReason Reason() const override { return WakeReason::kConsole; }
    void BeforeWait() override { console_.Redraw(); }

   private:
    LinuxConsole& console_;
  };
  // The end of the short wait for the rest of an escape sequence.
  class EscapeTimerSource final : public PollSource {
   public:
    explicit EscapeTimerSource(LinuxConsole& console) : console_(console) {}
    int Fd() override { return console_.timerArmed_ ? console_.timerFd_ : -1; }
    short PollEvents() override { return POLLIN; }
    void OnReady(short) override { console_.OnEscapeTimer(); }
    bool HasPending() override { return false; }  // keys show in InputSource
    WakeReason Reason() const override { return WakeReason::kConsole; }

   private:
    LinuxConsole& console_;
  };

  void OnInput(short revents);
  void ReadInput();
  void OnEscapeTimer();
  void ArmEscapeTimer();
  void TakeKeys(const std::vector<PcKey>& keys);
  void ExpireEscape();
  void MaybeRedraw();
  void DrawCell(int column, int row, Cell cell);
  short PairFor(int fg, int bg);
  void CheckSize();
  void Unlist();

  VideoMemory& video_;
  PollRegistry& registry_;
  InputSource input_{*this};
  EscapeTimerSource escapeTimer_{*this};

  bool attached_ = false;
  bool suspended_ = false;
  std::atomic<bool> restored_{false};
  bool lost_ = false;          // the terminal went away: nothing more is drawn
  bool inputClosed_ = false;
  int fd_ = -1;                // output, ncurses' and termios' descriptor
  int inFd_ = -1;              // input, non-blocking
  int timerFd_ = -1;
  bool timerArmed_ = false;
  termios original_{};
  std::string resetSequence_;  // what ncurses' endwin would send, prepared in advance
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  SCREEN* screen_ = nullptr;

  bool canBlink_ = false;
  bool brightColours_ = false;  // 16 colours available
  bool hasColours_ = false;
  std::vector<bool> pairReady_;

  std::array<Cell, kColumns * kRows> shadow_{};
  bool shadowValid_ = false;
  int drawnCursorColumn_ = 0, drawnCursorRow_ = 0;
  int termRows_ = 0, termColumns_ = 0;
  std::uint64_t lastRedrawMs_ = 0;

  ConsoleKeyDecoder decoder_;
  std::deque<std::uint8_t> keys_;  // ReadKey codes, extended keys as 0, scan
  std::uint8_t flags_ = 0;
};

// A console without a terminal: video memory is kept, nothing is drawn and
// no key ever comes.
class NullConsole final : public Console {
 public:
  bool KeyPressed() override { return false; }
  std::optional<std::uint8_t> ReadKey() override { return std::nullopt; }
  std::uint8_t ShiftFlags() override { return 0; }
  void Redraw() override {}
  void Suspend() override {}
  void Resume() override {}
  void Restore() override {}
  void Beep() override {}
  bool Attached() const override { return false; }
};

bool LinuxConsole::Open(const std::string& path, bool quietWhenMissing) {
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    if (!quietWhenMissing) {
      std::fprintf(stderr, "kelmar: cannot open the console %s: %s; running without a local screen\n",
                   path.c_str(), std::strerror(errno));
    }
    return false;
  }
  if (!isatty(fd_) || tcgetattr(fd_, &original_) != 0) {
    std::fprintf(stderr, "kelmar: the console %s is not a terminal; running without a local screen\n",
                 path.c_str());
    close(fd_);
    fd_ = -1;
    return false;
  }
  // A second open file description for input, so that input can be
  // non-blocking while ncurses' output stays blocking.
  inFd_ = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  const int outDup = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  const int inDup = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  out_ = outDup >= 0 ? fdopen(outDup, "w") : nullptr;
  in_ = inDup >= 0 ? fdopen(inDup, "r") : nullptr;
  if (inFd_ < 0 || timerFd_ < 0 || out_ == nullptr || in_ == nullptr) {
    std::fprintf(stderr, "kelmar: cannot set up the console %s: %s; running without a local screen\n",
                 path.c_str(), std::strerror(errno));
    return false;
  }

  EnsureUtf8Locale();
  // ncurses installs handlers for these when they are at their defaults;
  // the door's own signal handling stays in charge of them.
  constexpr std::array<int, 6> kSignals = {SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU};
  std::array<struct sigaction, kSignals.size()> saved{};
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], nullptr, &saved[i]);
  const char* termName = std::getenv("TERM");
  if (termName == nullptr || *termName == '\0') termName = "xterm";
  screen_ = newterm(termName, out_, in_);
  if (screen_ == nullptr && std::strcmp(termName, "xterm") != 0) screen_ = newterm("xterm", out_, in_);
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved[i], nullptr);
  if (screen_ == nullptr) {
    std::fprintf(stderr, "kelmar: the terminal type of the console is unknown; running without a local screen\n");
    tcsetattr(fd_, TCSANOW, &original_);
    return false;
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  curs_set(1);
  hasColours_ = has_colors();
  if (hasColours_) {
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);  // pair 0: the PC's light grey on black
    brightColours_ = COLORS >= 16;
    pairReady_.assign(static_cast<std::size_t>(std::max(COLOR_PAIRS, 1)), false);
  }
  canBlink_ = !Capability("blink").empty();

  // What endwin() would send, ready for the fatal-signal path.
  const int screenRows = LINES > 0 ? LINES : kRows;
  const std::string cup = Capability("cup");
  if (!cup.empty()) {
    const char* to = tiparm(cup.c_str(), screenRows - 1, 0);
    if (to != nullptr) resetSequence_ += to;
  }
  resetSequence_ += Capability("sgr0");
  resetSequence_ += Capability("cnorm");
  resetSequence_ += Capability("rmcup");
  resetSequence_ += "\r\n";

  attached_ = true;
  termRows_ = LINES;
  termColumns_ = COLS;
  for (auto& slot : gLive) {
    LinuxConsole* expected = nullptr;
    if (slot.compare_exchange_strong(expected, this)) break;
  }
  if (!gAtExitInstalled.exchange(true)) std::atexit(RestoreAllConsoles);
  registry_.Add(&input_);
  registry_.Add(&escapeTimer_);
  Redraw();
  return true;
}

LinuxConsole::~LinuxConsole() {
  if (attached_) {
    registry_.Remove(&input_);
    registry_.Remove(&escapeTimer_);
  }
  if (screen_ != nullptr) {
    if (!restored_.load() && !suspended_ && !lost_) {
      set_term(screen_);
      endwin();
    }
    Restore();
    delscreen(screen_);
    screen_ = nullptr;
  } else {
    Restore();
  }
  Unlist();
  if (out_ != nullptr) std::fclose(out_);
  if (in_ != nullptr) std::fclose(in_);
  if (inFd_ >= 0) close(inFd_);
  if (timerFd_ >= 0) close(timerFd_);
  if (fd_ >= 0) close(fd_);
}

void LinuxConsole::Unlist() {
  for (auto& slot : gLive) {
    LinuxConsole* expected = this;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

void LinuxConsole::RestoreTerminal() {
  if (fd_ < 0 || restored_.exchange(true)) return;
  if (attached_ && !suspended_ && !lost_) WriteAll(fd_, resetSequence_);
  tcsetattr(fd_, TCSANOW, &original_);
}

void LinuxConsole::Restore() {
  if (!attached_ || restored_.load()) {
    if (fd_ >= 0 && !restored_.exchange(true)) tcsetattr(fd_, TCSANOW, &original_);
    return;
  }
  if (out_ != nullptr) std::fflush(out_);
  RestoreTerminal();
}

void LinuxConsole::Suspend() {
  if (!attached_ || suspended_ || restored_.load()) return;
  set_term(screen_);
  if (!lost_) {
    endwin();
    WriteAll(fd_, ScreenForChild(video_));
  }
  tcsetattr(fd_, TCSADRAIN, &original_);
  suspended_ = true;
}

void LinuxConsole::Resume() {
  if (!attached_ || !suspended_ || restored_.load()) return;
  suspended_ = false;
  set_term(screen_);
  reset_prog_mode();
  clearok(curscr, TRUE);
  shadowValid_ = false;
  Redraw();
}

void LinuxConsole::Beep() {
  if (!attached_ || suspended_ || lost_ || restored_.load()) return;
  set_term(screen_);
  beep();
}

std::uint8_t LinuxConsole::ShiftFlags() {
  ReadInput();
  return flags_;
}

bool LinuxConsole::KeyPressed() {
  ReadInput();
  ExpireEscape();
  MaybeRedraw();
  return !keys_.empty();
}

std::optional<std::uint8_t> LinuxConsole::ReadKey() {
  ReadInput();
  ExpireEscape();
  MaybeRedraw();
  if (keys_.empty()) return std::nullopt;
  const std::uint8_t code = keys_.front();
  keys_.pop_front();
  return code;
}

void LinuxConsole::OnInput(short revents) {
  if (revents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
  if ((revents & (POLLHUP | POLLERR | POLLNVAL)) && !(revents & POLLIN)) inputClosed_ = true;
}

void LinuxConsole::ReadInput() {
  if (!attached_ || inputClosed_ || suspended_) return;
  std::array<std::uint8_t, 256> buffer{};
  std::vector<PcKey> decoded;
  for (;;) {
    const ssize_t n = read(inFd_, buffer.data(), buffer.size());
    if (n > 0) {
      const std::uint64_t now = NowMs();
      for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buffer[static_cast<std::size_t>(i)], now, decoded);
      if (static_cast<std::size_t>(n) < buffer.size()) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // End of file or an error (EIO when the terminal is gone): no more keys,
    // and nothing more to draw there.
    inputClosed_ = true;
    lost_ = true;
    break;
  }
  TakeKeys(decoded);
  ArmEscapeTimer();
}

void LinuxConsole::ArmEscapeTimer() {
  const auto deadline = decoder_.DeadlineMs();
  itimerspec setting{};
  if (deadline) {
    const std::uint64_t now = NowMs();
    const std::uint64_t delay = *deadline > now ? *deadline - now : 0;
    // At least one nanosecond: a zero value would disarm the timer.
    setting.it_value.tv_sec = static_cast<time_t>(delay / 1000);
    setting.it_value.tv_nsec = static_cast<long>((delay % 1000) * 1000000) + 1;
  }
  if (deadline.has_value() || timerArmed_) {
    timerfd_settime(timerFd_, 0, &setting, nullptr);
    timerArmed_ = deadline.has_value();
  }
}

void LinuxConsole::OnEscapeTimer() {
  std::uint64_t expirations = 0;
  while (read(timerFd_, &expirations, sizeof expirations) < 0 && errno == EINTR) {
  }
  timerArmed_ = false;
  ExpireEscape();
  ArmEscapeTimer();
}

void LinuxConsole::ExpireEscape() {
  const auto deadline = decoder_.DeadlineMs();
  if (!deadline || NowMs() < *deadline) return;
  std::vector<PcKey> decoded;
  decoder_.Expire(NowMs(), decoded);
  TakeKeys(decoded);
}

void LinuxConsole::TakeKeys(const std::vector<PcKey>& keys) {
  // About what a sysop can type ahead; the BIOS buffer holds only 15 keys,
  // but a pasted line should not be cut.
  constexpr std::size_t kMaxQueued = 512;
  for (const PcKey& key : keys) {
    if (key.extended && key.code == scan_more::kF12) {
      flags_ ^= kbflag::kScrollLock;  // F12 stands for the Scroll Lock key
      continue;
    }
    if (key.extended && key.code == scan::kIns) flags_ ^= kbflag::kInsert;
    if (keys_.size() + 2 > kMaxQueued) continue;
    if (key.extended) {
      keys_.push_back(0);
      keys_.push_back(key.code);
    } else {
      keys_.push_back(key.code);
    }
  }
}

void LinuxConsole::MaybeRedraw() {
  if (NowMs() - lastRedrawMs_ >= kConsoleRedrawIntervalMs) Redraw();
}

short LinuxConsole::PairFor(int fg, int bg) {
  // With 16 colours: pair 1 + background * 16 + foreground (backgrounds 8-15
  // only when bright backgrounds stand for blink). With 8 (64 pairs, pair 0
  // fixed): background * 8 + foreground, except that light grey on black is
  // pair 0 (set to exactly that at start) and black on black takes its number 7.
  int number = brightColours_ ? 1 + bg * 16 + fg : bg * 8 + fg;
  if (!brightColours_ && (number == 0 || number == 7)) number = 7 - number;
  if (number == 0 || number >= static_cast<int>(pairReady_.size())) return 0;
  if (!pairReady_[static_cast<std::size_t>(number)]) {
    const short f = static_cast<short>(kPcToAnsi[fg & 7] + ((fg & 8) && brightColours_ ? 8 : 0));
    const short b = static_cast<short>(kPcToAnsi[bg & 7] + ((bg & 8) && brightColours_ ? 8 : 0));
    init_pair(static_cast<short>(number), f, b);
    pairReady_[static_cast<std::size_t>(number)] = true;
  }
  return static_cast<short>(number);
}

void LinuxConsole::DrawCell(int column, int row, Cell cell) {
  int fg = cell.attr & 0x0F;
  int bg = (cell.attr >> 4) & 0x07;
  const bool blink = (cell.attr & 0x80) != 0;
  attr_t attrs = A_NORMAL;
  if (blink) {
    // Without a blink attribute the PC's other meaning of bit 7 is used: a
    // bright background.
    if (canBlink_) {
      attrs |= A_BLINK;
    } else {
      bg |= 8;
    }
  }
  short pair = 0;
  if (hasColours_) {
    if (!brightColours_) {
      if (fg & 8) attrs |= A_BOLD;
      fg &= 7;
      bg &= 7;
    }
    pair = PairFor(fg, bg);
  } else {
    if (fg & 8) attrs |= A_BOLD;
    if (bg != 0) attrs |= A_REVERSE;
  }
  wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
  cchar_t drawn{};
  setcchar(&drawn, text, attrs, pair, nullptr);
  mvwadd_wch(stdscr, row - 1, column - 1, &drawn);
}

void LinuxConsole::CheckSize() {
  winsize size{};
  if (ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return;
  if (size.ws_row != termRows_ || size.ws_col != termColumns_) {
    termRows_ = size.ws_row;
    termColumns_ = size.ws_col;
    resizeterm(termRows_, termColumns_);
    clearok(curscr, TRUE);
    shadowValid_ = false;
  }
}

void LinuxConsole::Redraw() {
  lastRedrawMs_ = NowMs();
  if (!attached_ || suspended_ || lost_ || restored_.load()) {
    video_.TakeBells();
    return;
  }
  set_term(screen_);
  CheckSize();
  const int shownRows = std::min(kRows, termRows_);
  const int shownColumns = std::min(kColumns, termColumns_);
  bool changed = false;
  for (int row = 1; row <= shownRows; ++row) {
    for (int column = 1; column <= shownColumns; ++column) {
      const Cell cell = video_.At(column, row);
      Cell& drawn = shadow_[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
      if (shadowValid_ && drawn == cell) continue;
      DrawCell(column, row, cell);
      drawn = cell;
      changed = true;
    }
  }
  shadowValid_ = true;
  const int cursorColumn = std::min(video_.CursorColumn(), shownColumns);
  const int cursorRow = std::min(video_.CursorRow(), shownRows);
  if (changed || cursorColumn != drawnCursorColumn_ || cursorRow != drawnCursorRow_) {
    wmove(stdscr, cursorRow - 1, cursorColumn - 1);
    drawnCursorColumn_ = cursorColumn;
    drawnCursorRow_ = cursorRow;
    wrefresh(stdscr);
  }
  // A burst of bells sounds as a few beeps at most.
  const unsigned bells = std::min(video_.TakeBells(), 3u);
  for (unsigned i = 0; i < bells; ++i) beep();
}

}  // namespace

void RestoreAllConsoles() {
  for (auto& slot : gLive) {
    LinuxConsole* console = slot.load();
    if (console != nullptr) console->RestoreTerminal();
  }
}

std::unique_ptr<Console> MakeLinuxConsole(VideoMemory& video, PollRegistry& registry,
                                          const ConsoleSettings& settings) {
  const std::string& mode = settings.mode;
  if (mode == "none") return std::make_unique<NullConsole>();
  std::string path = mode;
  bool quiet = false;
  if (mode.empty() || mode == "auto") {
    // The controlling terminal, unless the caller is on it (a door run with
    // the caller on its standard input and output).
    if (settings.callerFd >= 0 && isatty(settings.callerFd) && tcgetsid(settings.callerFd) == getsid(0)) {
      return std::make_unique<NullConsole>();
    }
    path = "/dev/tty";
    quiet = true;  // no controlling terminal: simply no local screen
  }
  auto console = std::make_unique<LinuxConsole>(video, registry);
  if (!console->Open(path, quiet)) return std::make_unique<NullConsole>();
  return console;
}

}  // namespace pc
