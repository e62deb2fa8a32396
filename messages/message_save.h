// The save of a new message: the lock byte taken again (the caller may
// retry while another process holds it, or give up), the reply link of the
// answered message, the values ComposeMessage needs from outside (the MSGID
// serial from the base's counter, the tagline), and the message appended to
// the current board.
#pragma once
#include <string>
#include <vector>

#include "messages/compose.h"
#include "messages/writer.h"

namespace kelmar {

// Takes the lock byte; while another process holds it the caller may retry
// (any key) or give up with Q. An extended key is one key: its scan code is
// dropped with it.
bool LockWithRetry(MessageDesk& desk);

// Whether the base has room for one more message (a number and a text
// block left, no damage that stops a save), asked under the lock before the
// caller types the text. When it has none the caller is told why (and
// presses Enter) and the base's reasons are logged.
bool BaseHasRoom(MessageDesk& desk);

// Saves the draft with `lines` as its text, under the lock. False when the
// caller gave up on the lock or the base refused the message (full or
// damaged: the caller was told, the call goes on, the base is untouched).
bool SaveMessage(MessageDesk& desk, const Draft& draft, const std::vector<std::string>& lines);

}  // namespace kelmar
