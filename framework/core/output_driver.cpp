#include "framework/core/output_driver.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "framework/core/ansi_caller.h"
#include "framework/core/door.h"
#include "framework/core/remote_link.h"
#include "pc/scoped_value.h"

namespace kelmar {

namespace {

constexpr std::uint8_t kCtrlV = 22;
constexpr std::uint8_t kCtrlY = 25;
constexpr std::size_t kStopKeysLimit = 255;

// Bytes that the AVATAR pass or the markup pass acts on: the AVATAR
// starters ^L ^V ^Y, the control characters ^A ^F ^G ^K ^W ^Z, and the
// back-quote while markup is on.
constexpr std::array<bool, 256> SpecialBytes() {
  std::array<bool, 256> table{};
  for (int c : {1, 6, 7, 11, 12, 22, 23, 25, 26}) table[c] = true;
  return table;
}
constexpr std::array<bool, 256> kSpecial = SpecialBytes();

inline bool IsSpecial(std::uint8_t byte, bool markupOn) {
  return kSpecial[byte] || (markupOn && byte == '`');
}

}  // namespace

OutputDriver::OutputDriver(Door& door, RemoteLink& link)
    : door_(door),
      link_(link),
      screen_(door.pc.video, colours_, [this] { return StatusLineShown(); }),
      ansi_(screen_),
      stream_(screen_, ansi_,
              {.toCaller = [this] { return RemoteActive() && link_.HasPort(); },
               .writeThrough =
                   [this](std::span<const std::uint8_t> bytes) {
                     if (installed_) channel_.Write(bytes);
                   }}),
      avatar_(screen_, stream_),
      markupSink_(*this),
      markup_(markupSink_),
      channel_(*this),
      macros_(door.bbs, door.exitInfo, link,
              {.text = [this](std::uint16_t number) { return markupSink_.Text(number); },
               .runtimeError =
                   [this](std::uint16_t code) {
                     if (hooks_.runtimeError) hooks_.runtimeError(code);
                   }}) {}

void OutputDriver::SetHooks(OutputHooks hooks) {
  if (hooks.keyWaiting) hooks_.keyWaiting = std::move(hooks.keyWaiting);
  if (hooks.inputKey) hooks_.inputKey = std::move(hooks.inputKey);
  if (hooks.unreadKey) hooks_.unreadKey = std::move(hooks.unreadKey);
  if (hooks.inputKeyFrom) hooks_.inputKeyFrom = std::move(hooks.inputKeyFrom);
  if (hooks.doorWait) hooks_.doorWait = std::move(hooks.doorWait);
  if (hooks.getText) hooks_.getText = std::move(hooks.getText);
  if (hooks.runtimeError) hooks_.runtimeError = std::move(hooks.runtimeError);
}

// --- state ----------------------------------------------------------------

bool OutputDriver::Started() const { return door_.phase.frameworkStarted; }
bool OutputDriver::RemoteActive() const { return Started() && !door_.line.remoteSuspended; }
bool OutputDriver::StatusLineShown() const {
  const std::uint8_t page = door_.exitInfo.statusLinePage;
  return page >= 1 && page <= 9;
}
int OutputDriver::CursorColumn() const { return door_.pc.video.WhereX(); }
int OutputDriver::CursorRow() const { return door_.pc.video.WhereY(); }

// --- the channel ------------------------------------------------------------

void OutputDriver::InstallChannel() {
  installed_ = true;
  door_.phase.consoleDriverInstalled = true;
}

void OutputDriver::RemoveChannel() {
  channel_.Flush();
  installed_ = false;
  door_.phase.consoleDriverInstalled = false;
}

void OutputDriver::Write(std::string_view text) {
  if (!installed_) {
    // Before the console driver: plain text on the local screen.
    for (char c : text) screen_.Put(static_cast<std::uint8_t>(c));
    return;
  }
  channel_.Write(text);
}

void OutputDriver::WriteLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line.append("\r\n");
  Write(line);
}

void OutputDriver::WriteChar(std::uint8_t ch) {
  const char c = static_cast<char>(ch);
  Write(std::string_view(&c, 1));
}

void OutputDriver::Flush() { channel_.Flush(); }

