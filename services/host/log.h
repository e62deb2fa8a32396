// The activity log shared by all nodes, and the node activity file the BBS's
// who-is-online display reads.
#pragma once
#include <string>
#include <string_view>

#include "pc/clock.h"
#include "pc/types.h"

namespace kelmar {

struct Bbs;

// Appends one line to the activity log (one open-append-close, one write).
// Returns the DOS result; a failure loses the line and nothing else happens.
pc::DosError WriteLogLine(Bbs& bbs, std::string_view text);
// Replaces the node activity file with one line (multi-node hosts only).
void SetNodeActivity(Bbs& bbs, std::string_view text);
// Deletes the node activity file (whatever the multi-node setting says).
void ClearNodeActivity(Bbs& bbs);

// The log file's name: upper-cased, the first "*N" replaced by the node.
std::string LogFileName(std::string_view configured, unsigned node);
// One log line without its CR LF. `monthName` is the language's name of the
// date's month (only its first three characters can show).
std::string FormatLogLine(bool shortForm, const pc::DosDate& date, const pc::DosTime& time,
                          unsigned node, std::string_view monthName, std::string_view text);
// The node activity file's path: the semaphore directory (else the RA
// system directory) and "UserDoes." with the node number.
std::string NodeActivityPath(const Bbs& bbs);

}  // namespace kelmar
