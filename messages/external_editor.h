// The host's external editor: run through the command interpreter (COMSPEC)
// with the command tail the host's editors expect, in the door's current
// directory, where the writer keeps MSGINF and MSGTMP, with the door swapped
// out and the editor on a terminal relayed to the caller.
#pragma once
#include <string>

namespace kelmar {

struct Bbs;
struct Door;
struct ExitInfoRecord;

// "/C <editor> <port> <speed> <time limit> <parameter>": the host's editor
// and COM port, the caller's speed and time limit.
std::string ExternalEditorTail(const Bbs& bbs, const ExitInfoRecord& caller);
void RunExternalEditor(Door& door);

}  // namespace kelmar
