/*
 * Builds the files of a sample RemoteAccess installation in memory and returns them as paths with
 * bytes; nothing is written to disk here. BuildSample at the end calls one maker per file or group
 * of files, and the options choose the message base, the kind of caller and whether a menu is
 * configured. The user table, the board tables and the caller constants feed several files, which
 * have to agree with each other. The sample and large message bases draw their content from a
 * Random passed along by reference, so a draw added, removed or moved changes the messages made
 * after it.
 */
#include "tools/mkbbs/sample_bbs.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <span>

#include "config/door_config.h"
#include "framework/records/exitinfo_record.h"
#include "msgbase/records.h"
#include "services/host/crc32.h"
#include "services/host/host_config_record.h"
#include "services/host/language.h"
#include "services/host/language_record.h"
#include "services/host/limits_record.h"
#include "services/host/page_record.h"
#include "services/host/user_index.h"

namespace mkbbs {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <class Array>
Bytes ToBytes(const Array& a) {
  return Bytes(a.begin(), a.end());
}

Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

void Append(Bytes& to, std::span<const std::uint8_t> bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

std::string Join(std::string_view dir, std::string_view name) {
  return std::string(dir) + "/" + std::string(name);
}

// A small fixed-seed generator (a 32-bit linear congruential one), so the
// sample is the same on every run and every machine.
class Random {
 public:
  std::uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very few steps (the lowest one simply
    // alternates), so the bottom eight are dropped and 24 bits are returned.
    return state_ >> 8;
  }
  // n must not be 0. Callers with a variable n see to that first, as MaybeReply does by returning
  // early when a board has no messages.
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }

 private:
  std::uint32_t state_ = 0x4B454C4Du;
};

std::string Two(int n) {
  char text[8];
  // The remainder keeps the result to two digits, so 126 gives "26" and 7 gives "07".
  std::snprintf(text, sizeof text, "%02d", n % 100);
  return text;
}

// Dates of the sample: MM-DD-YY from a day count after 1 November 2026.
std::string SampleDate(int day) {
  // February has 28 days here, which holds for 2027, the year the sample reaches. The last day
  // BaseBuilder asks for is 299, giving 08-27-27.
  static constexpr int kDays[] = {30, 31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31};  // Nov 2026 onwards
  int month = 11, year = 26, index = 0;
  // The day counts from 0. Day 61 loses 30 for November and 31 for December, which leaves 0 in
  // month 1 of the next year: 01-01-27.
  while (day >= kDays[index % 12]) {
    day -= kDays[index % 12];
    ++index;
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  return Two(month) + "-" + Two(day + 1) + "-" + Two(year);
}

// A board's address field selects between these two: 1 means the second, anything else the main
// one. They must stay in the same slots of the host configuration's address list.
constexpr kelmar::NetAddress kMainAddress{2, 280, 1, 0};
constexpr kelmar::NetAddress kSecondAddress{21, 1, 100, 0};

// ---- host configuration ----------------------------------------------------

kelmar::HostConfig SampleHostConfig() {
  kelmar::HostConfig c;
  c.versionId = 0x0250;
  for (int day = 0; day < 7; ++day) {
    // Day 0 is Sunday and day 6 Saturday.
    const bool weekend = day == 0 || day == 6;
    c.pageStart[day] = weekend ? "10:00" : "08:00";
    c.pageEnd[day] = weekend ? "20:00" : "22:00";
  }
  c.textPath = "C:\\RA\\TEXT\\";
  c.msgBasePath = "C:\\RA\\MSGBASE\\";
  c.systemPath = "C:\\RA\\";
  c.editorCommand = "";
  c.addresses[0] = kMainAddress;
  c.addresses[1] = kSecondAddress;
  c.systemName = std::string(kSystemName);
  // Body and ReaderHudsonBase spell out the same origin text for their echo messages, so a change
  // here has to be made there too.
  c.originLine = "Kelmar Sample BBS, running on Linux";
  c.sysopName = std::string(kSysopName);
  c.logFileName = "C:\\RA\\RA.LOG";
  c.directWrite = 1;
  c.snowCheck = 0;
  c.editorParam = 0;
  c.maxPages = 3;
  c.pageLength = 30;
  c.statusFore = 15;
  c.statusBack = 1;
  c.wantChatFore = 14;
  c.wantChatBack = 4;
  c.multiNode = 1;
  c.shortLogLines = 0;
  c.semaphorePath = "C:\\RA\\SEM\\";
  return c;
}

kelmar::ModemRecord SampleModem() {
  kelmar::ModemRecord m;
  m.comPort = 1;
  m.breakOnPurge = 0;
  m.errorFreeText = "/ARQ";
  return m;
}

// ---- language ----------------------------------------------------------------

std::vector<std::string> EnglishTexts() {
  // The door's own built-in texts, so the sample's language file and the
  // door's fallbacks can never disagree, and a few more the door shows.
  std::map<int, std::string> t;
  // Numbers without a built-in text are left out of the map and end up as empty strings below.
  for (std::uint16_t number = 1; number <= 999; ++number) {
    const std::string_view text = kelmar::DefaultText(number);
    if (!text.empty()) t[number] = std::string(text);
  }
  // Set after the loop, so these replace a built-in text of the same number. They also make sure
  // the map is not empty when its last key is read.
  t[651] = "Unknown";
  t[652] = "Male";
  t[653] = "Female";
  std::vector<std::string> texts(static_cast<std::size_t>(t.rbegin()->first));
  // Text number n goes to index n - 1, so 651 lands at index 650. The list is as long as the
  // highest number used.
  for (const auto& [number, text] : t) texts[static_cast<std::size_t>(number - 1)] = text;
  return texts;
}

// ---- limits and paging ---------------------------------------------------------

Bytes SampleLimits() {
  struct Level {
    std::uint16_t security, minutes, perSpeed, local;
  };
  const Level levels[] = {{10, 30, 200, 1000}, {50, 90, 1000, 5000}, {100, 120, 4000, 10000},
                          {255, 999, 30000, 30000}};
  Bytes file;
  for (const Level& l : levels) {
    kelmar::LimitsRecord r;
    r.security = l.security;
    r.timeLimit = l.minutes;
    // The allowance rises by 100 for each speed: the level with 1000 gets 1000, 1100, 1200 and so
    // on. The sum has to fit 16 bits.
    for (std::size_t i = 0; i < kelmar::kLimitsSpeedCount; ++i)
      r.downloadLimit[i] = static_cast<std::uint16_t>(l.perSpeed + 100 * i);
    // Must follow the loop, which would otherwise overwrite the local allowance with its own
    // figure.
    r.downloadLimit[static_cast<std::size_t>(kelmar::LimitsSpeed::kLocal)] = l.local;
    Append(file, kelmar::EncodeLimitsRecord(r));
  }
  return file;
}

std::string SampleTune() {
  std::string tune = "; Page tune of the sample BBS\r\n";
  // The four tones rise through a C major chord, from C to the C an octave above.
  for (std::uint16_t hz : {523, 659, 784, 1047}) tune += kelmar::FormatToneLine(hz, 15);
  tune += kelmar::FormatWaitLine(20);
  tune += kelmar::FormatToneLine(784, 15) + kelmar::FormatToneLine(1047, 30) + kelmar::FormatWaitLine(50);
  return tune;
}

// ---- users -------------------------------------------------------------------

struct SampleUser {
  std::string name, handle, location;
  std::uint16_t security;
  std::uint8_t flagsA;
};

// The sample caller must stay at index 1: the drop files take the user from there, and
// EXITINFO.BBS gives 1 as the record number. A user put before the caller would make the drop
// files describe somebody else.
const SampleUser kUsers[] = {
    {"Sam Sysop", "Sysop", "Springfield", 255, 0xFF},
    {std::string(kCallerName), "JoeC", "Shelbyville", kCallerSecurity, 0x01},
    {"Ann Other", "Annie", "Capital City", 100, 0x03},
    {"John Smith", "", "Ogdenville", 10, 0x00},
};

// Fills a whole user record from the short table entry. Most of the other values are derived from
// the index, so the users differ from each other but come out the same on each call;
// SampleExitInfo relies on that when it rebuilds the caller's record.
kelmar::UserRecord MakeUser(const SampleUser& s, int index) {
  kelmar::UserRecord u;
  u.name = s.name;
  u.handle = s.handle;
  u.location = s.location;
  u.address1 = std::to_string(100 + index) + " Main Street";
  u.address2 = s.location;
  u.address3 = "";
  u.comment = index == 0 ? "The sysop" : "";
  u.passwordCrc = kelmar::NameCrc("SECRET" + std::to_string(index));
  // The index gives the last two digits: user 0 has 555-0100, user 1 has 555-0111.
  u.dataPhone = "555-01" + Two(index * 11);
  u.homePhone = "555-02" + Two(index * 11);
  u.lastTime = "20:" + Two(10 + index);
  u.lastDate = SampleDate(40 + index);
  u.attribute = kelmar::kAttrClearScreen | kelmar::kAttrPagePause | kelmar::kAttrAnsi;
  u.attribute2 = kelmar::kAttr2HotKeys;
  u.flags = {s.flagsA, 0, 0, 0};
  u.credit = 100;
  u.msgsPosted = static_cast<std::uint16_t>(10 * index);
  u.security = s.security;
  u.lastRead = 0;
  u.noCalls = 20 + index;
  u.uploads = index;
  u.downloads = 2 * index;
  u.uploadsK = 100 * index;
  u.downloadsK = 250 * index;
  u.elapsed = 0;
  u.screenLength = 24;
  u.group = 1;
  u.firstDate = "01-15-93";
  // A single digit follows the fixed 0, so the date is well formed only for indexes up to 8.
  u.birthDate = "07-0" + std::to_string(1 + index) + "-70";
  u.subDate = "12-31-99";
  u.language = 1;
  u.dateFormat = 1;
  u.msgArea = 1;
  u.fileArea = 1;
  u.defaultProtocol = 'Z';
  u.fileGroup = 1;
  u.sex = static_cast<std::uint8_t>(index % 3);
  u.msgGroup = 1;
  return u;
}

// ---- drop files ----------------------------------------------------------------

kelmar::ExitInfoRecord SampleExitInfo(CallerKind kind) {
  kelmar::ExitInfoRecord r;
  // The local caller is told apart by speed 0 here and by COM0 and 0 BAUD in the other drop file;
  // the two must tell the same story.
  r.baudRate = kind == CallerKind::kLocal ? 0 : kRemoteBaud;
  r.totalCalls = 4711;
  r.lastCallerName = "Ann Other";
  // Starts from the same record that goes into USERS.BBS, so the caller's name, level and settings
  // agree there and here.
  r.user = MakeUser(kUsers[1], 1);
  r.user.elapsed = 5;
  // MakeUser gives each user ANSI. The avatar caller trades it for the AVATAR bit, which lives in
  // the second attribute byte, and the plain caller loses it without a replacement.
  switch (kind) {
    case CallerKind::kAvatar:
      r.user.attribute &= static_cast<std::uint8_t>(~kelmar::kAttrAnsi);
      r.user.attribute2 |= kelmar::kAttr2Avatar;
      break;
    case CallerKind::kPlain:
      r.user.attribute &= static_cast<std::uint8_t>(~kelmar::kAttrAnsi);
      break;
    default:
      break;
  }
  r.eventStatus = 0;
  r.eventStartTime = "04:00";
  // The same choice is made in SampleDorInfo; change both, or the two drop files give the caller
  // different times.
  r.timeLimit = kind == CallerKind::kShortTime ? 2 : kCallerTimeLimit;
  r.userRecordNumber = 1;  // the second record of USERS.BBS, counted from 0
  r.downloadLimit = 1000;
  r.timeOfWrite = "20:00";
  r.errorFreeConnect = kind == CallerKind::kLocal ? 0 : 1;
  r.statusLinePage = 1;
  return r;
}

kelmar::DorInfoLines SampleDorInfo(CallerKind kind) {
  kelmar::DorInfoLines d;
  const bool local = kind == CallerKind::kLocal;
  // Must match the attribute bits SampleExitInfo sets: 2 for AVATAR, 0 for plain text, 1 for ANSI.
  const char* graphics = kind == CallerKind::kAvatar ? "2" : kind == CallerKind::kPlain ? "0" : "1";
  // The lines have meaning by position only, so their order is fixed. First and last names are on
  // lines of their own and are typed in by hand here: a change to kSysopName or kCallerName needs
  // the same change in these strings.
  d.line = {std::string(kSystemName),
            "Sam",
            "Sysop",
            local ? "COM0" : "COM1",
            local ? "0 BAUD" : std::to_string(kRemoteBaud) + " BAUD,N,8,1",
            "0",
            "Joe",
            "Caller",
            kUsers[1].location,
            graphics,
            std::to_string(kCallerSecurity),
            std::to_string(kind == CallerKind::kShortTime ? 2 : kCallerTimeLimit)};
  return d;
}

// ---- message areas ---------------------------------------------------------------

struct Board {
  int number;
  // Not owned. The text must outlive the Board, which is why generated names are kept in
  // FillerNames.
  const char* name;
  std::uint8_t type;  // 0 Local, 1 NetMail, 2 EchoMail
  std::uint8_t kind;  // 0 Both, 1 Private, 2 Public, 3 ReadOnly
  std::uint16_t readLevel, writeLevel, sysopLevel;
  std::uint8_t attributes;
  std::uint8_t listFlagA;
  // An empty origin makes Body use the system's own line.
  const char* origin;
  std::uint8_t address;
  // Read by MessageBoards only; the reader and large tables leave it 0 because BaseBuilder is told
  // the board for each message.
  int messages;  // how many of the sample's messages go there
};

// The message counts add up to 300. SampleHudsonBase takes one entry of the shuffled list for each
// of its kMessageCount messages, so the total must not fall below that constant. Number 9 is left
// out, which gives the base a gap in its board numbers.
const Board kBoards[] = {
    {1, "General Chat", 0, 0, 10, 10, 100, 0, 0, "", 0, 110},
    {2, "Private Mail", 0, 1, 10, 10, 100, 0, 0, "", 0, 20},
    {3, "Public Forum", 0, 2, 10, 10, 100, 0, 0, "", 0, 30},
    {4, "Announcements", 0, 3, 10, 10, 100, 0, 0, "", 0, 10},
    {5, "FidoNet Sysops", 2, 0, 10, 10, 100, 0, 0, "", 0, 80},
    {6, "NetMail", 1, 1, 10, 10, 100, 0, 0, "", 0, 15},
    {7, "Sysop Only", 0, 0, 200, 200, 255, 0, 0, "", 0, 15},
    {8, "Alias Echo", 2, 0, 10, 10, 100, 0x20, 0, "The alias echo's own origin", 1, 15},
    {10, "Flagged Members", 0, 0, 10, 10, 100, 0, 0x01, "", 0, 5},
};

// Each board's record at its number's place in MESSAGES.RA.
void PutBoards(Bytes& file, std::span<const Board> boards) {
  // A board's place in the file is its number less one, so board 10 begins nine records in. The
  // file must already be long enough for the highest number; places no board claims keep the zeros
  // the caller filled in.
  for (const Board& b : boards) {
    kelmar::MessageAreaRecord r;
    r.name = b.name;
    r.type = b.type;
    r.kind = b.kind;
    r.attributes = b.attributes;
    r.readLevel = b.readLevel;
    r.writeLevel = b.writeLevel;
    r.sysopLevel = b.sysopLevel;
    r.listFlags = {b.listFlagA, 0, 0, 0};
    r.originLine = b.origin;
    r.addressNumber = b.address;
    const auto bytes = kelmar::EncodeMessageArea(r);
    std::copy(bytes.begin(), bytes.end(),
              file.begin() + static_cast<std::ptrdiff_t>((b.number - 1) * kelmar::kMessageAreaSize));
  }
}

Bytes SampleMessagesRa() {
  Bytes file(static_cast<std::size_t>(kBoardsDefined) * kelmar::kMessageAreaSize, 0);
  PutBoards(file, kBoards);
  return file;
}

// ---- the Hudson base ----------------------------------------------------------------

struct HudsonFiles {
  // Record i of idx, hdr and toIdx describes the same message, so all three must grow together.
  // The header points into txt by first block and block count, and info holds the totals.
  Bytes info, idx, hdr, toIdx, txt;
};

// The callers draw with Below(10), and Paragraph draws from the words below with Below(20); both
// numbers have to follow the length of these tables.
const char* const kTopics[] = {"Hello from Linux", "Modem settings", "Door games", "Weekend meeting",
                               "Zmodem speeds",    "ANSI art",       "New files",  "Echo rules",
                               "Sysop wanted",     "Old hardware"};
const char* const kWords[] = {"the", "door", "runs", "fine", "on", "my", "new", "system", "and", "callers",
                              "like", "it", "modem", "line", "message", "base", "today", "with", "a", "BBS"};

std::string Paragraph(Random& random, int lines, int width) {
  std::string text;
  for (int l = 0; l < lines; ++l) {
    std::string line;
    // Words are added until the line has reached the width, so it can run past it. The longest
    // words have seven letters, so width 60 gives lines of 60 to 67 characters. The width must be
    // at least 1, since the first character is changed afterwards.
    while (static_cast<int>(line.size()) < width) {
      if (!line.empty()) line += ' ';
      line += kWords[random.Below(20)];
    }
    if (l == 0) line[0] = static_cast<char>(line[0] - 'a' + 'A');
    text += line + "\r";
  }
  return text;
}

// The initials a quote puts before each quoted line ("Joe Caller" -> "JC").
std::string Initials(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (name[i] != ' ' && (i == 0 || name[i - 1] == ' ')) out += name[i];
  return out;
}

// zone:net/node, the form of origin lines.
std::string Address3d(const kelmar::NetAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
}

// The serial number is a fixed base plus the message number, so it is unique within the base:
// message 1 gives 6b650001.
std::string Msgid(const kelmar::NetAddress& from, int number) {
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08x", 0x6B650000u + static_cast<unsigned>(number));
  return "\x01MSGID: " + Address3d(from) + " " + serial + "\r";
}

// Board of each message: every board gets its share, interleaved the way
// messages arrive over a month.
std::vector<int> MessageBoards(Random& random) {
  std::vector<int> boardOf;
  for (const Board& b : kBoards)
    for (int i = 0; i < b.messages; ++i) boardOf.push_back(b.number);
  // Shuffles from the back, swapping each place with one at or before it. The entries only change
  // places, so each board keeps exactly the number of messages its table row asks for.
  for (std::size_t i = boardOf.size(); i > 1; --i) std::swap(boardOf[i - 1], boardOf[random.Below(static_cast<std::uint32_t>(i))]);
  return boardOf;
}

const std::vector<std::string>& SamplePeople() {
  // The order is relied on: Below(4) picks one of the first four as a writer or receiver, and
  // index 4 is taken as the receiver for everybody. A new person needs those numbers changed.
  static const std::vector<std::string> people = {"Sam Sysop", std::string(kCallerName), "Ann Other", "John Smith",
                                                  "All"};
  return people;
}

// The header fields every sample message has, before its board's own.
kelmar::MsgHdrRecord PlainHeader(int i, const Board& board, Random& random) {
  const std::vector<std::string>& people = SamplePeople();
  kelmar::MsgHdrRecord h;
  h.number = static_cast<std::uint16_t>(i + 1);
  h.board = static_cast<std::uint8_t>(board.number);
  // Ten messages to a day, with the hour climbing from 08 to 19 within it, so date and time rise
  // with the message number. Index 25 gives 11-03-26 at 14:55.
  h.postDate = SampleDate(i / 10);
  h.postTime = Two(8 + (i % 10) * 13 / 10) + ":" + Two((i * 7) % 60);
  h.fromName = people[random.Below(4)];
  h.toName = people[4];
  h.subject = kTopics[random.Below(10)];
  h.attributes = 0;
  const kelmar::NetAddress& ours = board.address == 1 ? kSecondAddress : kMainAddress;
  h.origZone = static_cast<std::uint8_t>(ours.zone);
  h.origNet = ours.net;
  h.origNode = ours.node;
  return h;
}

// Reply chains: a third of the messages with an earlier one on the board
// answer it (linked both ways, with a quote); the quote's text.
std::string MaybeReply(kelmar::MsgHdrRecord& h, std::vector<kelmar::MsgHdrRecord>& headers,
                       const std::vector<int>& earlier, Random& random) {
  // The empty test comes first because Below must not be given 0. A board's first message
  // therefore also makes no draw here.
  if (earlier.empty() || random.Below(3) != 0) return "";
  // This refers into the headers vector and is written through below, so nothing may be added to
  // the vector meanwhile. The caller adds the new header only after this function has returned.
  kelmar::MsgHdrRecord& original =
      headers[static_cast<std::size_t>(earlier[random.Below(static_cast<std::uint32_t>(earlier.size()))])];
  h.prevReply = original.number;
  // Only the first answer is linked forward. A later answer to the same message points back to it
  // but leaves its forward link alone.
  if (original.nextReply == 0) original.nextReply = h.number;
  h.toName = original.fromName;
  // An answer to an answer keeps the subject as it is instead of gathering a second "Re: ". The
  // cut to 72 applies after the prefix is added.
  h.subject = original.subject.rfind("Re: ", 0) == 0 ? original.subject : ("Re: " + original.subject).substr(0, 72);
  // The quote line already ends in a carriage return, so the extra one leaves a blank line before
  // the body.
  return " " + Initials(original.fromName) + "> " + Paragraph(random, 1, 60) + "\r";
}

// The board's kind and type on the header, and their kludges before `text`.
std::string WithBoardKludges(kelmar::MsgHdrRecord& h, const Board& board, int i, std::string text, Random& random) {
  const kelmar::NetAddress& ours = board.address == 1 ? kSecondAddress : kMainAddress;
  const int number = i + 1;
  if (board.kind == 1) h.attributes |= kelmar::msg_attr::kPrivate;
  if (board.type == 2) {
    h.attributes |= kelmar::msg_attr::kEchoMail;
    // The control lines go in front of whatever text came in, so a reply's quote stays directly
    // above the body.
    text = Msgid(ours, number) + "\x01PID: mkbbs 1.0\r" + text;
  }
  if (board.type == 1) {
    // NetMail to a node of the sample's net.
    h.attributes |= kelmar::msg_attr::kNetMail | kelmar::msg_attr::kPrivate;
    h.netAttributes = kelmar::net_attr::kCrash;
    h.destZone = 2;
    h.destNet = 280;
    // Spreads the mail over nodes 2 to 6: index 7 goes to node 4. The INTL line below names the
    // same node, destination first and origin second.
    h.destNode = static_cast<std::uint16_t>(2 + i % 5);
    h.toName = "Remote Sysop";
    text = "\x01INTL 2:280/" + std::to_string(h.destNode) + " 2:280/1\r" + Msgid(ours, number) + text;
  }
  // Private mail on a local board needs a real receiver, so this replaces both the general one and
  // the one a reply has just set.
  if (board.kind == 1 && board.type == 0) h.toName = SamplePeople()[random.Below(4)];
  return text;
}

// The body after the kludges: paragraphs, now and then a long message, the
// signature, and in EchoMail the tear, origin, SEEN-BY and PATH lines.
std::string Body(const kelmar::MsgHdrRecord& h, const Board& board, int i, Random& random) {
  const kelmar::NetAddress& ours = board.address == 1 ? kSecondAddress : kMainAddress;
  std::string text = Paragraph(random, 2 + static_cast<int>(random.Below(6)), 40 + static_cast<int>(random.Below(30)));
  // True for indexes 3, 28, 53 and so on, one message in 25.
  if (i % 25 == 3) {
    // A long message: many blocks, and a line too long for the screen.
    text += std::string(120, '=') + "\r";
    text += Paragraph(random, 40, 70);
  }
  text += "\r" + h.fromName + "\r";
  if (board.type == 2) {
    const std::string origin = board.origin[0] != '\0' ? board.origin : "Kelmar Sample BBS, running on Linux";
    // The tear line comes before the origin, and SEEN-BY and PATH close the message. With the main
    // address the origin shows 2:280/1, while the two routing lines leave out the zone and show
    // 280/1.
    text += "\r--- mkbbs 1.0\r * Origin: " + origin + " (" + Address3d(ours) + ")\r";
    const std::string netNode = std::to_string(ours.net) + "/" + std::to_string(ours.node);
    text += "SEEN-BY: " + netNode + "\r\x01PATH: " + netNode + "\r";
  }
  return text;
}

// The five files from the headers (texts already in files.txt); the
// message at `deleted` is marked deleted in the index.
void WriteRecords(HudsonFiles& files, const std::vector<kelmar::MsgHdrRecord>& headers, std::size_t deleted) {
  kelmar::MsgInfoRecord info;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const kelmar::MsgHdrRecord& h = headers[i];
    const bool live = i != deleted;
    Append(files.hdr, kelmar::EncodeMsgHdr(h));
    kelmar::MsgIdxRecord idx;
    // A deleted message keeps its record in each file, with -1 for its number here, so that the
    // records after it stay in step with the headers.
    idx.number = live ? static_cast<std::int16_t>(h.number) : -1;
    idx.board = h.board;
    Append(files.idx, kelmar::EncodeMsgIdx(idx));
    kelmar::MsgToIdxRecord to;
    to.toName = live ? h.toName : "* Deleted *";
    Append(files.toIdx, kelmar::EncodeMsgToIdx(to));
    if (live) {
      ++info.activeCount;
      // Board numbers start at 1 and the counters at 0, so board 0 would fall outside the array.
      ++info.boardCount[h.board - 1];
    }
  }
  info.lowNumber = 1;
  // Counts the deleted message too, because numbers are given out by position and are not closed
  // up.
  info.highNumber = static_cast<std::int16_t>(headers.size());
  files.info = ToBytes(kelmar::EncodeMsgInfo(info));
}

HudsonFiles SampleHudsonBase() {
  HudsonFiles files;
  Random random;
  const std::vector<int> boardOf = MessageBoards(random);
  std::vector<kelmar::MsgHdrRecord> headers;
  std::map<int, std::vector<int>> perBoard;  // board -> indexes of its messages so far
  std::uint16_t block = 0;
  // Each pass adds exactly one header, so i is also that header's index; perBoard stores it and
  // MaybeReply uses it to find the message to answer.
  for (int i = 0; i < kMessageCount; ++i) {
    const Board& board = *std::find_if(std::begin(kBoards), std::end(kBoards),
                                       [&](const Board& b) { return b.number == boardOf[static_cast<std::size_t>(i)]; });
    kelmar::MsgHdrRecord h = PlainHeader(i, board, random);
    std::vector<int>& earlier = perBoard[board.number];
    // MaybeReply runs first, as an argument, and sets the receiver and subject in h.
    // WithBoardKludges then works on the same h and may replace the receiver for a board of
    // private mail or NetMail.
    std::string text = WithBoardKludges(h, board, i, MaybeReply(h, headers, earlier, random), random);
    text += Body(h, board, i, random);

    h.firstBlock = block;
    // The text is cut into blocks of fixed capacity, and the last one takes what remains. The
    // counter runs on through the whole base, so each message begins where the one before it
    // ended.
    for (std::size_t at = 0; at < text.size(); at += kelmar::kTextBlockChars) {
      Append(files.txt, kelmar::EncodeTextBlock(std::string_view(text).substr(at, kelmar::kTextBlockChars)));
      ++block;
    }
    h.blockCount = static_cast<std::uint16_t>(block - h.firstBlock);
    earlier.push_back(i);
    headers.push_back(h);
  }

  // One private message on board 2 for the sample caller, and one deleted message.
  for (kelmar::MsgHdrRecord& h : headers) {
    if (h.board == 2) {
      h.toName = std::string(kCallerName);
      h.fromName = "Ann Other";
      h.subject = "A private word";
      break;
    }
  }
  // An index, not a number: this is message 43. The deletion shows twice, as a bit in the header
  // here and as -1 in the index.
  const std::size_t deleted = 42;
  headers[deleted].attributes |= 0x01;  // deleted (bit 0)
  WriteRecords(files, headers, deleted);
  return files;
}

// ---- the reader's test base and the large base ------------------------------------

struct BaseBuilder {
  // Kept in step: texts[i] belongs to headers[i], and message number n is at index n - 1.
  std::vector<kelmar::MsgHdrRecord> headers;
  std::vector<std::string> texts;

