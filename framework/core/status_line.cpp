/*
 * Composes and paints the two-row status line at the bottom of the local screen. StatusPageLines
 * turns a page number into a pair of plain strings; ShowStatusPage pads them, writes them straight
 * into video memory and then sets the window the door may use. The current page lives in the exit
 * record's statusLinePage, while door.statusLine.texts remembers the values last drawn.
 * RefreshStatusLine compares against those and rewrites just the changing fields of pages 1 and 4,
 * so its column constants must agree with the layouts built here.
 */
#include "framework/core/status_line.h"

#include <algorithm>

#include "framework/core/door.h"
#include "framework/core/output_driver.h"
#include "services/host/language.h"
#include "services/host/line_format.h"
#include "services/host/page_status.h"
#include "services/host/text_rules.h"

namespace kelmar {

namespace {

constexpr int kStatusRow1 = 23;  // 0-based rows 23 and 24: screen rows 24 and 25
constexpr int kStatusRow2 = 24;
constexpr std::string_view kWantsChat = "[WANTS CHAT]";
// The 12-character marker fills columns 56 to 67, between [AVT], which ends at 54, and [F9]=Help,
// which starts at 69.
constexpr int kWantsChatColumn = 56;   // 0-based: screen column 57
// Follows from the second line of page 1: "Security: " takes 10 columns, the padded level 5 and "
// Time: " 7, so the minutes start at 22. Change the two together.
constexpr int kTimeLeftColumn = 22;    // screen column 23
// Must equal the width Page4 pads to before it appends the clock.
constexpr int kClockColumn = 67;       // screen column 68

std::string CutTo(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

std::string PadLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string Num(long long value) { return std::to_string(value); }

std::string ClockText(pc::Clock& clock) {
  const pc::DosTime now = clock.Time();
  return "[Time:" + TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + "]";
}

// The layout of the date follows the caller's own dateFormat; the lambda hands FormatDate the
// numbered texts from door.bbs.
std::string Date4(Door& door, std::string_view date) {
  return FormatDate(date, 4, door.exitInfo.user.dateFormat,
                    [&door](std::uint16_t n) { return GetText(door.bbs, n); });
}

// Saves CurrentColour and puts it back, whatever way the scope is left.
struct ColourGuard {
  // Construct the guard before the first SetCurrentColour of a scope, or it saves the status
  // colour instead of the door's.
  explicit ColourGuard(OutputDriver& out) : out(out), saved(out.CurrentColour()) {}
  ~ColourGuard() { out.SetCurrentColour(saved); }
  OutputDriver& out;
  std::uint8_t saved;
};

std::pair<std::string, std::string> Page1(Door& door) {
  const ExitInfoRecord& e = door.exitInfo;
  std::string l1 = CutTo(e.user.name + " from " + e.user.location + " at " + Num(e.baudRate), 80);
  if (e.errorFreeConnect) l1 += "/" + door.bbs.modem.errorFreeText;
  l1 += " bps";
  // Cutting before padding keeps the fields in place when name and location are long: 50
  // characters of text, a blank, [EMSI] in columns 51 to 56, a blank, then [PAGE at 58.
  if (e.emsiSession) l1 = PadTo(CutTo(l1, 50), 51) + "[EMSI]";
  l1 = PadTo(CutTo(l1, 57), 58) + "[PAGE " + (SysopAvailable(door.bbs) ? "ON" : "OFF") + "]";
  l1 = PadTo(l1, 69) + "[Line:" + PadLeft(Num(door.bbs.nodeNumber), 2) + "]";

  std::string l2 = "Security: " + PadTo(Num(e.user.security), 5) + " Time: " + Num(e.timeLimit) + " mins ";
  if (e.sysopNext) l2 = PadTo(l2, 38) + "[SN]";
  if (door.emulation.ansiMode) l2 = PadTo(l2, 43) + "[ANSI]";
  if (door.emulation.avatarMode) l2 = PadTo(l2, 50) + "[AVT]";
  l2 = PadTo(l2, 69) + "[F9]=Help";
  return {l1, l2};
}

std::pair<std::string, std::string> Page2(Door& door) {
  const UserRecord& u = door.exitInfo.user;
  std::string l1 = CutTo(PadTo("Voice#: " + u.homePhone, 22), 29) + "Last Call    : " + u.lastTime +
                   " on " + Date4(door, u.lastDate) + "  First Call : " + Date4(door, u.firstDate);
  const pc::DosDate today = door.pc.clock.Date();
  const unsigned age = CallerAge(u.birthDate, today.year, today.month, today.day);
  std::string l2 = CutTo(PadTo("Data #: " + u.dataPhone, 22), 29) + "Times Called : " + Num(u.noCalls);
  l2 = PadTo(l2, 47) + "Age : " + Num(age);
  l2 = PadTo(l2, 58) + "Birthdate : " + Date4(door, u.birthDate);
  return {l1, l2};
}

std::pair<std::string, std::string> Page3(const UserRecord& u) {
  std::string l1 = PadTo("UpLoads: " + Num(u.uploadsK) + "k, " + Num(u.uploads) + " files", 32) +
                   "Downloads: " + Num(u.downloadsK) + "k, " + Num(u.downloads) + " files";
  std::string l2 = "Flags: (A):" + FlagString(u.flags[0]) + "  (B):" + FlagString(u.flags[1]) +
                   "  (C):" + FlagString(u.flags[2]) + "  (D):" + FlagString(u.flags[3]);
  return {l1, l2};
}

std::pair<std::string, std::string> Page4(const ExitInfoRecord& e, pc::Clock& clock) {
  std::string l1 = "Last Caller: " + e.lastCallerName + "    Total System Calls : " + Num(e.totalCalls);
  l1 = PadTo(l1, 67) + ClockText(clock);
  // An event is shown for status 1 alone; any other status gives the fixed text.
  std::string l2 = e.eventStatus == 1 ? "Next Event: " + e.eventStartTime + ", errlvl: " + Num(e.eventErrorLevel)
                                      : std::string("Next Event: none, errlvl: 0");
  const std::string comment = Trim(e.user.comment);
  if (!comment.empty()) l2 += ", Com: " + comment;
  return {l1, l2};
}

std::pair<std::string, std::string> Page5(const UserRecord& u, const std::string& language) {
  std::string l1 = PadTo("Msgs posted    : " + Num(u.msgsPosted), 29) + "Highread : " + Num(u.lastRead);
  // Right-aligns the language name so that it ends just before column 65: a 7-letter name starts
  // at 58. The size test keeps the unsigned subtraction from wrapping on a very long name.
  const std::size_t languageAt = language.size() < 65 ? 65 - language.size() : 0;
  l1 = PadTo(PadTo(l1, languageAt) + language, 67) + "Group : " + Num(u.group);
  std::string l2 = PadTo("Netmail credit : " + Num(u.credit), 29) + "Handle   : " + u.handle;
  return {l1, l2};
}

std::pair<std::string, std::string> Page7(const ExitInfoRecord& e) {
  if (!e.emsiSession) return {"No IEMSI session established.", ""};
  std::string l1 = "Remote is using " + e.iemsiSoftware;
  std::string serial;
  // Tests the software name, not l1, because the "Remote is using " prefix has blanks of its own;
  // a one-word name would otherwise be taken for the serial number.
  if (e.iemsiSoftware.find(' ') != std::string::npos) {
    // The last word becomes the serial: "Foo 1.0 123" leaves "Remote is using Foo 1.0 " and gives
    // "123".
    const std::size_t blank = l1.rfind(' ');
    serial = l1.substr(blank + 1);
    l1.resize(blank + 1);
  }
  // Right-aligns the request flags to end before column 79, with 0 as the floor against unsigned
  // wrap.
  const std::size_t flagsAt = e.iemsiRequests.size() < 79 ? 79 - e.iemsiRequests.size() : 0;
  std::string l2 = PadTo("Serial number " + serial, flagsAt) + e.iemsiRequests;
  return {l1, l2};
}

}  // namespace

// Never shortens: text already past the width pushes whatever follows to the right, so callers
// with fixed columns cut first.
std::string PadTo(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::uint8_t StatusColour(const HostConfig& host) {
  // Text-mode attribute: foreground in the low four bits, background above them. Foreground 14 on
  // background 1 gives 30.
  return static_cast<std::uint8_t>(host.statusFore + 16 * host.statusBack);
}

std::uint8_t WantsChatColour(const HostConfig& host) {
  // The extra 128 sets the attribute's top bit, which text mode shows as blinking by default.
  return static_cast<std::uint8_t>(host.wantChatFore + 16 * host.wantChatBack + 128);
}

// Reads the date as month, day and two-digit year at offsets 0, 3 and 6. With two digits an age of
// 100 or more cannot be told apart from one a century lower.
unsigned CallerAge(std::string_view birthDate, unsigned todayYear, unsigned todayMonth, unsigned todayDay) {
  // A part that does not read gives -1, outside every range below: age 0.
  auto part = [birthDate](std::size_t at) { return DatePart(birthDate, at, DatePartBlanks::kBefore, -1); };
  const int month = part(0), day = part(3), year = part(6);
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 99) return 0;
  // Two-digit years: a year above this one's belongs to the century before,
  // so a caller born in '70 is 56 in 2026, not 0.
  const unsigned thisYear = todayYear % 100;
  // Adding 100 first keeps the unsigned difference from wrapping. Born 05-20-70, on 19 May 2026:
  // (26 + 100 - 70) % 100 = 56, and the birthday still to come makes it 55; a day later it is 56.
  const unsigned years = (thisYear + 100 - static_cast<unsigned>(year)) % 100;
  // Must come before the final subtraction, where 0 - 1 would wrap to a huge age.
  if (years == 0) return 0;
  const bool hadBirthday = todayMonth > static_cast<unsigned>(month) ||
                           (todayMonth == static_cast<unsigned>(month) && todayDay >= static_cast<unsigned>(day));
  return years - 1 + (hadBirthday ? 1 : 0);
}

// Page 10, the page without a status line, falls to the default and yields two empty strings,
// which ShowStatusPage pads into blank rows.
std::pair<std::string, std::string> StatusPageLines(Door& door, std::uint8_t page) {
  switch (page) {
    case 1: return Page1(door);
    case 2: return Page2(door);
    case 3: return Page3(door.exitInfo.user);
    case 4: return Page4(door.exitInfo, door.pc.clock);
    case 5: return Page5(door.exitInfo.user, door.bbs.language.name);
    case 6: return {door.statusLine.texts.productLine, door.statusLine.texts.creditLine};
    case 7: return Page7(door.exitInfo);
    case 8: return {"   ", "   "};
    case 9: return {door.statusLine.texts.helpLine1, door.statusLine.texts.helpLine2};
    default: return {};
  }
}

// Column and row count from 0, while video.At counts from 1. Text is clipped at the right edge
// instead of wrapping, and since the cells are set directly, the cursor does not move.
void DirectStatusWrite(pc::VideoMemory& video, const OutputDriver& out, int column, int row, std::string_view text) {
  if (row < 0 || row >= pc::kRows || column < 0) return;
  const std::uint8_t colour = out.CurrentColour();
  for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) < pc::kColumns; ++i) {
    pc::Cell& cell = video.At(column + static_cast<int>(i) + 1, row + 1);
    cell.ch = static_cast<std::uint8_t>(text[i]);
    cell.attr = colour;
  }
}