void OutputDriver::HandlePiece(std::span<const std::uint8_t> piece) {
  {
    // Right again even when a hook leaves by an exception.
    const pc::ScopedValue depth(pieceDepth_, pieceDepth_ + 1);
    UpdateCaller();
    // Centring is a markup code: text written with markup off (a message
    // from the base) that starts with it is shown as it stands.
    if (door_.emulation.markupEnabled && piece.size() >= 3 && piece[0] == '`' &&
        (piece[1] == 'c' || piece[1] == 'C') && piece[2] == ':') {
      CentreLine(piece);
    }
    const bool toCaller = RemoteActive() && link_.HasPort();
    const bool markupOn = door_.emulation.markupEnabled;
    std::size_t i = 0;
    while (i < piece.size()) {
      // Runs of plain text go straight to the caller and the local display;
      // anything a pass must look at goes through the passes byte by byte.
      std::size_t end = i;
      if (stopKeys_.empty() && !avatar_.Collecting() && !markup_.Busy()) {
        while (end < piece.size() && !IsSpecial(piece[end], markupOn)) ++end;
      }
      if (end > i) {
        stream_.Show(piece.data() + i, end - i, toCaller);
        i = end;
        continue;
      }
      ProcessByte(piece[i++]);
    }
    SendPending();
  }
  KeyWaitingNow();  // the key check after every piece
}

void OutputDriver::ProcessByte(std::uint8_t byte) {
  if (!stopKeys_.empty()) {
    if (stopKeys_[0] == '\0') return;  // output has been stopped
    CheckStopKey();
  }
  // An AVATAR command acts on the local screen before it goes to the
  // caller, and a repeat (^Y) may end in the last column.
  stream_.MarkCommandStart(CursorColumn(), CursorRow());
  screen_.TakeWrapRow();
  std::string text;
  avatar_.Feed(byte, text);
  const int wrapRow = screen_.TakeWrapRow();
  if (wrapRow != 0 && stream_.ToCaller()) stream_.NoteWrap(wrapRow);
  if (text.empty()) return;
  std::string shown;
  for (char c : text) markup_.Feed(static_cast<std::uint8_t>(c), shown);
  if (shown.empty()) return;
  stream_.Show(reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size(), stream_.ToCaller());
}

void OutputDriver::CheckStopKey() {
  if (!KeyWaitingNow()) return;
  const std::uint8_t key = TakeKey();
  if (key == 0) {  // an extended key: its scan code is dropped with it
    TakeKey();
    return;
  }
  if (stopKeys_.find(static_cast<char>(key)) != std::string::npos) {
    stopKeys_.insert(stopKeys_.begin(), '\0');
    if (stopKeys_.size() > kStopKeysLimit + 1) stopKeys_.resize(kStopKeysLimit + 1);
    if (hooks_.unreadKey) {
      hooks_.unreadKey(key);
    } else {
      localPushback_ = key;
    }
  }
}

void OutputDriver::UpdateCaller() {
  const Emulation& emulation = door_.emulation;
  stream_.SetCaller(emulation.avatarMode ? CallerTerminal::kAvatar
                    : emulation.ansiMode ? CallerTerminal::kAnsi
                                         : CallerTerminal::kPlain,
                    emulation.callerCharset == CallerCharset::kUtf8);
}

void OutputDriver::Send(std::string_view bytes) {
  if (bytes.empty() || !stream_.ToCaller()) return;
  UpdateCaller();
  stream_.Command(bytes, CursorColumn(), CursorRow());
  if (pieceDepth_ == 0) SendPending();
}

void OutputDriver::SendPending() {
  std::string& pending = stream_.Bytes();
  if (pending.empty()) return;
  // Take the bytes out first: the link may wait, and nothing it calls may
  // see them twice.
  std::string bytes;
  bytes.swap(pending);
  link_.SendString(bytes);
  if (pending.empty()) {
    bytes.clear();
    pending.swap(bytes);  // keep the capacity for the next piece
  }
}

void OutputDriver::CentreLine(std::span<const std::uint8_t> piece) {
  const std::size_t width = CentredWidth(
      std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()), markupSink_);
  const int column = width > 80 ? 1 : 41 - static_cast<int>(width / 2);
  MoveCursor(column, CursorRow());
}

// --- keys -------------------------------------------------------------------

