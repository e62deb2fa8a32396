// The activity log shared by all nodes, the node activity file the BBS's
// who-is-online display reads, and the sysop's paging status file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "pc/clock.h"
#include "pc/files.h"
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
// 1 paging hours, 2 off, 3 on (another number found: its low 8 bits);
// a missing or unreadable file gives 1.
std::uint8_t ReadPageStatus(Bbs& bbs);
void WritePageStatus(Bbs& bbs, std::uint8_t value);

// True when the sysop accepts pages now. The paging status of PageStat.RA:
// 2 off, 3 on, 1 within today's paging hours (both ends excluded; hours
// whose start is not before their end run over midnight). Any other value
// counts as 1, the value the host uses when the file is missing.
bool SysopAvailable(Bbs& bbs);
// The paging-hours rule alone: start, end and now as "HH:MM".
bool WithinPagingHours(std::string_view start, std::string_view end, std::string_view now);

// The log file's name: upper-cased, the first "*N" replaced by the node.
std::string LogFileName(std::string_view configured, unsigned node);
// One log line without its CR LF. `monthName` is the language's name of the
// date's month (only its first three characters can show).
std::string FormatLogLine(bool shortForm, const pc::DosDate& date, const pc::DosTime& time,
                          unsigned node, std::string_view monthName, std::string_view text);
// The node activity file's path: the semaphore directory (else the RA
// system directory) and "UserDoes." with the node number.
std::string NodeActivityPath(const Bbs& bbs);

// Shared text helpers of the door.
// Upper case by the door's rule: a-z and the code page 437 pairs 129->154,
// 130->144, 132->142, 134->143, 135->128, 145->146, 148->153, 164->165.
std::string UpperCase(std::string_view text);
char UpperChar(char c);
std::uint8_t UpperChar(std::uint8_t c);
using pc::DirectoryEnd;  // the directory join lives with the file services
using pc::JoinDirectory;
std::string Trim(std::string_view text);  // codes 0, 9, 32 and 255 at both ends
std::string TwoDigits(unsigned value);  // at least two digits, "07"
// The date as MM-DD-YY, the way the host's files store dates.
std::string MmDdYy(const pc::DosDate& date);

}  // namespace kelmar
