// The message writer: the caller's dialogue for a new message (recipient,
// NetMail address, subject, private flag), the text from the line editor,
// the external editor or a prepared file, and the save into the current
// board of the Hudson base.
//
// Its parts: the dialogue here, the prepared text (prepared_text.h), the
// exchange files MSGTMP and MSGINF (exchange_files.h), the message's
// header and text (compose.h) and the save (message_save.h).
//
// Names and subjects that come from stored messages and records (a reply's
// recipient and subject, the board's name, the sender) are shown inert:
// markup off, control characters as dots. What is saved keeps their bytes.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "messages/compose.h"
#include "messages/exchange_files.h"
#include "msgbase/areas.h"
#include "msgbase/message_base.h"

namespace kelmar {

struct Door;

inline constexpr std::string_view kUploadDirName = "_KELMAR";
inline constexpr std::string_view kUploadFileName = "KM.TMP";
inline constexpr std::uint32_t kPreparedTextLimit = 8192;
inline constexpr std::string_view kWriterVersion = kComposeVersion;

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
//
// A text that the external editor finished as the caller's time ran out is
// saved before the door ends for the time limit.
void WriteMessage(MessageDesk& desk, bool offerUpload);

// The board's address text ("zone:net/node.point") for its address number.
std::string BoardAddress(const MessageDesk& desk, int board);

}  // namespace kelmar
