// The sample RemoteAccess installation that mkbbs writes: every host file
// the door reads, a Hudson message base with a few hundred messages, the
// drop files of one caller and the door's own files. The content is fixed
// (fixed dates, a fixed-seed generator), so two runs give the same bytes.
//
// Paths inside the host files are DOS paths on drive C ("C:\RA\"); the
// environment maps drive C to the sample's directory (KELMAR_DRIVE_C), as a
// sysop maps a DOS installation that was copied to Linux.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mkbbs {

enum class CallerKind : std::uint8_t { kRemoteAnsi, kLocal, kAvatar, kPlain, kShortTime };

// Which message base (and MESSAGES.RA) the sample gets: the default sample
// base, the reader's test base (below), or a large base for benchmarks.
enum class BaseKind : std::uint8_t { kSample, kReader, kLarge };

struct Options {
  CallerKind caller = CallerKind::kRemoteAnsi;
  BaseKind base = BaseKind::kSample;
  // Name the menu display file in KELMAR.CFG (otherwise the door shows its
  // built-in main menu; the files are written either way).
  bool menuFile = false;
};

// One file, its path relative to the sample's directory ('/' separated).
struct SampleFile {
  std::string path;
  std::vector<std::uint8_t> bytes;
};

std::vector<SampleFile> BuildSample(const Options& options);

// Facts of the sample that tests and scripts rely on.
inline constexpr std::string_view kSystemName = "Kelmar Sample BBS";
inline constexpr std::string_view kSysopName = "Sam Sysop";
inline constexpr std::string_view kCallerName = "Joe Caller";
inline constexpr std::uint16_t kCallerSecurity = 50;
inline constexpr std::uint16_t kCallerTimeLimit = 60;  // minutes; 2 for the short-time caller
inline constexpr std::uint16_t kRemoteBaud = 38400;
inline constexpr int kMessageCount = 300;  // messages written, one of them deleted
inline constexpr int kBoardsDefined = 10;  // records in MESSAGES.RA (board 9 has no name)
// Directories below the sample's root.
inline constexpr std::string_view kSystemDir = "RA";
inline constexpr std::string_view kMsgBaseDir = "RA/MSGBASE";
inline constexpr std::string_view kTextDir = "RA/TEXT";
inline constexpr std::string_view kSemaphoreDir = "RA/SEM";
inline constexpr std::string_view kNodeDir = "NODE1";
inline constexpr std::string_view kDoorDir = "KELMAR";
inline constexpr std::string_view kConvertDir = "CONVERT";  // a 1.20 KELMAR.CFG for kelconv

bool ParseCallerKind(std::string_view text, CallerKind& kind);
bool ParseBaseKind(std::string_view text, BaseKind& kind);

// The reader's test base (--base=reader): boards of each type and kind with
// known messages, numbered in this order. The caller (Joe Caller, alias
// JoeC, security 50) may list 45 boards (1-8, 10-46) and is the board sysop
// of board 10 only.
namespace reader_base {
inline constexpr int kListedBoards = 45;
// Boards.
inline constexpr int kLocalBoth = 1;      // #1 public, #2 private John->Ann, #3 private Ann->Joe Caller,
                                          // #4 private Joe Caller->Ann, #5 public
inline constexpr int kLocalPrivate = 2;   // #6 Ann->John Smith, #7 Ann->JoeC (the alias)
inline constexpr int kLocalPublic = 3;    // #8, #9 public, by others
inline constexpr int kLocalReadOnly = 4;  // #10
inline constexpr int kEchoBoth = 5;       // #11 public with kludges, #12 private John->Ann, #13 private Ann->Joe Caller
inline constexpr int kEchoPublic = 6;     // #14
inline constexpr int kNetMail = 7;        // (kind Private) #15 Joe Caller->Remote Sysop Kill+Crash,
                                          // #16 Remote Sysop->Ann, #17 Remote Sysop->Joe Caller Sent+File
inline constexpr int kNetBoth = 8;        // #18 private Remote Sysop->John Smith, #19 public
inline constexpr int kSysopOnly = 9;      // #20; read and write level 200: not listed
inline constexpr int kBoardSysop = 10;    // sysop level 50: #21 with kludges, #22 private John->Ann
inline constexpr int kEmpty = 11;         // no messages
inline constexpr int kChain = 12;         // #23 -> #24 -> #25 (reply links), #26 answers the missing #999
inline constexpr int kHostile = 13;       // #27 control codes, markup and escape sequences, #28 plain
inline constexpr int kLong = 14;          // #29 40 lines, #30 3 kludge lines and 30 lines,
                                          // #31 20 screen-wide lines (no blank or CR)
inline constexpr int kMessages = 31;
}  // namespace reader_base

// The large base (--base=large): 32 000 messages in 200 boards, 5 000 of
// them on board 1, every text in one block.
inline constexpr int kLargeMessages = 32000;
inline constexpr int kLargeBoard1Messages = 5000;

}  // namespace mkbbs
