// Paging the sysop: the caller's page allowance, the reason, the page tune
// with the reason on the sysop's status rows, the chat when the sysop
// answers, and otherwise the count of the page in the drop file and the
// offer of a message to the sysop.
#pragma once

namespace kelmar {

struct Door;
struct KelmarApp;

// Main-menu P.
void PageSysop(KelmarApp& app);
// The internal menu's R: a page with a reason of its own, a chat when the
// sysop answers with C; nothing is counted.
void PageFromInternalMenu(Door& door);

// The message to the sysop after an unanswered page (the writer with the
// sysop as recipient and a prepared text offered), on the board the door's
// configuration names for it; the caller's board is put back afterwards.
void LeaveSysopMessage(KelmarApp& app);

}  // namespace kelmar
