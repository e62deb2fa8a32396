// Main-menu command C: the caller's own settings in the drop file's user
// record (location, telephone numbers, handle, birth date, date format, the
// full-screen editor and AVATAR). The BBS takes the changes over when the
// door writes the drop file back.
#pragma once
#include <string_view>

namespace kelmar {

struct Door;

void SetupMenu(Door& door, std::string_view version);
// Switches the message writer between the host's external editor and the
// line editor (only when the host names an external editor).
void FullScreenEditorSwitch(Door& door);

}  // namespace kelmar