bool OutputDriver::KeyWaitingNow() {
  SendPending();
  if (hooks_.keyWaiting) return hooks_.keyWaiting();
  return localPushback_.has_value() || door_.pc.keyboard.KeyPressed();
}

std::uint8_t OutputDriver::TakeKey() {
  SendPending();
  if (hooks_.inputKey) return hooks_.inputKey();
  if (localPushback_) {
    const std::uint8_t key = *localPushback_;
    localPushback_.reset();
    return key;
  }
  while (!door_.pc.keyboard.KeyPressed())
    door_.pc.waiter.Wait(pc::kTickMs, pc::wake::kConsole | pc::wake::kSignal);
  return door_.pc.keyboard.ReadKey().value_or(0);
}

void OutputDriver::SetStopKeys(std::string_view keys) {
  stopKeys_.assign(keys.substr(0, kStopKeysLimit));
  if (!door_.line.localMode) {
    SendPending();
    link_.DrainOutput();
  }
}

std::string OutputDriver::ReplaceStopKeys(std::string keys) {
  std::swap(keys, stopKeys_);
  return keys;
}

bool OutputDriver::StopRequested() {
  if (stopKeys_.empty()) return KeyWaitingNow();
  if (stopKeys_[0] == '\0') return true;
  if (!KeyWaitingNow()) return false;
  const std::uint8_t key = TakeKey();
  if (key == 0) {
    TakeKey();
    return false;
  }
  if (stopKeys_.find(static_cast<char>(key)) == std::string::npos) return false;
  if (hooks_.unreadKey) {
    hooks_.unreadKey(key);
  } else {
    localPushback_ = key;
  }
  return true;
}

std::uint8_t OutputDriver::WaitStopKey() {
  // Each round runs the key check; the wait between rounds blocks until a
  // key arrives or a tick passes.
  while (!StopRequested()) door_.pc.waiter.Wait(pc::kTickMs);
  const std::uint8_t key = TakeKey();
  if (!door_.line.localMode) link_.PurgeOutput();
  stopKeys_.clear();
  return key;
}

// --- colours ----------------------------------------------------------------

void OutputDriver::SendColour() {
  if (colours_.current == colours_.lastSent) return;
  if (!door_.line.localMode) {
    if (door_.emulation.avatarMode) {
      colours_.avatarInsert = false;
      std::string command{static_cast<char>(kCtrlV), 1, static_cast<char>(colours_.current & 127)};
      if (colours_.current & 128) command += std::string{static_cast<char>(kCtrlV), 2};
      Send(command);
    } else if (door_.emulation.ansiMode) {
      Send(AnsiColourCommand(colours_.lastSent, colours_.current));
    }
  }
  if (door_.emulation.ansiMode || door_.emulation.avatarMode) colours_.lastSent = colours_.current;
}

void OutputDriver::SetForeground(std::uint8_t value) {
  colours_.current = WithForeground(colours_.current, value);
  if (RemoteActive() && (door_.emulation.ansiMode || door_.emulation.avatarMode)) SendColour();
}

void OutputDriver::SetBackground(std::uint8_t value) {
  colours_.current = WithBackground(colours_.current, value);
  if (RemoteActive() && (door_.emulation.ansiMode || door_.emulation.avatarMode)) SendColour();
}

void OutputDriver::LowIntensity() {
  colours_.current &= static_cast<std::uint8_t>(~8);
  if (RemoteActive() && (door_.emulation.ansiMode || door_.emulation.avatarMode)) SendColour();
}

void OutputDriver::HighIntensity() {
  colours_.current |= 8;
  if (RemoteActive() && (door_.emulation.ansiMode || door_.emulation.avatarMode)) SendColour();
}

// --- cursor and screen --------------------------------------------------------

