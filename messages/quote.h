// Quoting and forwarding: the message the reader shows becomes the start of
// a new message, written to MSGTMP before the writer runs.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "messages/writer.h"

namespace kelmar {

struct Door;

// The quote file's lines: attribution, empty line, the text in lines of 75
// without kludges behind " > " (an origin line as " >  ! Origin:"), an
// empty line.
std::vector<std::string> QuoteLines(Door& door, const MsgHdrRecord& header, std::string_view text);
// The forward text's lines; `boardName` is the board the message is in.
std::vector<std::string> ForwardLines(Door& door, const MsgHdrRecord& header, std::string_view text,
                                      std::string_view boardName);

// Reply with quote to the message at `position` (its header and text as
// the reader holds them; the text is released). The new message goes to
// the current board and is linked to the answered one.
void QuoteMessage(MessageDesk& desk, MessagePosition position, const MsgHdrRecord& header, MessageText& text);
// Forwards the message to a board the caller picks with `selectArea`, which
// makes the chosen board current; the current board is the same afterwards
// as before.
void ForwardMessage(MessageDesk& desk, const MsgHdrRecord& header, MessageText& text,
                    const std::function<void()>& selectArea);

}  // namespace kelmar