  // Adds a message; returns its number (messages are numbered in order).
  std::uint16_t Add(int board, std::string from, std::string to, std::string subject, std::string text,
                    std::uint8_t attributes = 0, std::uint8_t netAttributes = 0) {
    kelmar::MsgHdrRecord h;
    h.number = static_cast<std::uint16_t>(headers.size() + 1);
    h.board = static_cast<std::uint8_t>(board);
    const int i = static_cast<int>(headers.size());
    // Wraps after 300 messages, so in the large base the dates start over and do not rise with the
    // message number.
    h.postDate = SampleDate(i % 300);
    h.postTime = Two(8 + i % 12) + ":" + Two((i * 7) % 60);
    h.fromName = std::move(from);
    h.toName = std::move(to);
    h.subject = std::move(subject);
    h.attributes = attributes;
    h.netAttributes = netAttributes;
    h.origZone = static_cast<std::uint8_t>(kMainAddress.zone);
    h.origNet = kMainAddress.net;
    h.origNode = kMainAddress.node;
    // Every NetMail message goes to 2:280/7, the address that ReaderHudsonBase also writes into
    // its INTL lines; the two have to match.
    if (attributes & kelmar::msg_attr::kNetMail) {
      h.destZone = 2;
      h.destNet = 280;
      h.destNode = 7;
    }
    headers.push_back(h);
    texts.push_back(std::move(text));
    return h.number;
  }
  void Link(std::uint16_t original, std::uint16_t reply) {
    // Takes message numbers, not indexes, and both messages must have been added already. Unlike
    // MaybeReply it overwrites a link that is there.
    headers[original - 1u].nextReply = reply;
    headers[reply - 1u].prevReply = original;
  }

