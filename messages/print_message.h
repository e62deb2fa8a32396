// The message the reader shows, on the sysop's printer (ALT-P) or as a text
// file the caller downloads with Zmodem (the reader's D).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "messages/writer.h"

namespace kelmar {

struct Door;

// What both layouts show of the message.
struct PrintedMessage {
  MsgHdrRecord header;
  MessageText text;
  std::int16_t number = 0;  // the index entry's number, not the position
  std::string boardName;
  std::string boardAddress;
};

std::vector<std::string> PrintoutLines(Door& door, const PrintedMessage& message);
std::vector<std::string> DownloadFileLines(Door& door, const PrintedMessage& message, std::string_view fileName,
                                           bool withKludges);

// Prints the message at `position` of `board` (nothing unless a message is
// on the screen). A printer that is not ready prints nothing, silently.
void PrintMessage(MessageDesk& desk, int board, MessagePosition position, bool messageShown);
// Writes the message at `position` of `board` as "KM_<n>.TXT" in the door
// directory (a name no other node is using), sends it and deletes it.
void SendMessageAsFile(MessageDesk& desk, int board, MessagePosition position, bool messageShown,
                       bool showKludges);

}  // namespace kelmar