void OutputDriver::MoveCursor(int column, int row) {
  if (!RemoteActive()) {
    screen_.GotoXY(column, row);
    return;
  }
  // A 0 counts as 1: no terminal has a column or row 0.
  column = std::clamp(column, 1, 80);
  row = std::clamp(row, 1, StatusLineShown() ? 23 : 25);
  const int fromColumn = CursorColumn();
  const int fromRow = CursorRow();
  if (column == fromColumn && row == fromRow) return;

  // While a wrap is pending only an absolute move lands on the same cell on
  // every terminal.
  const bool absolute = stream_.WrapPending();
  if (door_.emulation.avatarMode) {
    colours_.avatarInsert = false;
    std::string command;
    if (absolute) {
      command = {static_cast<char>(kCtrlV), 8, static_cast<char>(row), static_cast<char>(column)};
    } else if (column == fromColumn && row == fromRow + 1) {
      command = {static_cast<char>(kCtrlV), 4};
    } else if (column == fromColumn && row == fromRow - 1) {
      command = {static_cast<char>(kCtrlV), 3};
    } else if (row == fromRow && column == fromColumn + 1) {
      command = {static_cast<char>(kCtrlV), 6};
    } else if (row == fromRow && column == fromColumn - 1) {
      command = {static_cast<char>(kCtrlV), 5};
    } else {
      command = {static_cast<char>(kCtrlV), 8, static_cast<char>(row), static_cast<char>(column)};
    }
    Send(command);
    screen_.GotoXY(column, row);
    return;
  }
  if (!door_.emulation.ansiMode) {
    // A plain-text terminal only moves down and sideways with text. Each
    // loop is bounded: stopped output moves nothing.
    if (row < fromRow) return;
    for (int i = 0; i < pc::kRows && CursorRow() < row; ++i) WriteLine();
    for (int i = 0; i < pc::kColumns && CursorColumn() < column; ++i) WriteChar(' ');
    for (int i = 0; i < pc::kColumns && CursorColumn() > column; ++i) WriteChar(8);
    return;
  }
  if (!door_.line.localMode) {
    Send(absolute ? AnsiPositionCommand(column, row)
                  : AnsiMoveCommand(fromColumn, fromRow, column, row));
  }
  screen_.GotoXY(column, row);
}

void OutputDriver::ClearScreen() {
  if (!RemoteActive()) {
    screen_.ClearWindow();
    return;
  }
  const bool emulation = door_.emulation.ansiMode || door_.emulation.avatarMode;
  if (emulation || (door_.exitInfo.user.attribute & kAttrClearScreen) != 0) {
    // Ends a back-quote code left open and leaves no mark.
    Write(":\b \b");
    colours_.current = colours_.lastSent = 3;
    screen_.ClearWindow();
    if (door_.emulation.ansiMode && !door_.emulation.avatarMode) {
      Send("\x1b[0;36m\x1b[2J\x1b[H");
    } else {
      colours_.avatarInsert = false;
      Send(std::string_view("\x16\x01\x03\x0c", 4));
    }
  }
  ShowNodeMessages();
}

void OutputDriver::ClearToLineEnd() {
  if (!RemoteActive()) {
    screen_.ClearToLineEnd();
    return;
  }
  if (!door_.emulation.ansiMode && !door_.emulation.avatarMode) return;
  screen_.ClearToLineEnd();
  if (door_.emulation.avatarMode) {
    colours_.avatarInsert = false;
    Send(std::string_view("\x16\x07", 2));
  } else {
    Send("\x1b[K");
  }
}

void OutputDriver::RepeatChar(std::uint8_t ch, std::uint8_t count) {
  if (door_.emulation.avatarMode && count > 2 && installed_) {
    const char command[] = {static_cast<char>(kCtrlY), static_cast<char>(ch),
                            static_cast<char>(count)};
    Write(std::string_view(command, 3));
    return;
  }
  Write(std::string(count, static_cast<char>(ch)));
}

void OutputDriver::ShowNodeMessages() {
  if (showingNodeMessages_) return;
  const std::optional<std::vector<std::string>> lines = macros_.ReadNodeMessages();
  if (!lines) return;
  const pc::ScopedValue showing(showingNodeMessages_, true);
  for (const std::string& line : *lines) {
    for (char c : line) {
      if (c == 1) {
        markupSink_.WaitForEnter();
      } else {
        WriteChar(static_cast<std::uint8_t>(c));
      }
    }
    WriteLine();
  }
  // The messages are shown once: the file goes, and the screen is cleared
  // again. A file that cannot be deleted is not shown over and over.
  if (!macros_.DeleteNodeMessages()) return;
  showingNodeMessages_ = false;
  ClearScreen();
}

}  // namespace kelmar