  HudsonFiles Encode() {
    HudsonFiles files;
    kelmar::MsgInfoRecord info;
    // Counted in 32 bits, but the header keeps the first block in 16, so the whole base must stay
    // within 65536 blocks.
    std::uint32_t block = 0;
    for (std::size_t i = 0; i < headers.size(); ++i) {
      kelmar::MsgHdrRecord& h = headers[i];
      const std::string& text = texts[i];
      // The block fields stay unset until now, so headers can still be changed freely between Add
      // and Encode. An empty text takes no block and gets a count of 0.
      h.firstBlock = static_cast<std::uint16_t>(block);
      for (std::size_t at = 0; at < text.size(); at += kelmar::kTextBlockChars) {
        Append(files.txt, kelmar::EncodeTextBlock(std::string_view(text).substr(at, kelmar::kTextBlockChars)));
        ++block;
      }
      h.blockCount = static_cast<std::uint16_t>(block - h.firstBlock);
      Append(files.hdr, kelmar::EncodeMsgHdr(h));
      kelmar::MsgIdxRecord idx;
      idx.number = static_cast<std::int16_t>(h.number);
      idx.board = h.board;
      Append(files.idx, kelmar::EncodeMsgIdx(idx));
      kelmar::MsgToIdxRecord to;
      to.toName = h.toName;
      Append(files.toIdx, kelmar::EncodeMsgToIdx(to));
      ++info.activeCount;
      ++info.boardCount[h.board - 1];
    }
    // An empty base reports 0 for both the lowest and the highest number.
    info.lowNumber = headers.empty() ? 0 : 1;
    info.highNumber = static_cast<std::int16_t>(headers.size());
    files.info = ToBytes(kelmar::EncodeMsgInfo(info));
    return files;
  }
};

Bytes MessagesRaOf(const std::vector<Board>& boards) {
  // The file is sized by the highest board number and not by how many boards there are, since each
  // record sits at its number's place.
  int last = 0;
  for (const Board& b : boards) last = std::max(last, b.number);
  Bytes file(static_cast<std::size_t>(last) * kelmar::kMessageAreaSize, 0);
  PutBoards(file, boards);
  return file;
}

// Names of the reader base's filler boards, kept alive for the Board records.
const std::vector<std::string>& FillerNames(int first, int last) {
  // The returned references must stay good because Board keeps pointers into these strings. A
  // std::map does not move its entries when others are added, and a list is filled once and not
  // changed again.
  static std::map<std::pair<int, int>, std::vector<std::string>> names;
  auto& list = names[{first, last}];
  if (list.empty())
    for (int n = first; n <= last; ++n) list.push_back("Board " + std::to_string(n));
  return list;
}

std::vector<Board> ReaderBoards() {
  // The numbers must agree with the reader_base constants that ReaderHudsonBase posts to. Board 11
  // gets no messages, and board 10 has a sysop level of 50 where its neighbours have 100.
  std::vector<Board> boards = {
      {1, "Local Both", 0, 0, 10, 10, 100, 0, 0, "", 0, 0},
      {2, "Local Private", 0, 1, 10, 10, 100, 0, 0, "", 0, 0},
      {3, "Local Public", 0, 2, 10, 10, 100, 0, 0, "", 0, 0},
      {4, "Local ReadOnly", 0, 3, 10, 10, 100, 0, 0, "", 0, 0},
      {5, "Echo Both", 2, 0, 10, 10, 100, 0, 0, "", 0, 0},
      {6, "Echo Public", 2, 2, 10, 10, 100, 0, 0, "", 0, 0},
      {7, "NetMail", 1, 1, 10, 10, 100, 0, 0, "", 0, 0},
      {8, "Net Both", 1, 0, 10, 10, 100, 0, 0, "", 0, 0},
      {9, "Sysop Only", 0, 0, 200, 200, 255, 0, 0, "", 0, 0},
      {10, "Board Sysop", 0, 0, 10, 10, 50, 0, 0, "", 0, 0},
      {11, "Empty Board", 0, 0, 10, 10, 100, 0, 0, "", 0, 0},
      {12, "Reply Chain", 0, 0, 10, 10, 100, 0, 0, "", 0, 0},
      {13, "Hostile Texts", 0, 0, 10, 10, 100, 0, 0, "", 0, 0},
      {14, "Long Texts", 0, 0, 10, 10, 100, 0, 0, "", 0, 0},
  };
  const auto& names = FillerNames(15, 46);
  // Filler boards 15 to 46, so the name for board n is at index n - 15.
  for (int n = 15; n <= 46; ++n)
    boards.push_back({n, names[static_cast<std::size_t>(n - 15)].c_str(), 0, 0, 10, 10, 100, 0, 0, "", 0, 0});
  return boards;
}

std::string Lines(const std::string& prefix, int count) {
  std::string text;
  // Two keeps two digits only, so the numbering is unique for counts below 100.
  for (int i = 1; i <= count; ++i) text += prefix + " " + Two(i) + "\r";
  return text;
}

HudsonFiles ReaderHudsonBase() {
  namespace rb = reader_base;
  using namespace kelmar::msg_attr;
  namespace na = kelmar::net_attr;
  const std::string caller(kCallerName);
  const std::string echoTail =
      "\r--- mkbbs 1.0\r * Origin: Kelmar Sample BBS, running on Linux (2:280/1)\rSEEN-BY: 280/1\r\x01PATH: 280/1\r";
  const std::string echoHead = "\x01MSGID: 2:280/1 6b650001\r\x01PID: mkbbs 1.0\r";
  // Messages are numbered in the order of the calls below, 1 to 31, so one inserted in the middle
  // shifts the numbers of those that follow.
  BaseBuilder b;
  b.Add(rb::kLocalBoth, "Ann Other", "All", "Welcome", "Welcome to the local board.\r");
  b.Add(rb::kLocalBoth, "John Smith", "Ann Other", "Private chat", "Only for Ann.\r", kPrivate);
  b.Add(rb::kLocalBoth, "Ann Other", caller, "For you", "A private word for Joe.\r", kPrivate);
  b.Add(rb::kLocalBoth, caller, "Ann Other", "From me", "Joe writes to Ann.\r", kPrivate);
  b.Add(rb::kLocalBoth, "Sam Sysop", "All", "Last one", "The last message of the board.\r");
  // These two carry no private flag; only the kind of the board makes them private.
  b.Add(rb::kLocalPrivate, "Ann Other", "John Smith", "Not yours", "For John only.\r");
  // Addressed to the handle the sample caller has in kUsers, not to the name, so the two must be
  // kept alike.
  b.Add(rb::kLocalPrivate, "Ann Other", "JoeC", "To the alias", "Joe under his alias.\r");
  b.Add(rb::kLocalPublic, "Ann Other", "All", "Public one", "Everyone may read this.\r");
  b.Add(rb::kLocalPublic, "John Smith", "Sam Sysop", "Public two", "A public answer.\r");
  b.Add(rb::kLocalReadOnly, "Sam Sysop", "All", "Rules", "Read the rules.\r");
  b.Add(rb::kEchoBoth, "Ann Other", "All", "Echo hello", echoHead + " > A quoted line\rHello echo.\r" + echoTail, kEchoMail);
  b.Add(rb::kEchoBoth, "John Smith", "Ann Other", "Echo private", echoHead + "Private in an echo.\r" + echoTail,
        kEchoMail | kPrivate);
  b.Add(rb::kEchoBoth, "Ann Other", caller, "Echo for Joe", echoHead + "Private for Joe.\r" + echoTail,
        kEchoMail | kPrivate);
  b.Add(rb::kEchoPublic, "Remote Reader", "All", "Echo public", echoHead + "Public echo text.\r" + echoTail,
        kEchoMail);
  const std::string intl = "\x01INTL 2:280/7 2:280/1\r\x01MSGID: 2:280/1 6b650002\r";
  b.Add(rb::kNetMail, caller, "Remote Sysop", "Crash mail", intl + "Joe sends netmail.\r", kNetMail | kPrivate,
        na::kKill | na::kCrash);
  b.Add(rb::kNetMail, "Remote Sysop", "Ann Other", "For Ann", intl + "Netmail for Ann.\r", kNetMail | kPrivate);
  b.Add(rb::kNetMail, "Remote Sysop", caller, "NODELIST.ZIP", intl + "A file for Joe.\r", kNetMail | kPrivate,
        na::kSent | na::kFile);
  b.Add(rb::kNetBoth, "Remote Sysop", "John Smith", "Net private", intl + "For John.\r", kNetMail | kPrivate);
  b.Add(rb::kNetBoth, "Remote Sysop", "All", "Net public", intl + "Netmail for all.\r", kNetMail);
  b.Add(rb::kSysopOnly, "Sam Sysop", "All", "Sysops only", "Not for callers.\r");
  b.Add(rb::kBoardSysop, "Ann Other", "All", "With kludges",
        "\x01MSGID: 2:280/1 6b650003\r\x01PID: mkbbs 1.0\rVisible text.\r");
  b.Add(rb::kBoardSysop, "John Smith", "Ann Other", "Board private", "Shown to the board sysop.\r", kPrivate);
  const std::uint16_t q = b.Add(rb::kChain, "Ann Other", "All", "Question", "First in the chain.\r");
  const std::uint16_t r1 = b.Add(rb::kChain, "John Smith", "Ann Other", "Re: Question", " AO> First\r\rSecond.\r");
  const std::uint16_t r2 = b.Add(rb::kChain, "Ann Other", "John Smith", "Re: Question", "Third in the chain.\r");
  // Joins three messages into one chain; the middle one ends up with a link in each direction.
  b.Link(q, r1);
  b.Link(r1, r2);
  b.Add(rb::kChain, "John Smith", "All", "Orphan", "Answers a message that is gone.\r");
  // Changes the message just added, so it must stay directly behind that call. No message has
  // number 999, since the base ends at 31.
  b.headers.back().prevReply = 999;
  // Puts markup and control codes into the names and the subject as well as the text. The literal
  // is split after \x06 because the A that follows would otherwise be read as part of the hex
  // escape.
  b.Add(rb::kHostile, "`f12:Evil\x0BX", "All\x01", "Hang \x0BX up `x1:`y1:",
        "Hangup \x0BX here.\rWait \x01 here.\rMarkup `x1:`y1:`f12:here.\rRepeat \x19X\xC8 here.\r"
        "Clear \x1B[2J\x1B[1;1H here.\rAvatar \x16\x08\x01\x01\x0C here.\r"
        "Colour \x1B[1;31mred\x1B[0m here.\rMacro \x06" "A and \x0B[4F here.\rEnd of hostile.\r");
  b.Add(rb::kHostile, "Ann Other", "All", "Plain after", "A plain message after it.\r");
  b.Add(rb::kLong, "Ann Other", "All", "Forty lines", Lines("Line", 40));
  b.Add(rb::kLong, "Ann Other", "All", "Hidden kludges",
        "\x01MSGID: 2:280/1 6b650004\r\x01PID: mkbbs 1.0\r\x01TZUTC: 0100\r" + Lines("Text", 30));
  std::string wide;
  // 80 columns without a blank or a CR: the line splitter cuts it into screen-wide lines.
  for (int i = 1; i <= 20; ++i) wide += "Wide" + Two(i) + std::string(74, '=');
  wide += "\r";
  b.Add(rb::kLong, "Ann Other", "All", "Wide lines", wide);
  return b.Encode();
}

std::vector<Board> LargeBoards() {
  const auto& names = FillerNames(1, kelmar::kBoardCount);
  std::vector<Board> boards;
  for (int n = 1; n <= kelmar::kBoardCount; ++n)
    boards.push_back({n, names[static_cast<std::size_t>(n - 1)].c_str(), 0, 0, 10, 10, 100, 0, 0, "", 0, 0});
  return boards;
}

HudsonFiles LargeHudsonBase() {
  BaseBuilder b;
  b.headers.reserve(kLargeMessages);
  b.texts.reserve(kLargeMessages);
  Random random;
  // In each group of 32 the first five messages go to board 1. For the other 27 the sum runs on
  // without a gap from one group to the next (index 31 gives 31, index 37 gives 32), and the
  // remainder then leads it round boards 2 to kBoardCount in turn.
  for (int i = 0; i < kLargeMessages; ++i) {
    // Five of every 32 messages go to board 1, the rest round the others.
    const int board = i % 32 < 5 ? 1 : 2 + (i / 32 * 27 + i % 32) % (kelmar::kBoardCount - 1);
    b.Add(board, "Ann Other", "All", kTopics[random.Below(10)], Paragraph(random, 3, 60));
  }
  return b.Encode();
}

// ---- the door's files --------------------------------------------------------------

kelmar::DoorConfig SampleDoorConfig(bool menuFile) {
  kelmar::DoorConfig c;
  c.noteName = "KMNOTE";
  // The name without extension of the two menu files that BuildSample writes. Those files are
  // there in either case; only this field switches them on.
  c.menuFile = menuFile ? "KMMENU" : "";
  c.titleLine = "Welcome to the Kelmar sample BBS";
  c.clearAfterNote = "yes";
  c.noteDateFormat = 5;
  c.sysopMsgArea = 2;
  // Must be the name under which BuildSample stores the taglines.
  c.taglineFile = "TAGLINES.TXT";
  c.useEms = 0;
  c.logNoteText = 1;
  c.noteColour = 11;
  for (int day = 0; day < 7; ++day) {
    const bool weekend = day == 0 || day == 6;
    c.printFrom[day] = weekend ? 0 : 9;
    c.printUntil[day] = weekend ? 0 : 21;  // weekends: all day
  }
  c.reserved = kelmar::kDoorConfigReservedInitial;
  return c;
}

kelmar::DoorConfig120 SampleOldDoorConfig() {
  const kelmar::DoorConfig now = SampleDoorConfig(false);
  kelmar::DoorConfig120 c;
  c.noteName = now.noteName;
  // A counted string: the length 7, then the seven letters of OLDMENU.
  c.dropped = {7, 'O', 'L', 'D', 'M', 'E', 'N', 'U', 0};
  // The title, clear answer, EMS switch and colour differ from the current settings, so a
  // converted file can be told from the sample's own; the remaining values are shared.
  c.titleLine = "Welcome to the Kelmar sample BBS (1.20 settings)";
  c.clearAfterNote = "no";
  c.noteDateFormat = now.noteDateFormat;
  c.sysopMsgArea = now.sysopMsgArea;
  c.taglineFile = now.taglineFile;
  c.useEms = 1;
  c.logNoteText = now.logNoteText;
  c.noteColour = 14;
  c.printFrom = now.printFrom;
  c.printUntil = now.printUntil;
  return c;
}

std::string MenuText(bool ansi) {
  // Code page 437 box characters; ECMA-48 SGR colours in the .ANS form.
  const std::string cyan = ansi ? "\x1b[0;1;36m" : "";
  const std::string yellow = ansi ? "\x1b[0;1;33m" : "";
  const std::string grey = ansi ? "\x1b[0;37m" : "";
  std::string t;
  if (ansi) t += "\x1b[2J\x1b[H";
  t += cyan + "\xC9" + std::string(40, '\xCD') + "\xBB\r\n";
  // The title is padded to exactly 40 characters, the width of the bars above and below; a new
  // title must keep that length or the right edge shifts.
  t += "\xBA" + yellow + "      Kelmar Sample BBS - Main Menu     " + cyan + "\xBA\r\n";
  t += "\xC8" + std::string(40, '\xCD') + "\xBC\r\n" + grey + "\r\n";
  const char* items[] = {"[R] Read the note",  "[W] Write a note",   "[D] Download the note",
                         "[M] Messages",       "[P] Page the sysop", "[S] Setup",
                         "[H] Help",           "[Q] Quit to the BBS"};
  // The first three characters, the key in its brackets, get the highlight colour, so each item
  // has to begin with a key of that form.
  for (const char* item : items) t += "  " + yellow + std::string(item, 3) + grey + std::string(item + 3) + "\r\n";
  return t;
}

std::string Taglines() {
  return "A BBS a day keeps the boredom away.\r\n"
         "Reality is for people who can't handle BBSes.\r\n"
         "My other computer is a Hudson message base.\r\n"
         "ATH0 -- the last words of many a caller.\r\n"
         "Zmodem: because Xmodem was too slow.\r\n";
}

}  // namespace

