// The caller's drop files: EXITINFO.BBS (2363 bytes) with the 1016-byte user
// record inside it at offset 241, the lines of a DORINFO?.DEF file, and the
// records of the host's who-is-online file USERON.BBS.
//
// Each record keeps the raw image it was decoded from; encoding writes the
// decoded fields over a copy of that image, so the bytes the host reserves for
// itself come back exactly as they were read.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelmar {

inline constexpr std::size_t kUserRecordSize = 1016;
inline constexpr std::size_t kExitInfoSize = 2363;
inline constexpr std::size_t kExitInfoUserOffset = 241;
inline constexpr std::size_t kUserOnRecordSize = 214;

// Bits of UserRecord::attribute.
inline constexpr std::uint8_t kAttrDeleted = 0x01;
inline constexpr std::uint8_t kAttrClearScreen = 0x02;
inline constexpr std::uint8_t kAttrPagePause = 0x04;
inline constexpr std::uint8_t kAttrAnsi = 0x08;
inline constexpr std::uint8_t kAttrNoKill = 0x10;
inline constexpr std::uint8_t kAttrTransferPriority = 0x20;
inline constexpr std::uint8_t kAttrFullScreenEditor = 0x40;
inline constexpr std::uint8_t kAttrQuiet = 0x80;
// Bits of UserRecord::attribute2.
inline constexpr std::uint8_t kAttr2HotKeys = 0x01;
inline constexpr std::uint8_t kAttr2Avatar = 0x02;
inline constexpr std::uint8_t kAttr2FullScreenViewer = 0x04;
inline constexpr std::uint8_t kAttr2Hidden = 0x08;
inline constexpr std::uint8_t kAttr2PagePriority = 0x10;
inline constexpr std::uint8_t kAttr2NoEchoScan = 0x20;
inline constexpr std::uint8_t kAttr2Guest = 0x40;
inline constexpr std::uint8_t kAttr2PostBill = 0x80;

// One user of USERS.BBS; also the caller's copy inside EXITINFO.BBS.
// Strings hold at most the number of characters in the comment; longer
// values are cut when encoded.
struct UserRecord {
  std::string name;           // 35
  std::string location;       // 25
  std::string address1;       // 50
  std::string address2;       // 50
  std::string address3;       // 50
  std::string handle;         // 35
  std::string comment;        // 80
  std::uint32_t passwordCrc = 0;
  std::string dataPhone;      // 15
  std::string homePhone;      // 15
  std::string lastTime;       // 5, HH:MM
  std::string lastDate;       // 8, MM-DD-YY
  std::uint8_t attribute = 0;   // kAttr* bits
  std::uint8_t attribute2 = 0;  // kAttr2* bits
  std::array<std::uint8_t, 4> flags{};  // flag sets A, B, C, D
  std::int32_t credit = 0;
  std::int32_t pending = 0;
  std::uint16_t msgsPosted = 0;
  std::uint16_t security = 0;
  std::int32_t lastRead = 0;  // highest message read
  std::int32_t noCalls = 0;
  std::int32_t uploads = 0;
  std::int32_t downloads = 0;
  std::int32_t uploadsK = 0;
  std::int32_t downloadsK = 0;
  std::int32_t todayK = 0;
  std::int16_t elapsed = 0;  // minutes used today
  std::uint16_t screenLength = 0;
  std::uint8_t lastPwdChange = 0;
  std::uint16_t group = 0;
  std::string firstDate;  // 8
  std::string birthDate;  // 8
  std::string subDate;    // 8
  std::uint8_t language = 0;    // 1-based
  std::uint8_t dateFormat = 0;  // 1 to 4
  std::string forwardTo;  // 35
  std::uint16_t msgArea = 0;   // last message area
  std::uint16_t fileArea = 0;  // last file area
  std::uint8_t defaultProtocol = 0;  // a character
  std::uint16_t fileGroup = 0;
  std::uint8_t lastDobCheck = 0;
  std::uint8_t sex = 0;  // 1 male, 2 female
  std::uint16_t msgGroup = 0;

  std::array<std::uint8_t, kUserRecordSize> raw{};
};

