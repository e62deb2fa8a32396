// The split-screen chat between the sysop at the local keyboard and the
// caller: the sysop's window above, the caller's below, each ten rows with a
// name bar, the product bar at the bottom. The caller's time stands still
// while they chat; the sysop ends it with Escape.
#pragma once
#include <string_view>

namespace kelmar {

struct Door;

// Runs the chat until the sysop presses Escape. `version` goes on the
// product bar.
void SplitChat(Door& door, std::string_view version);

// The sysop's chat key (ALT-C): a chat from whatever screen the door shows,
// which is put back on both screens afterwards.
void SysopChatAction(Door& door);

}  // namespace kelmar
