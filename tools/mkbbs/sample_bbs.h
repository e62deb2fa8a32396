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

struct Options {
  CallerKind caller = CallerKind::kRemoteAnsi;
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

}  // namespace mkbbs
