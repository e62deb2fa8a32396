// The message commands as the application runs them: the writer's desk over
// the program's base, boards and transfers.
#pragma once
#include "messages/writer.h"

namespace kelmar {

struct KelmarApp;

// The desk of the current board, with the Zmodem upload and download.
MessageDesk DeskOf(KelmarApp& app);
// Main-menu M: a new message in the current board, a prepared text offered.
void MessageToOtherUser(KelmarApp& app);
// The sysop's ALT-P: prints the message the reader shows, if any.
void PrintShownMessage(KelmarApp& app);
// Gives the reader the desk for its R, F and D keys.
void ConnectReaderToWriter(KelmarApp& app);

}  // namespace kelmar
