// The message reader: the current board's messages one screen at a time,
// forward (oldest first) or in reverse, with header, badges, reply markers
// and text, and the keys to move on, follow reply chains and (for the
// board's sysops) show kludges and a help screen.
//
// The base is shared with other nodes and the host's mail tools, so the
// reader holds the lock byte only while it reads or writes the base (the
// counts, loading a message and its Received flag), never while it waits
// for the caller. After each wait it finds the message on display again by
// its number, since the base may have grown or been packed meanwhile.
//
// A private message (the Private bit, or any message of a board of kind
// Private) is shown only to its sender, its addressee (name or alias) and
// the board's sysops, in every board type; any other message to every
// caller who may read the board.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include "msgbase/areas.h"
#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "messages/writer.h"

namespace kelmar {

struct Door;
struct ExitInfoRecord;

inline constexpr std::string_view kReaderVersion = "1.30";
// Rows of the text area: the first page shows rows 7 to 22.
inline constexpr int kTextFirstRow = 7;
inline constexpr int kTextLastRow = 22;
// The last row of the reply markers and the key prompt below a message.
inline constexpr int kClosingLastRow = 23;

// What the reader keeps for the door run. The message on display is here for
// the sysop's print key (messageShown is set only while one is on screen).
struct ReaderState {
  int board = 0;                          // the board being read
  MessagePosition position = NoPosition;  // the message on display (or next to show)
  std::uint16_t number = 0;               // its number, to find it again after a wait
  MsgHdrRecord header;
  MessageText text;
  bool messageShown = false;  // cleared at every return to the reader's menu
  bool forward = true;
  bool showKludges = false;  // toggled by K, kept for the door run
  int row = kTextFirstRow;   // screen row counter of the text area
  bool done = false;         // the private filter found a message to show
  bool abort = false;        // ... or none is left: the reader ends
  // The writer's desk for R, F and D (the transfers it needs live above the
  // reader); without one those keys show the same message again.
  std::function<MessageDesk()> desk;
};

// What the reader works on: the door, the base, the board table and the
// current board (which the board list may change).
struct ReaderContext {
  Door& door;
  MessageBase& base;
  AreaTable& areas;
  std::uint8_t& currentArea;
  ReaderState& state;
};

// The whole reader (main-menu key L). Every way out closes the base and
// releases the lock.
void ReadMessages(ReaderContext reader);

// Loads the message at the state's position (with the private filter, and
// the Received flag for its addressee) and shows it; sets `abort` when the
// filter found none. Takes and releases the lock itself.
void ShowMessage(ReaderContext& reader);

// Writes one text line and pages the screen; true when the caller refused
// to continue.
bool DisplayLine(ReaderContext& reader, std::string_view line);

// May the caller (`caller`, the caller's record) see this message of
// `board`? The caller may read the board (a reply link can lead into another
// one), and the private rule above.
bool MayShowMessage(const ExitInfoRecord& caller, const AreaTable& areas, int board, const MsgHdrRecord& header);

}  // namespace kelmar
