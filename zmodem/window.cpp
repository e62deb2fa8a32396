// The transfer status window and the file grid on the local screen (see window.h).
#include "zmodem/window.h"

#include <string>

#include "zmodem/line.h"

namespace kelmar::zmodem {

namespace {

// Code page 437 box characters.
constexpr char kH = '\xC4', kV = '\xB3', kTl = '\xDA', kTr = '\xBF', kBl = '\xC0', kBr = '\xD9';
constexpr char kDh = '\xCD', kDv = '\xBA', kDtl = '\xC9', kDtr = '\xBB', kDbl = '\xC8',
               kDbr = '\xBC', kDlt = '\xCC', kDrt = '\xB9', kSlt = '\xC7', kLtee = '\xB5',
               kRtee = '\xC6';

// The window spans columns 12 to 69. The value columns 30 and 59 used below are absolute, so
// moving the window means moving them too.
constexpr int kWindowColumn = 12;
constexpr int kInner = 56;  // between the double verticals

std::string Repeat(char ch, int n) { return std::string(static_cast<std::size_t>(n), ch); }

// Gives exactly 58 characters. The resize counts the left bar, hence kInner + 1: the 16 characters
// of the file name label become 17, are padded to 57, and the right bar follows. Longer text is
// cut.
std::string Framed(std::string_view inner) {
  std::string s(1, kDv);
  s += inner;
  s.resize(kInner + 1, ' ');
  s += kDv;
  return s;
}

// Minutes are not split into hours and may take more than two digits: 3725 seconds gives 62:05. A
// negative time shows as 00:00.
std::string MinutesSeconds(long seconds) {
  if (seconds < 0) seconds = 0;
  long m = seconds / 60, s = seconds % 60;
  std::string mm = std::to_string(m), ss = std::to_string(s);
  if (mm.size() < 2) mm.insert(0, 1, '0');
  if (ss.size() < 2) ss.insert(0, 1, '0');
  return mm + ":" + ss;
}

// The grid name of an entry: its name without the directory part.
std::string GridName(std::string_view name) {
  // A name without a separator stays whole. The limit of 13 leaves one blank column before the
  // next entry.
  auto cut = name.find_last_of("\\/:");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  return std::string(name.substr(0, 13));  // 14 columns per entry
}

// Widths of the value fields, up to the next label or the frame.
constexpr int kNameWidth = 39, kLeftWidth = 11, kRightWidth = 10;

}  // namespace

void Window::Note(HeaderOutcome outcome) {
  switch (outcome) {
    case HeaderOutcome::kCancelledHere:
      Status("Cancelled");
      break;
    case HeaderOutcome::kGarbage:
      Status("Bad Header");
      break;
    default:
      break;
  }
}

void Window::Note(SubpacketOutcome outcome) {
  switch (outcome) {
    case SubpacketOutcome::kLongPacket:
      Status("Long packet");
      break;
    case SubpacketOutcome::kCancelledHere:
      Status("Cancelled");
      break;
    case SubpacketOutcome::kCancelled:
      Status("Got cancelled");
      break;
    case SubpacketOutcome::kTimeout:
      Status("Timeout");
      break;
    case SubpacketOutcome::kCarrierLost:
      Status("Lost carrier");
      break;
    case SubpacketOutcome::kDebris:
      Status("Debris");
      break;
    case SubpacketOutcome::kSubpacket:
    case SubpacketOutcome::kBadCrc:
      break;
  }
}

void Window::Open() {
  screen_.Save();
  open_ = true;
}

void Window::Close() {
  // Without this check a second Close would put the old copy over whatever has been drawn since.
  if (!open_) return;
  screen_.Restore();
  open_ = false;
}

void Window::WriteValue(int column, int row, std::string_view text) {
  // At column 30 the file name gets 39 columns, up to 68 just before the right bar; the other rows
  // get 11, up to the next label at column 41. Padding wipes the rest of a longer earlier value.
  int width = column == 30 ? (row == 9 ? kNameWidth : kLeftWidth) : kRightWidth;
  std::string s(text.substr(0, static_cast<std::size_t>(width)));
  s.resize(static_cast<std::size_t>(width), ' ');
  screen_.WriteAt(column, row, s);
}

void Window::ShowStatus() {
  // An empty text draws nothing, so the words shown last stay until a new text or a full Draw
  // replaces them.
  if (progress_.statusText.empty()) return;
  std::string s = progress_.statusText;
  if (s.size() < 32) s.resize(32, ' ');
  screen_.WriteAt(30, 15, s);
  progress_.statusText.clear();
}

void Window::Draw() {
  const Progress& p = progress_;
  const int c = kWindowColumn;
  screen_.WriteAt(c, 5, "  " + std::string(1, kTl) + Repeat(kH, 38) + std::string(1, kTr));
  std::string credit = " Kelmar Zmodem for Linux";
  credit.resize(38, ' ');
  screen_.WriteAt(c, 6, "  " + std::string(1, kV) + credit + std::string(1, kV));
  // Both titles are 38 characters long: with 3 before and 17 after they fill the window's 58
  // columns, so a changed title must keep that length.
  std::string title = std::string(1, kDtl) + kDh + kLtee +
                      (p.receiveMode ? " Zmodem receive - press Esc to abort  "
                                     : " Zmodem send - press Esc to abort     ") +
                      kRtee + Repeat(kDh, 15) + kDtr;
  screen_.WriteAt(c, 7, title);
  screen_.WriteAt(c, 8, Framed(std::string(" ") + kBl + Repeat(kH, 38) + kBr));
  screen_.WriteAt(c, 9, Framed(" File name     :"));
  screen_.WriteAt(c, 10, std::string(1, kSlt) + Repeat(kDh, kInner) + kDrt);
  screen_.WriteAt(c, 11, Framed(" Block CRC     : CRC-16     Approx CPS rate : 0"));
  screen_.WriteAt(c, 12, Framed(p.receiveMode ? " Transfer time : 00:00      Bytes expected  : 0"
                                              : " Transfer time : 00:00      Bytes total     : 0"));
  screen_.WriteAt(c, 13, Framed(p.receiveMode ? " Elapsed time  : 00:00      Bytes received  : 0"
                                              : " Elapsed time  : 00:00      Bytes sent      : 0"));
  screen_.WriteAt(c, 14, std::string(1, kDlt) + Repeat(kDh, kInner) + kDrt);
  screen_.WriteAt(c, 15, Framed(" Last status   :"));
  screen_.WriteAt(c, 16, std::string(1, kDbl) + Repeat(kDh, kInner) + kDbr);

  // Takes 18 ticks as a second: 90 ticks and 5000 bytes give a rate of 1000. Below 18 ticks the
  // rate shows 0, which avoids dividing by zero.
  long elapsed = static_cast<long>(TicksSince(clock_, p.startTicks) / 18);
  std::uint32_t rate = elapsed > 0 ? p.bytesThisRun / static_cast<std::uint32_t>(elapsed) : 0;
  // Values go in after the rows, which overwrite the value fields with blanks and zeros.
  WriteValue(30, 9, p.fileName);
  WriteValue(30, 11, p.crcText);
  WriteValue(59, 11, std::to_string(rate));
  WriteValue(30, 12, MinutesSeconds(p.estimatedSeconds));
  WriteValue(59, 12, std::to_string(p.fileSize));
  ShowStatus();
}

void Window::Refresh() {
  const Progress& p = progress_;
  long elapsed = static_cast<long>(TicksSince(clock_, p.startTicks) / 18);
  std::uint32_t rate = elapsed > 0 ? p.bytesThisRun / static_cast<std::uint32_t>(elapsed) : 0;
  WriteValue(30, 9, p.fileName);
  WriteValue(30, 11, p.crcText);
  WriteValue(59, 11, std::to_string(rate));
  WriteValue(59, 12, std::to_string(p.fileSize));
  WriteValue(30, 13, MinutesSeconds(elapsed));
  // Position in the file, not bytes of this run: a transfer resumed at 4096 shows 5096 after 1000
  // bytes, while the rate counts just the 1000.
  WriteValue(59, 13, std::to_string(p.startOffset + p.bytesThisRun));
  ShowStatus();
}

void Window::RefreshWhileStreaming() {
  std::uint32_t now = clock_.Ticks();
  // Refresh empties the status text, so further calls in the same tick return here.
  if (now == lastRefreshTick_ && progress_.statusText.empty()) return;
  lastRefreshTick_ = now;
  Refresh();
}

void Window::DrawFileGrid() {
  screen_.WriteAt(1, 19, std::string(1, kDtl) + Repeat(kDh, 78) + kDtr);
  for (int row = 20; row <= 23; ++row)
    screen_.WriteAt(1, row, std::string(1, kDv) + Repeat(' ', 78) + kDv);
  screen_.WriteAt(1, 24, std::string(1, kDbl) + Repeat(kDh, 78) + kDbr);
}

void Window::WriteGridEntry(int index, std::uint8_t attr) {
  if (index < 1 || index > kTransferEntries) return;
  // Five entries a row, 14 columns apart: index 7 lands at column 20, row 21, and index 20 at
  // column 62, row 23.
  int column = 14 * ((index - 1) % 5) + 6;
  int row = (index - 1) / 5 + 20;
  screen_.WriteAt(column, row, GridName(list_[static_cast<std::size_t>(index - 1)].name), attr);
}

}  // namespace kelmar::zmodem