void RedrawStatusLine(Door& door) {
  const std::uint8_t page = door.exitInfo.statusLinePage;
  // ShowStatusPage refuses page 0, so an unset page is redrawn as 10, which also records 10 as the
  // current page.
  ShowStatusPage(door, page == 0 ? 10 : page, PageShow::kRedraw);
}

void ShowStatusPage(Door& door, std::uint8_t page, PageShow how) {
  // A reference into the exit record: it has to keep the old page until the end, because the
  // drawing test below compares against it.
  std::uint8_t& current = door.exitInfo.statusLinePage;
  if (page == current && how == PageShow::kIfChanged) return;
  if (page == 0 || page > 10) return;

  auto [l1, l2] = StatusPageLines(door, page);
  {
    ColourGuard guard(*door.out);
    door.out->SetCurrentColour(page == 10 ? 7 : StatusColour(door.bbs.host));
    // Once page 10 is current, the two rows belong to the door's window, and blanking them again
    // would wipe the door's own text.
    if (page != 10 || current != 10) {
      // Padding to the full 80 columns erases what a longer previous page left behind.
      DirectStatusWrite(door.pc.video, *door.out, 0, kStatusRow1, PadTo(std::move(l1), 80));
      DirectStatusWrite(door.pc.video, *door.out, 0, kStatusRow2, PadTo(std::move(l2), 80));
    }
    // Drawn after the second row, whose padding would otherwise overwrite it.
    if (page == 1 && door.exitInfo.wantsChat) {
      door.out->SetCurrentColour(WantsChatColour(door.bbs.host));
      DirectStatusWrite(door.pc.video, *door.out, kWantsChatColumn, kStatusRow2, kWantsChat);
    }
  }
  // Records what is now on screen, so that RefreshStatusLine stays idle until a value differs.
  if (page == 1) {
    door.statusLine.texts.shownTimeLeft = door.exitInfo.timeLimit;
    door.statusLine.texts.shownWantsChat = door.exitInfo.wantsChat;
  }
  if (page == 4) door.statusLine.texts.clockTicks = door.pc.clock.Ticks();

  // The door's window: rows 1-23 under a status line, else the whole screen.
  pc::VideoMemory& video = door.pc.video;
  const int column = video.CursorColumn();
  const int bottom = page == 10 ? pc::kRows : 23;
  // A cursor on row 24 or 25 is pulled up to 23 when a status line takes those rows. It is read
  // before SetWindow and set again after it.
  const int row = std::min(video.CursorRow(), bottom);
  video.SetWindow(1, 1, pc::kColumns, bottom);
  video.SetCursor(column, row);
  current = page;
}

