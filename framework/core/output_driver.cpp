#include "framework/core/output_driver.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "framework/core/door.h"
#include "framework/core/remote_link.h"
#include "pc/cp437.h"
#include "pc/scoped_value.h"

namespace kelmar {

namespace {

constexpr std::uint8_t kCtrlL = 12;
constexpr std::uint8_t kCtrlV = 22;
constexpr std::uint8_t kCtrlY = 25;
constexpr std::size_t kStopKeysLimit = 255;

// The built-in texts the driver shows when no language lookup is wired.
std::string BuiltInText(std::uint16_t number) {
  static constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr const char* kFormats[] = {"DD-MM-YY", "MM-DD-YY", "YY-MM-DD", "DD-Mmm-YY"};
  if (number >= 251 && number <= 257) return kDays[number - 251];
  if (number >= 384 && number <= 395) return kMonths[number - 384];
  if (number >= 477 && number <= 480) return kFormats[number - 477];
  switch (number) {
    case 117: return "ON ";
    case 118: return "OFF";
    case 489: return "Nobody";
    default: return {};
  }
}

// The ANSI SGR command that takes the caller's terminal from colour `from`
// to colour `to` (ECMA-48 8.3.117), carrying only what changed; a loss of
// high intensity or blink needs a reset ("0") first.
std::string AnsiColourCommand(std::uint8_t from, std::uint8_t to) {
  const bool fromHigh = from & 8, toHigh = to & 8;
  const bool fromBlink = from & 128, toBlink = to & 128;
  // The foreground is the colour 0-15 (intensity included), the background
  // the colour 0-7.
  const int fromFg = from & 15, toFg = to & 15;
  const int fromBg = (from >> 4) & 7, toBg = (to >> 4) & 7;
  bool fgChanged = fromFg != toFg, bgChanged = fromBg != toBg;
  bool highChanged = fromHigh != toHigh, blinkChanged = fromBlink != toBlink;
  std::string command;
  if ((fromHigh && !toHigh) || (fromBlink && !toBlink)) {
    command = "0;";
    fgChanged = toFg != 7;
    bgChanged = toBg != 0;
    highChanged = toHigh;
    blinkChanged = toBlink;
  }
  if (highChanged && toHigh) command += "1;";
  if (blinkChanged && toBlink) command += "5;";
  if (fgChanged) {
    command += '3';
    command += static_cast<char>('0' + kAnsiColour[toFg & 7]);
    command += ';';
  }
  if (bgChanged) {
    command += '4';
    command += static_cast<char>('0' + kAnsiColour[toBg]);
    command += ';';
  }
  if (command.empty()) return {};
  command.pop_back();
  return "\x1b[" + command + "m";
}

// The shortest absolute ANSI cursor command to (column, row): CUP, with the
// parameters that are 1 left out.
std::string AnsiPositionCommand(int column, int row) {
  const std::string esc = "\x1b[";
  if (column == 1) return row == 1 ? esc + "H" : esc + std::to_string(row) + "H";
  if (row == 1) return esc + ";" + std::to_string(column) + "H";
  return esc + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The shortest ANSI cursor command from (column, row) to (toColumn, toRow);
// on a tie the absolute form wins, then the vertical move.
std::string AnsiMoveCommand(int column, int row, int toColumn, int toRow) {
  const std::string esc = "\x1b[";
  std::string best = AnsiPositionCommand(toColumn, toRow);
  auto consider = [&best](std::string candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  if (toColumn == column) {  // CUU / CUD
    consider(esc + std::to_string(std::abs(toRow - row)) + (toRow < row ? "A" : "B"));
  }
  if (toRow == row) {  // CUB / CUF
    consider(esc + std::to_string(std::abs(toColumn - column)) + (toColumn < column ? "D" : "C"));
  }
  return best;
}

// What bytes for the caller do while a wrap is pending, that is while a
// VT-type terminal may still hold its cursor on column 80 of `wrapRow`.
enum class WrapEffect {
  kKeeps,          // colour and bell: the cursor stays where it is on both kinds
  kSettles,        // a printable character, an absolute move, a clear screen:
                   // both kinds end on the same cell
  kNeedsPosition,  // anything else: the local cursor's position must go first
};

// One byte outside escape sequences and AVATAR commands.
WrapEffect ByteEffect(std::uint8_t byte) {
  switch (byte) {
    case 8:   // BS
    case 9:   // TAB
    case 10:  // LF, and VT and FF, which VT-type terminals take as LF
    case 11:
    case 12:
    case 13:  // CR
      return WrapEffect::kNeedsPosition;
    default:
      // The other control characters move nothing on a VT-type terminal
      // (the local screen shows them as characters).
      return byte < 32 || byte == 127 ? WrapEffect::kKeeps : WrapEffect::kSettles;
  }
}

WrapEffect EffectOnWrap(std::string_view bytes, int wrapRow) {
  const std::size_t size = bytes.size();
  auto at = [bytes](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  // A move onto the very cell a VT-type cursor waits on need not end its
  // wait (libvterm keeps it).
  auto moveTo = [wrapRow](int column, int row) {
    return column == pc::kColumns && row == wrapRow ? WrapEffect::kNeedsPosition
                                                    : WrapEffect::kSettles;
  };
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t byte = at(i);
    if (byte == 27) {  // only SGR keeps, only CUP and HVP settle
      if (i + 1 >= size || at(i + 1) != '[') return WrapEffect::kNeedsPosition;
      int parameters[2] = {0, 0};
      int index = 0;
      std::size_t end = i + 2;
      for (; end < size && ((at(end) >= '0' && at(end) <= '9') || at(end) == ';'); ++end) {
        if (at(end) == ';') {
          ++index;
        } else if (index < 2) {
          parameters[index] = std::min(parameters[index] * 10 + (at(end) - '0'), 1000);
        }
      }
      if (end == size) return WrapEffect::kNeedsPosition;
      if (at(end) == 'm') {
        i = end + 1;
        continue;
      }
      if (at(end) == 'H' || at(end) == 'f') {
        return moveTo(std::max(parameters[1], 1), std::max(parameters[0], 1));
      }
      return WrapEffect::kNeedsPosition;
    }
    if (byte == kCtrlV && i + 1 < size) {  // AVATAR: colour, blink and insert mode keep
      switch (at(i + 1)) {
        case 1: i += 3; continue;
        case 2:
        case 9: i += 2; continue;
        case 8: return i + 3 < size ? moveTo(at(i + 3), at(i + 2)) : WrapEffect::kNeedsPosition;
        default: return WrapEffect::kNeedsPosition;
      }
    }
    if (byte == kCtrlL) return WrapEffect::kSettles;
    if (byte == kCtrlY) {  // a repeat of no characters keeps
      if (i + 2 >= size) return WrapEffect::kNeedsPosition;
      if (at(i + 2) != 0) return WrapEffect::kSettles;
      i += 3;
      continue;
    }
    const WrapEffect effect = ByteEffect(byte);
    if (effect != WrapEffect::kKeeps) return effect;
    ++i;
  }
  return WrapEffect::kKeeps;
}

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

// The UTF-8 form (RFC 3629) of the glyph of each code 128-255: two or three
// bytes, so one character still takes one column on the caller's screen.
struct Utf8Glyph {
  std::array<char, 3> bytes;
  std::uint8_t length;
};

std::array<Utf8Glyph, 128> BuildUtf8Glyphs() {
  std::array<Utf8Glyph, 128> table{};
  for (int code = 128; code < 256; ++code) {
    std::string utf8;
    pc::AppendUtf8(utf8, pc::Cp437ToUnicode(static_cast<std::uint8_t>(code)));
    Utf8Glyph& glyph = table[code - 128];
    glyph.length = static_cast<std::uint8_t>(utf8.size());
    std::copy(utf8.begin(), utf8.end(), glyph.bytes.begin());
  }
  return table;
}

// Appends CP437 text in UTF-8: codes below 128 (the controls and the bytes
// of escape sequences among them) as they are, the others as their glyphs.
void AppendCp437AsUtf8(std::string& out, std::string_view text) {
  static const std::array<Utf8Glyph, 128> kGlyphs = BuildUtf8Glyphs();
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && static_cast<std::uint8_t>(text[end]) < 128) ++end;
    out.append(text.data() + i, end - i);
    if (end == text.size()) return;
    const Utf8Glyph& glyph = kGlyphs[static_cast<std::uint8_t>(text[end]) - 128];
    out.append(glyph.bytes.data(), glyph.length);
    i = end + 1;
  }
}

}  // namespace

OutputDriver::OutputDriver(Door& door, RemoteLink& link)
    : door_(door),
      link_(link),
      screen_(door.pc.video, colours_, [this] { return StatusLineShown(); }),
      ansi_(screen_),
      avatar_(screen_, *this),
      markup_(*this),
      channel_(*this),
      macros_(door.bbs, door.exitInfo, link,
              {.text = [this](std::uint16_t number) { return Text(number); },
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
bool OutputDriver::MarkupEnabled() { return door_.emulation.markupEnabled; }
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
        Show(piece.data() + i, end - i, toCaller);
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
  wrap_.commandColumn = CursorColumn();
  wrap_.commandRow = CursorRow();
  screen_.TakeWrapRow();
  std::string text;
  avatar_.Feed(byte, text);
  const int wrapRow = screen_.TakeWrapRow();
  if (wrapRow != 0 && RemoteActive() && link_.HasPort()) NoteWrap(wrapRow);
  if (text.empty()) return;
  std::string shown;
  for (char c : text) markup_.Feed(static_cast<std::uint8_t>(c), shown);
  if (shown.empty()) return;
  Show(reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size(),
       RemoteActive() && link_.HasPort());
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

void OutputDriver::Send(std::string_view bytes) { Send(bytes, CursorColumn(), CursorRow()); }

void OutputDriver::Send(std::string_view bytes, int column, int row) {
  if (bytes.empty() || !RemoteActive() || !link_.HasPort()) return;
  if (wrap_.row != 0) SettleWrap(bytes, column, row);
  pending_.append(bytes);
  if (pieceDepth_ == 0) SendPending();
}

void OutputDriver::SendText(std::string_view text, int column, int row) {
  if (text.empty() || !RemoteActive() || !link_.HasPort()) return;
  if (wrap_.row != 0) SettleWrap(text, column, row);
  AppendText(text);
  if (pieceDepth_ == 0) SendPending();
}

void OutputDriver::AppendText(std::string_view text) {
  if (CallerReadsUtf8()) {
    AppendCp437AsUtf8(pending_, text);
  } else {
    pending_.append(text);
  }
}

bool OutputDriver::CallerReadsUtf8() const {
  return door_.emulation.callerCharset == CallerCharset::kUtf8;
}

void OutputDriver::SendPending() {
  if (pending_.empty()) return;
  // Take the bytes out first: the link may wait, and nothing it calls may
  // see them twice.
  std::string bytes;
  bytes.swap(pending_);
  link_.SendString(bytes);
  if (pending_.empty()) {
    bytes.clear();
    pending_.swap(bytes);  // keep the capacity for the next piece
  }
}

void OutputDriver::Show(const std::uint8_t* text, std::size_t count, bool toCaller) {
  if (!toCaller) {
    wrap_.held.clear();
    ansi_.Feed(text, count);
    return;
  }
  while (count > 0) {
    if (wrap_.row != 0 && TakeWhileWrapPending(*text)) {
      ++text;
      --count;
      continue;
    }
    int wrapRow = 0;
    const std::size_t taken = ansi_.FeedToWrap(text, count, wrapRow);
    AppendText(std::string_view(reinterpret_cast<const char*>(text), taken));
    text += taken;
    count -= taken;
    if (wrapRow != 0) NoteWrap(wrapRow);
  }
}

// --- the wrap rule ----------------------------------------------------------

void OutputDriver::NoteWrap(int row) {
  const pc::VideoMemory& video = screen_.video();
  if (row < video.WindowBottom() - video.WindowTop() + 1) {
    wrap_.row = row;
    return;
  }
  // The window's bottom row: the local screen scrolled at once, as a
  // BIOS-type terminal does on its last row. A space makes a VT-type
  // terminal take its wrap now too, and a backspace steps back: both stand
  // on column 1 of a blank row, as the local cursor does.
  pending_.append(" \b");
  wrap_.row = 0;
}

bool OutputDriver::TakeWhileWrapPending(std::uint8_t byte) {
  if (!wrap_.held.empty() || byte == 27) {
    // An escape sequence: held back from the caller until its last byte.
    if (wrap_.held.empty()) {
      wrap_.heldColumn = CursorColumn();
      wrap_.heldRow = CursorRow();
    }
    wrap_.held.push_back(static_cast<char>(byte));
    ansi_.Feed(byte);
    if (!ansi_.InEscape()) ReleaseHeld();
    return true;
  }
  // A printable character settles the wrap on both kinds of terminal; a
  // control character that moves the cursor (CR, LF, BS, TAB) must start
  // from the local cursor's cell on both.
  const WrapEffect effect = ByteEffect(byte);
  if (effect == WrapEffect::kKeeps) {
    pending_.push_back(static_cast<char>(byte));
    if (ansi_.Feed(byte)) NoteWrap(screen_.TakeWrapRow());
    return true;
  }
  if (effect == WrapEffect::kNeedsPosition) SendPosition(CursorColumn(), CursorRow());
  wrap_.row = 0;
  return false;
}

void OutputDriver::SettleWrap(std::string_view bytes, int column, int row) {
  if (!wrap_.held.empty()) ReleaseHeld();  // a sequence cut short by a command
  if (wrap_.row == 0) return;
  const WrapEffect effect = EffectOnWrap(bytes, wrap_.row);
  if (effect == WrapEffect::kNeedsPosition) SendPosition(column, row);
  if (effect != WrapEffect::kKeeps) wrap_.row = 0;
}

void OutputDriver::ReleaseHeld() {
  const WrapEffect effect = EffectOnWrap(wrap_.held, wrap_.row);
  if (effect == WrapEffect::kNeedsPosition) SendPosition(wrap_.heldColumn, wrap_.heldRow);
  if (effect != WrapEffect::kKeeps) wrap_.row = 0;
  pending_.append(wrap_.held);
  wrap_.held.clear();
}

void OutputDriver::SendPosition(int column, int row) {
  if (door_.emulation.avatarMode) {
    pending_.append(
        {static_cast<char>(kCtrlV), 8, static_cast<char>(row), static_cast<char>(column)});
    // The move ends AVATAR insert mode on the caller's side; here it goes on.
    if (colours_.avatarInsert) pending_.append({static_cast<char>(kCtrlV), 9});
  } else if (door_.emulation.ansiMode) {
    pending_.append(AnsiPositionCommand(column, row));
  } else {
    // A plain terminal has no cursor command: the character under the
    // cursor, written again, makes a VT-type terminal wrap as well, and a
    // backspace steps back onto it.
    const pc::VideoMemory& video = screen_.video();
    std::uint8_t ch = video.At(video.WindowLeft() + column - 1, video.WindowTop() + row - 1).ch;
    if (ch < 32 || ch == 127) ch = ' ';
    AppendText(std::string_view(reinterpret_cast<const char*>(&ch), 1));
    pending_.push_back('\b');
  }
}

void OutputDriver::SendToCaller(std::span<const std::uint8_t> bytes) {
  Send(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
       wrap_.commandColumn, wrap_.commandRow);
}

void OutputDriver::SendTextToCaller(std::span<const std::uint8_t> text) {
  SendText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), wrap_.commandColumn,
           wrap_.commandRow);
}

void OutputDriver::WriteThrough(std::span<const std::uint8_t> bytes) {
  if (!installed_) return;
  channel_.Write(bytes);
}

void OutputDriver::CentreLine(std::span<const std::uint8_t> piece) {
  const std::size_t width = CentredWidth(
      std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()), *this);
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

void OutputDriver::WaitForEnter() {
  SendPending();
  if (hooks_.inputKeyFrom) {
    hooks_.inputKeyFrom("\r");
    return;
  }
  for (;;) {
    while (!KeyWaitingNow()) door_.pc.waiter.Wait(pc::kTickMs);
    const std::uint8_t key = TakeKey();
    if (key == 13) return;
    if (key == 0) TakeKey();
  }
}

void OutputDriver::CallerBell() { Send("\a"); }

void OutputDriver::PauseOneSecond() {
  SendPending();
  if (hooks_.doorWait) {
    hooks_.doorWait(1000);
    return;
  }
  pc::Clock& clock = door_.pc.clock;
  const std::uint64_t end = clock.MonotonicMs() + 1000;
  for (std::uint64_t now = clock.MonotonicMs(); now < end; now = clock.MonotonicMs()) {
    door_.pc.waiter.Wait(static_cast<std::uint32_t>(std::min<std::uint64_t>(end - now, pc::kTickMs)));
    KeyWaitingNow();
  }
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

void OutputDriver::SetWholeColour(std::uint8_t value) {
  if (!door_.emulation.ansiMode && !door_.emulation.avatarMode) return;
  colours_.current = value;
  SendColour();
}

void OutputDriver::SetHexColour(std::uint8_t value) {
  colours_.current = value;
  SendColour();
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
  const bool absolute = wrap_.row != 0;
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
        WaitForEnter();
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

// --- macro values -------------------------------------------------------------

std::string OutputDriver::Text(std::uint16_t number) {
  if (hooks_.getText) return hooks_.getText(number);
  return BuiltInText(number);
}

std::string OutputDriver::CallerValue(std::uint8_t key) { return macros_.CallerValue(key); }

std::string OutputDriver::SystemValue(std::uint8_t key, bool measure) {
  const SystemMacro macro = macros_.SystemValue(key);
  if (measure) return macro.text;
  switch (macro.action) {
    case MacroAction::kHangUp:
      if (!door_.line.localMode) {
        SendPending();
        macros_.HangUp();
      }
      break;
    case MacroAction::kClearToLineEnd:
      ClearToLineEnd();
      break;
    case MacroAction::kNone:
      break;
  }
  return macro.text;
}

}  // namespace kelmar
