#include "messages/reader.h"

#include <string>
#include <vector>

#include "framework/core/door.h"
#include "framework/core/door_text.h"
#include "framework/core/input.h"
#include "framework/core/output_driver.h"
#include "framework/records/runtime_error.h"
#include "framework/core/status_line.h"
#include "messages/area_select.h"
#include "messages/message_view.h"
#include "messages/print_message.h"
#include "messages/quote.h"
#include "services/host/log.h"
#include "services/host/text_rules.h"

namespace kelmar {

namespace {

const std::string kEnterPrompt = "`f13:Press `f10:<\xC4\xD9`f13: to continue:";

// A result of the base, or the door ends with a run-time error.
template <class T>
T Checked(pc::Result<T> result, IoOperation operation = IoOperation::kRead) {
  if (!result.ok()) IoFailure(operation, result.error, site::kReaderBase);
  return result.value;
}
void Checked(pc::DosError error, IoOperation operation) {
  if (error != pc::dos::kOk) IoFailure(operation, error, site::kReaderBase);
}

// Closes the base (and so releases the lock) however the reader is left.
struct BaseCloser {
  MessageBase& base;
  ~BaseCloser() { base.CloseMessageBase(); }
};

// Takes the lock for one look at the base. While another process keeps it
// past the lock's wait, the caller may retry or give up; false: Q.
bool HoldBase(ReaderContext& r) {
  // The lock's retries end the door at a signal or a lost carrier.
  r.base.SetLockWatch([&door = r.door] { WatchSignalsAndCarrier(door); });
  while (!r.base.LockMessageBase()) {
    OutputDriver& out = *r.door.out;
    if (out.CursorColumn() != 1) WriteLine(r.door);  // a repeated prompt starts on a line of its own
    out.SetForeground(3);
    WriteLine(r.door, "Unable to lock the Message-Base.");
    Write(r.door, "Press any key to retry or [`f14:Q`f3:] to Quit.");
    const std::uint8_t key = InputKey(r.door);
    if (key == 0) InputKey(r.door);  // an extended key: its scan code goes too
    if (key == 'Q' || key == 'q') return false;
  }
  return true;
}

bool IsSysop(const ReaderContext& r) { return IsAreaSysop(r.areas, r.state.board, AccessOf(r.door.exitInfo)); }

// One step of the private filter: done when the message may be shown, else
// on to the next one in the reading direction (abort when there is none).
void PrivateFilterStep(ReaderContext& r) {
  ReaderState& s = r.state;
  // A reply link may lead into another board: its own board's rules hold.
  const int board = s.header.board >= 1 && s.header.board <= kBoardCount ? s.header.board : s.board;
  if (MayShowMessage(r.door.exitInfo, r.areas, board, s.header)) {
    s.done = true;
    return;
  }
  s.text.clear();
  s.position = Checked(s.forward ? r.base.NextInArea(s.position) : r.base.PreviousInArea(s.position));
  if (s.position == NoPosition) {
    s.done = s.abort = true;
    return;
  }
  s.header = Checked(r.base.ReadHeader(s.position));
  s.text = Checked(r.base.ReadText(s.header));
}

// With the lock held: the message at the position, after the filter, and
// its Received flag for the addressee.
void LoadMessage(ReaderContext& r) {
  ReaderState& s = r.state;
  s.header = Checked(r.base.ReadHeader(s.position));
  s.text = Checked(r.base.ReadText(s.header));
  s.done = s.abort = false;
  while (!s.done) PrivateFilterStep(r);
  if (s.abort) return;
  s.number = static_cast<std::uint16_t>(Checked(r.base.NumberAt(s.position)));
  if (!(s.header.attributes & msg_attr::kReceived) && IsCallerName(r.door.exitInfo, s.header.toName)) {
    s.header.attributes |= msg_attr::kReceived;
    Checked(r.base.WriteHeader(s.position, s.header), IoOperation::kWrite);
  }
}

// The reader's keys R, F and D hand the message on display to the writer
// (a reply with quote), the forwarder and the download file; afterwards the
// reader shows the same message again.
void ReplyToMessage(ReaderContext& r) {
  if (!r.state.desk) return;
  MessageDesk desk = r.state.desk();
  QuoteMessage(desk, r.state.position, r.state.header, r.state.text);
}
void ForwardMessageFromReader(ReaderContext& r) {
  if (!r.state.desk) return;
  MessageDesk desk = r.state.desk();
  ForwardMessage(desk, r.state.header, r.state.text, [&r] { SelectArea(r.door, r.areas, r.currentArea); });
}
void DownloadMessageFromReader(ReaderContext& r) {
  if (!r.state.desk) return;
  MessageDesk desk = r.state.desk();
  SendMessageAsFile(desk, r.state.board, r.state.position, true, r.state.showKludges);
}

void HelpScreen(ReaderContext& r) {
  Door& door = r.door;
  DoorWait(door, 150);
  // On a screen of its own: written below the message it would scroll, and
  // the sysop's window (23 rows) and the caller's terminal (25) scroll apart.
  door.out->ClearScreen();
  WriteLine(door);
  WriteLine(door);
  Write(door, "`f14:*** `f11:Sysop Help Menu `f14:***");
  WriteLine(door);
  WriteLine(door);
  for (std::string_view line : {
           "`f11:[`f15:N`f11:] `f3:Next message",
           "`f11:[`f15:A`f11:] `f3:Show current message at begin",
           "`f11:[`f15:L`f11:] `f3:Last message in current area",
           "`f11:[`f15:D`f11:] `f3:Download current message (not in local mode)",
           "`f11:[`f15:K`f11:] `f3:Show ^A PID & PATH (kludges)",
           "`f11:[`f15:F`f11:] `f3:Forward message to another area",
           "`f11:[`f15:R`f11:] `f3:Reply comment on current message",
           "`f11:[`f15:-`f11:] `f3:Read previous reply",
           "`f11:[`f15:+`f11:] `f3:Read next reply",
           "`f11:[`f15:S`f11:] `f3:Quit reading messages",
       }) {
    WriteLine(door, line);
  }
  WriteLine(door);
  Write(door, kEnterPrompt + "\x01");  // byte 1: the driver waits for Enter
}

std::string_view KeySet(const ReaderContext& r) {
  const bool sysop = IsSysop(r);
  if (r.state.forward) return sysop ? "NnSsAaFfRrKkLlDd?-+\r" : "NnSsAaRrLlDd-+\r";
  return sysop ? "NnRrAaFfSsKkLlDd?+-\r" : "NnRrAaSsLlDd+-\r";
}

std::string_view KeyName(char key) {
  switch (key) {
    case 'N': case '\r': return "Next";
    case 'L': return "Last";
    case '-': return "<- Reply";
    case '+': return "-> Reply";
    case 'A': return "Again";
    case 'D': return "Download";
    case 'R': return "Reply";
    case 'K': return "Kludges";
    case 'F': return "Forward";
    case '?': return "Help";
    default: return "Stop";
  }
}

// The reading loop; returns when the reader ends.
void ReadingLoop(ReaderContext& r) {
  Door& door = r.door;
  ReaderState& s = r.state;
  for (;;) {
    if (s.position == NoPosition) {
      r.base.UnlockMessageBase();
      OutputDriver& out = *door.out;
      if (out.CursorRow() + 3 <= kClosingLastRow) {
        WriteLine(door);
        WriteLine(door);
        Write(door, "`f7:End of messages...");
        WriteLine(door);
      } else {
        // Below a message that reaches the bottom: on its last two rows, so
        // that nothing scrolls (as its key prompt above).
        out.MoveCursor(1, kClosingLastRow - 1);
        out.ClearToLineEnd();
        Write(door, "`f7:End of messages...");
        out.MoveCursor(1, kClosingLastRow);
        out.ClearToLineEnd();
      }
      Write(door, kEnterPrompt);
      InputKeyFrom(door, "\r");
      return;
    }
    ShowMessage(r);
    if (s.abort) return;
    const char key = UpperChar(static_cast<char>(InputKeyFrom(door, KeySet(r))));
    Write(door, KeyName(key));
    if (key == 'S') return;
    if (!HoldBase(r)) return;
    // The base may have changed while the caller looked: the message is
    // found again by its number (a packed base moves it).
    if (const MessagePosition again = Checked(r.base.FindNumber(s.number)); again != NoPosition) s.position = again;
    switch (key) {
      case 'N':
      case '\r':
        s.position = Checked(s.forward ? r.base.NextInArea(s.position) : r.base.PreviousInArea(s.position));
        break;
      case 'L':
        s.position = Checked(s.forward ? r.base.LastInArea(s.board) : r.base.FirstInArea(s.board));
        break;
      case '-':
      case '+': {
        const std::uint16_t link = key == '-' ? s.header.prevReply : s.header.nextReply;
        s.position = link == 0 ? NoPosition : Checked(r.base.FindNumber(link));
        break;
      }
      case 'K':
        s.showKludges = !s.showKludges;
        break;
      case '?':
        r.base.UnlockMessageBase();
        HelpScreen(r);
        break;
      case 'D':
        r.base.UnlockMessageBase();
        DoorWait(door, 200);
        DownloadMessageFromReader(r);
        break;
      case 'R':
        r.base.UnlockMessageBase();
        ReplyToMessage(r);
        break;
      case 'F':
        r.base.UnlockMessageBase();
        ForwardMessageFromReader(r);
        break;
      default:  // A: the same message again
        break;
    }
  }
}

void StartReading(ReaderContext& r, bool forward) {
  ReaderState& s = r.state;
  s.forward = forward;
  WriteLogLine(r.door.bbs, "KM: Reading message board :" + r.areas[s.board].areaName);
  SetNodeActivity(r.door.bbs, "Reading message-base using Kelmar " + std::string(kReaderVersion));
  if (!HoldBase(r)) return;
  s.position = Checked(forward ? r.base.FirstInArea(s.board) : r.base.LastInArea(s.board));
  ReadingLoop(r);
}

// The reader's menu with the board's counts; returns the upper-case choice
// (or 0 when the caller gave up on the lock).
char ReaderMenu(ReaderContext& r) {
  Door& door = r.door;
  OutputDriver& out = *door.out;
  ReaderState& s = r.state;
  ShowStatusPage(door, 1, PageShow::kRedraw);
  door.statusLine.hold = false;
  s.messageShown = false;
  out.ClearScreen();
  if (!HoldBase(r)) return 0;
  Checked(r.base.ReadMsgInfo(), IoOperation::kRead);
  const MsgInfoRecord info = r.base.MsgInfo();
  r.base.UnlockMessageBase();
  out.MoveCursor(1, 1);
  Write(door, "`f11:Reading message board.");
  out.MoveCursor(1, 3);
  Write(door, "`f4:Board name `f5:......................: `f14:#" + std::to_string(s.board) + " - ");
  WriteInert(door, r.areas[s.board].areaName);
  out.MoveCursor(1, 4);
  Write(door, "`f4:Messages in this area `f5:...........: `f14:" + std::to_string(info.CountOf(s.board)));
  WriteLine(door);
  out.MoveCursor(1, 5);
  Write(door, "`f4:Total message in message base `f5:...: `f14:" + std::to_string(info.activeCount));
  WriteLine(door);

  out.SetForeground(8);
  out.SetBackground(1);
  const std::string line(41, '\xC4');
  out.MoveCursor(1, 7);
  Write(door, "\xDA" + line + "\xBF");
  WriteLine(door);
  out.MoveCursor(1, 8);
  Write(door, "\xB3 `f12:[`f14:F`f12:]`f3:orward reading, `f12:[`f14:S`f12:]`f3:top,              `f8:\xB3");
  WriteLine(door);
  out.MoveCursor(1, 9);
  Write(door, "\xB3 `f12:[`f14:R`f12:]`f3:everse reading, `f12:[`f14:A`f12:]`f3:rea board change. `f8:\xB3");
  WriteLine(door);
  out.MoveCursor(1, 10);
  Write(door, "\xC0" + line + "\xD9`f3:");
  WriteLine(door);
  out.SetBackground(0);

  out.MoveCursor(1, 12);
  Write(door, "Choice :");
  out.SetForeground(11);
  return UpperChar(static_cast<char>(InputKeyFrom(door, "FfRrSsAa")));
}

}  // namespace

bool MayShowMessage(const ExitInfoRecord& caller, const AreaTable& areas, int board, const MsgHdrRecord& header) {
  if (!MayReadArea(areas, board, AccessOf(caller))) return false;
  const bool isPrivate = (header.attributes & msg_attr::kPrivate) != 0 || areas[board].areaKind == "Private";
  if (!isPrivate) return true;
  if (IsAreaSysop(areas, board, AccessOf(caller))) return true;
  return IsCallerName(caller, header.fromName) || IsCallerName(caller, header.toName);
}

void ShowMessage(ReaderContext& r) {
  Door& door = r.door;
  OutputDriver& out = *door.out;
  ReaderState& s = r.state;
  s.messageShown = true;
  if (!HoldBase(r)) {
    s.abort = true;
    return;
  }
  LoadMessage(r);
  r.base.UnlockMessageBase();
  if (s.abort) return;

  DrawMessageHeader(door, r.areas[s.board], s.header, static_cast<std::int16_t>(s.number), kReaderVersion);
  s.row = kTextFirstRow;
  ForEachLine(s.text, 80, true, [&](std::string_view line) { return DisplayLine(r, line); });

  // The reply markers and the key prompt, each after a new line. Where they
  // would run below row 23 (a refused page prompt leaves the cursor there),
  // they take the bottom rows instead: the sysop's window would scroll the
  // header away, and the caller's taller terminal would not scroll with it.
  out.SetForeground(11);
  std::vector<std::string_view> closing;
  if (s.header.prevReply != 0 && s.header.nextReply != 0) {
    closing.push_back("[`f15:-`f11:] < Reply > [`f15:+`f11:] ");
  } else {
    if (s.header.prevReply != 0) closing.push_back("[`f15:-`f11:] < Reply ");
    if (s.header.nextReply != 0) closing.push_back("Reply > [`f15:+`f11:] ");
  }
  const int lines = static_cast<int>(closing.size()) + 1;
  const bool fits = out.CursorRow() + lines <= kClosingLastRow;
  int row = fits ? 0 : kClosingLastRow + 1 - lines;
  auto newLine = [&] {
    if (fits) {
      WriteLine(door);
    } else {
      out.MoveCursor(1, row++);
      out.ClearToLineEnd();
    }
  };
  for (std::string_view line : closing) {
    newLine();
    Write(door, line);
  }
  newLine();
  Write(door, "[`f15:N`f11:]ext, [`f15:L`f11:]ast, [`f15:R`f11:]eply, [`f15:A`f11:]gain, ");
  Write(door, "[`f15:D`f11:]ownload, ");
  if (IsSysop(r)) Write(door, "[`f15:K,F,?`f11:], ");
  Write(door, "[`f15:S`f11:]top :");
}

bool DisplayLine(ReaderContext& r, std::string_view line) {
  Door& door = r.door;
  OutputDriver& out = *door.out;
  ReaderState& s = r.state;
  out.SetForeground(3);
  if (line.starts_with("---") || line.starts_with(" * Origin:") || line.starts_with("SEEN-BY:")) out.SetForeground(2);
  if (line.starts_with(" >")) out.SetForeground(7);
  const bool kludge = !line.empty() && line[0] == '\x01';
  // One row a line: a line as wide as the screen has moved the cursor to
  // the next row by itself, and a new line behind it would leave a blank
  // row the row counter does not know of.
  auto writeLine = [&](std::string_view text) {
    const int row = out.CursorRow();
    WriteMessageLine(door, text);
    if (out.CursorRow() == row) WriteLine(door);
  };
  if (kludge) {
    if (s.showKludges) {
      out.SetForeground(14);
      out.SetBackground(4);
      writeLine(line.substr(1));
      out.SetForeground(3);
      out.SetBackground(0);
    }
  } else {
    writeLine(line);
  }
  if (s.row > 21) {
    out.MoveCursor(1, 23);
    Write(door, "`f13:Continue ? [Y/n] :`f3:");
    const char key = UpperChar(static_cast<char>(InputKeyFrom(door, "YyNn\r")));
    if (key == 'N') {
      out.MoveCursor(1, 23);
      Write(door, std::string(25, ' '));
      out.MoveCursor(1, 23);
      return true;
    }
    for (int y = 23; y >= kTextFirstRow; --y) {
      out.MoveCursor(1, y);
      out.ClearToLineEnd();
    }
    s.row = kTextFirstRow;
  }
  ++s.row;
  out.SetForeground(3);
  return false;
}

void ReadMessages(ReaderContext r) {
  Door& door = r.door;
  ReaderState& s = r.state;
  const BaseCloser closer{r.base};
  if (!HoldBase(r)) return;
  door.out->ClearScreen();
  s.board = r.currentArea;
  if (!MayReadArea(r.areas, s.board, AccessOf(door.exitInfo))) return;
  s.abort = false;
  Checked(r.base.OpenMessageBase(door.bbs.host.msgBasePath), IoOperation::kOther);
  for (;;) {
    s.board = r.currentArea;
    const char choice = ReaderMenu(r);
    if (choice == 0) return;
    if (choice == 'A') {
      Write(door, "Area");
      SelectArea(door, r.areas, r.currentArea);
      continue;
    }
    if (choice == 'S') {
      r.base.CloseMessageBase();
      Write(door, "Stop");
      return;
    }
    Write(door, choice == 'F' ? "Forward" : "Reverse");
    // A board chosen with A in this menu is read only when the caller may.
    if (!MayReadArea(r.areas, s.board, AccessOf(door.exitInfo))) {
      door.out->ClearScreen();
      return;
    }
    StartReading(r, choice == 'F');
    return;
  }
}

}  // namespace kelmar