void RefreshStatusLine(Door& door) {
  const std::uint8_t page = door.exitInfo.statusLinePage;
  StatusLineTexts& shown = door.statusLine.texts;
  if (page == 1) {
    const ExitInfoRecord& e = door.exitInfo;
    if (e.timeLimit == shown.shownTimeLeft && e.wantsChat == shown.shownWantsChat) return;
    ColourGuard guard(*door.out);
    door.out->SetCurrentColour(StatusColour(door.bbs.host));
    // The padding covers leftovers when the number gets shorter: "100 mins " is followed by "99
    // mins " plus blanks, still within columns 22 to 31.
    DirectStatusWrite(door.pc.video, *door.out, kTimeLeftColumn, kStatusRow2, PadTo(Num(e.timeLimit) + " mins ", 10));
    if (e.wantsChat) {
      door.out->SetCurrentColour(WantsChatColour(door.bbs.host));
      DirectStatusWrite(door.pc.video, *door.out, kWantsChatColumn, kStatusRow2, kWantsChat);
    }
    shown.shownTimeLeft = e.timeLimit;
    shown.shownWantsChat = e.wantsChat;
  } else if (page == 4) {
    const std::uint32_t ticks = door.pc.clock.Ticks();
    // Leaves the clock alone for 1092 ticks, a minute at the PC timer's 18.2 a second: drawn at
    // 5000, it is still skipped at 6092 and redrawn at 6093. A count below the stored one means
    // the counter started over, and that redraws at once.
    if (ticks <= shown.clockTicks + 1092 && ticks >= shown.clockTicks) return;
    shown.clockTicks = ticks;
    ColourGuard guard(*door.out);
    door.out->SetCurrentColour(StatusColour(door.bbs.host));
    DirectStatusWrite(door.pc.video, *door.out, kClockColumn, kStatusRow1, ClockText(door.pc.clock));
  }
}

}  // namespace kelmar
