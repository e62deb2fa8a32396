// What kelbase reads of a Hudson base, and what it makes of it: the list of
// messages and the check of the five files against each other. Reading is
// the only part that touches the files; listing and checking work on the
// image in memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/message_base.h"
#include "msgbase/records.h"

namespace kelbase {

// The base as it was while the lock was held: the files' sizes, the counters,
// every index entry and every header.
struct BaseImage {
  kelmar::BaseFileSizes sizes;
  kelmar::MsgInfoRecord info;
  std::vector<kelmar::MsgIdxRecord> index;
  std::vector<kelmar::MsgHdrRecord> headers;
};

// Reads the open base into `image` under its lock, taken for the reading
// only. Error 33 when another program held the lock for the whole wait.
pc::DosError ReadBase(kelmar::MessageBase& base, BaseImage& image);

// Every disagreement of the files, one line each; none for a sound base.
std::vector<std::string> CheckBase(const BaseImage& image);

// One line per live message (of `board`, or of every board when 0): number,
// board, date and time, from, to, subject and flags, separated by tabs.
// Stored strings are shown inert: control codes as dots; characters above
// 127 as their glyphs in UTF-8 when `utf8`, else as stored.
std::vector<std::string> ListMessages(const BaseImage& image, int board, bool utf8);

// The names of a header's attribute bits ("Private,Received"), "-" for none.
std::string FlagNames(const kelmar::MsgHdrRecord& header);

}  // namespace kelbase