bool ParseCallerKind(std::string_view text, CallerKind& kind) {
  // Names must match exactly, including case. On an unknown name the caller's kind is left
  // untouched and the result is false.
  static const std::pair<std::string_view, CallerKind> kNames[] = {
      {"remote-ansi", CallerKind::kRemoteAnsi}, {"local", CallerKind::kLocal}, {"avatar", CallerKind::kAvatar},
      {"plain", CallerKind::kPlain}, {"short-time", CallerKind::kShortTime}};
  for (const auto& [name, value] : kNames) {
    if (text == name) {
      kind = value;
      return true;
    }
  }
  return false;
}

bool ParseBaseKind(std::string_view text, BaseKind& kind) {
  static constexpr std::pair<std::string_view, BaseKind> kNames[] = {
      {"sample", BaseKind::kSample}, {"reader", BaseKind::kReader}, {"large", BaseKind::kLarge}};
  for (const auto& [name, value] : kNames) {
    if (text == name) {
      kind = value;
      return true;
    }
  }
  return false;
}

std::vector<SampleFile> BuildSample(const Options& options) {
  std::vector<SampleFile> out;
  auto add = [&](std::string path, Bytes bytes) { out.push_back({std::move(path), std::move(bytes)}); };

  add(Join(kSystemDir, "CONFIG.RA"), ToBytes(kelmar::EncodeHostConfig(SampleHostConfig())));
  add(Join(kSystemDir, "MODEM.RA"), ToBytes(kelmar::EncodeModemRecord(SampleModem())));

  kelmar::LanguageRecord english;
  english.name = "English";
  english.ralPath = "C:\\RA\\ENGLISH.RAL";
  english.textPath = "C:\\RA\\TEXT\\";
  add(Join(kSystemDir, "LANGUAGE.RA"), ToBytes(kelmar::EncodeLanguageRecord(english)));
  const std::vector<std::string> texts = EnglishTexts();
  add(Join(kSystemDir, "ENGLISH.RAL"), *kelmar::BuildRal(texts));

  add(Join(kSystemDir, "LIMITS.RA"), SampleLimits());
  add(Join(kSystemDir, "PAGE.RA"), TextBytes(SampleTune()));
  add(Join(kSystemDir, "PAGESTAT.RA"), TextBytes(kelmar::FormatPageStatus(kelmar::kPageStatusHours)));
  // Chosen by the same option as the message base further down. The two choices must go together,
  // or messages would be filed on boards that this file does not define.
  add(Join(kSystemDir, "MESSAGES.RA"), options.base == BaseKind::kReader  ? MessagesRaOf(ReaderBoards())
                                       : options.base == BaseKind::kLarge ? MessagesRaOf(LargeBoards())
                                                                          : SampleMessagesRa());

  kelmar::UserOnRecord online;
  online.name = std::string(kCallerName);
  online.line = 1;
  add(Join(kSystemDir, "USERON.BBS"), ToBytes(kelmar::EncodeUserOn(online)));

  Bytes users, index;
  // User and index entry are added in the same pass, so record n of one file belongs to record n
  // of the other. The checksums come from the finished record's name and handle.
  for (std::size_t i = 0; i < std::size(kUsers); ++i) {
    const kelmar::UserRecord u = MakeUser(kUsers[i], static_cast<int>(i));
    Append(users, kelmar::EncodeUserRecord(u));
    kelmar::UserIndexRecord entry;
    entry.nameCrc = kelmar::NameCrc(u.name);
    entry.aliasCrc = kelmar::NameCrc(u.handle);
    Append(index, kelmar::EncodeUserIndex(entry));
  }
  add(Join(kMsgBaseDir, "USERS.BBS"), users);
  add(Join(kMsgBaseDir, "USERSIDX.BBS"), index);

  HudsonFiles base = options.base == BaseKind::kReader  ? ReaderHudsonBase()
                     : options.base == BaseKind::kLarge ? LargeHudsonBase()
                                                        : SampleHudsonBase();
  add(Join(kMsgBaseDir, "MSGINFO.BBS"), base.info);
  add(Join(kMsgBaseDir, "MSGIDX.BBS"), base.idx);
  add(Join(kMsgBaseDir, "MSGHDR.BBS"), base.hdr);
  add(Join(kMsgBaseDir, "MSGTOIDX.BBS"), base.toIdx);
  add(Join(kMsgBaseDir, "MSGTXT.BBS"), base.txt);

  add(Join(kTextDir, "KMMENU.ANS"), TextBytes(MenuText(true)));
  add(Join(kTextDir, "KMMENU.ASC"), TextBytes(MenuText(false)));

  // Both drop files are made for the same kind of caller, so whichever one is read describes the
  // same session.
  add(Join(kNodeDir, "EXITINFO.BBS"), ToBytes(kelmar::EncodeExitInfo(SampleExitInfo(options.caller))));
  add(Join(kNodeDir, "DORINFO1.DEF"), TextBytes(kelmar::FormatDorInfo(SampleDorInfo(options.caller))));

  add(Join(kDoorDir, "KELMAR.CFG"), ToBytes(kelmar::EncodeDoorConfig(SampleDoorConfig(options.menuFile))));
  add(Join(kDoorDir, "TAGLINES.TXT"), TextBytes(Taglines()));
  // Has the same file name as the current settings but the older record layout, which is why it
  // goes into a directory of its own.
  add(Join(kConvertDir, "KELMAR.CFG"), ToBytes(kelmar::EncodeDoorConfig120(SampleOldDoorConfig())));
  return out;
}

}  // namespace mkbbs