// EXITINFO.BBS: the call and the caller.
struct ExitInfoRecord {
  std::uint16_t baudRate = 0;  // 0: local caller
  std::int32_t totalCalls = 0;
  std::string lastCallerName;  // 35
  UserRecord user;
  std::uint8_t eventStatus = 0;  // 1: an event is due
  std::string eventStartTime;    // 5, HH:MM
  std::uint8_t eventErrorLevel = 0;
  std::uint8_t netMailEntered = 0;
  std::uint8_t echoMailEntered = 0;
  std::uint16_t timeLimit = 0;  // minutes left in this call
  std::int16_t userRecordNumber = 0;
  std::uint16_t pageCount = 0;
  std::uint16_t downloadLimit = 0;  // kilobytes
  std::string timeOfWrite;  // 5, HH:MM: stamped at every write-back
  std::uint8_t wantsChat = 0;
  std::array<std::uint8_t, 200> extension{};  // the caller's extension record
  std::uint8_t errorFreeConnect = 0;
  std::uint8_t sysopNext = 0;
  std::uint8_t emsiSession = 0;  // IEMSI data exchanged at log-on
  std::string iemsiProtocols;     // 40
  std::string iemsiCapabilities;  // 40
  std::string iemsiRequests;      // 40
  std::string iemsiSoftware;      // 40
  std::uint8_t statusLinePage = 0;  // 1 to 10; 0 counts as 10

  std::array<std::uint8_t, kExitInfoSize> raw{};
};

// Bytes past the end of `bytes` decode as zeros.
UserRecord DecodeUserRecord(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kUserRecordSize> EncodeUserRecord(const UserRecord& user);
ExitInfoRecord DecodeExitInfo(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kExitInfoSize> EncodeExitInfo(const ExitInfoRecord& record);

// The first 12 lines of a DORINFO?.DEF file, each cut to its maximum (80
// characters; 50 for lines 3 and 8). Missing lines are empty.
struct DorInfoLines {
  std::array<std::string, 12> line;  // line[0] is line 1
};
// Splits at CR LF (a lone LF or CR also ends a line).
DorInfoLines ParseDorInfo(std::string_view text);
// The lines joined with CR LF, each ended by CR LF.
std::string FormatDorInfo(const DorInfoLines& lines);

// What the lines say, decoded as the door takes them. Whether a value is
// used depends on which host files were read (the start-up decides that).
struct DorInfoValues {
  std::string systemName;  // line 1, at most 30
  std::string sysopName;   // lines 2 and 3, trimmed, at most 35
  std::uint8_t comNumber = 0;  // fourth character of line 4 minus '0'
  std::uint16_t baudRate = 0;  // digits of line 5 before the first blank
  bool wantsChat = false;      // line 6 exactly "1"
  std::string callerName;  // lines 7 and 8, trimmed, at most 35
  std::string location;    // line 9, at most 25
  bool ansi = false;       // line 10 begins with '1' or '3'
  bool avatar = false;     // line 10 begins with '2' or '3'
  std::uint16_t security = 0;   // line 11
  std::uint16_t timeLimit = 0;  // line 12
  // Line 4 names a port ("COM", or "COM" and a digit, any letter case) and
  // line 5 begins with the speed's digits: a file that does not is damaged.
  bool portAndSpeedRead = false;
};
DorInfoValues DecodeDorInfo(const DorInfoLines& lines);

// Joins first and last name with a blank and trims blanks at both ends, cut
// to `maxLength` characters.
std::string JoinDorInfoName(std::string_view first, std::string_view last, std::size_t maxLength);
// A decimal number with blanks trimmed; 0 when it is not a number (digits
// only). A number above 65535 gives 65535.
std::uint16_t DorInfoNumber(std::string_view text);

// One record of USERON.BBS.
struct UserOnRecord {
  std::string name;  // 35
  std::uint8_t line = 0;  // node number
  std::array<std::uint8_t, kUserOnRecordSize> raw{};
};
UserOnRecord DecodeUserOn(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kUserOnRecordSize> EncodeUserOn(const UserOnRecord& record);
// The line of the last whole record in a USERON.BBS image whose name equals
// `name` exactly (letter case counts); nothing when none does.
std::optional<std::uint8_t> FindUserOnLine(std::span<const std::uint8_t> file, std::string_view name);

}  // namespace kelmar
