// The message writer: the caller's dialogue for a new message (recipient,
// NetMail address, subject, private flag), the text from the line editor,
// the external editor or a prepared file, and the save into the current
// board of the Hudson base.
//
// The exchange files MSGTMP (the text) and MSGINF (what the external editor
// is told) live in the door's current directory, the node's own, for every
// part of the writer: the quote and forward texts, the line editor, the
// external editor and an uploaded or imported text. The RA and door
// directories are shared by every node, so two callers at once would take
// each other's text there.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/areas.h"
#include "msgbase/message_base.h"

namespace kelmar {

struct Door;

inline constexpr std::string_view kMsgTmpName = "MSGTMP";
inline constexpr std::string_view kMsgInfName = "MSGINF";
inline constexpr std::string_view kUploadDirName = "_KELMAR";
inline constexpr std::string_view kUploadFileName = "KM.TMP";
inline constexpr std::uint32_t kPreparedTextLimit = 8192;
inline constexpr std::string_view kWriterVersion = "1.30";

// What the entries preset before the writer runs.
struct WriterPresets {
  std::string recipient;
  std::string subject;
  bool reply = false;     // a reply from the reader: the new message is linked to `answered`
  bool toPreset = false;  // the recipient is the sysop (a message after an unanswered page)
  MessagePosition answered = NoPosition;
};

// What the message commands work on: the door, the base, the boards, the
// current board and the host's addresses as texts, and the two transfers
// the application provides (they live above this layer).
struct MessageDesk {
  Door& door;
  MessageBase& base;
  AreaTable& areas;
  std::uint8_t& currentArea;
  const std::array<std::string, 10>& addressText;
  // Receives one file into the current directory as "KM.TMP".
  std::function<void()> receiveUpload = {};
  // Sends the file of this name in the door directory with Zmodem.
  std::function<void(std::string_view name)> downloadFile = {};
  WriterPresets presets;
};

// The whole dialogue and the save. `offerUpload`: the main-menu and
// sysop-message entries offer a prepared text (Zmodem upload, or a file
// at the local console).
void WriteMessage(MessageDesk& desk, bool offerUpload);

// Removes a leftover MSGTMP of an abandoned message, so that it never
// becomes the text of the next one.
void RemoveStaleMessageText(Door& door);

// The MSGID serial of a moment, as the date and time texts pack it.
std::string MsgIdSerial(const pc::DosDate& date, const pc::DosTime& time);

// The board's address text ("zone:net/node.point") for its address number.
std::string BoardAddress(const MessageDesk& desk, int board);

// The tagline slots of a tagline file's lines (52 slots, 0..50 chosen).
std::array<std::string, 52> TaglineSlots(const std::vector<std::string>& lines);
inline constexpr std::string_view kDefaultTagline = "Kelmar, the best there is !!!";

// The lines of a DOS text file (CR LF or LF ends, a Ctrl-Z ends the text);
// a line longer than 255 characters goes on in the next line instead of
// being cut. An error when it cannot be opened.
pc::Result<std::vector<std::string>> ReadTextLines(pc::Files& files, std::string_view path);
// Creates or empties `path` and writes `lines` with CR LF ends; a failed
// write stops the door with a file error.
void WriteTextLines(Door& door, std::string_view path, const std::vector<std::string>& lines);

}  // namespace kelmar
