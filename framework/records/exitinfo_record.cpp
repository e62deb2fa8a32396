/*
 * Translates binary drop file records between fixed byte offsets and structs, and splits a text
 * drop file into lines that count by position. A binary decoder keeps the complete image in raw
 * beside the named fields, and its encoder starts from raw and writes the named fields over it, so
 * bytes without a field survive a round trip. The offsets in a decoder and its encoder must
 * therefore change together. The user record is a slice of the exit info with its own pair of
 * functions. Text takes two steps: ParseDorInfo finds the lines, then DecodeDorInfo turns them
 * into values.
 */
#include "framework/records/exitinfo_record.h"

#include <algorithm>

#include "config/bytes.h"

namespace kelmar {
namespace {

// The array's type sets the length, so resizing the field also changes how many bytes are copied
// here and in WriteBlock.
template <std::size_t N>
void ReadBlock(const RecordReader& in, std::size_t offset, std::array<std::uint8_t, N>& out) {
  for (std::size_t i = 0; i < N; ++i) out[i] = in.U8(offset + i);
}

template <std::size_t N>
void WriteBlock(RecordWriter& out, std::size_t offset, const std::array<std::uint8_t, N>& in) {
  for (std::size_t i = 0; i < N; ++i) out.U8(offset + i, in[i]);
}

// Strips spaces only, not tabs. The result is a view into the argument's characters and must not
// outlive them.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

UserRecord DecodeUserRecord(std::span<const std::uint8_t> bytes) {
  RecordReader in(bytes);
  UserRecord u;
  // Ranges without a field, such as bytes 487 to 886 between group and firstDate, are kept only
  // here. A PString takes its maximum length plus one byte: name fills 0 to 35, so location starts
  // at 36.
  u.raw = Image<kUserRecordSize>(bytes);
  u.name = in.PString(0, 35);
  u.location = in.PString(36, 25);
  u.address1 = in.PString(113, 50);
  u.address2 = in.PString(164, 50);
  u.address3 = in.PString(215, 50);
  u.handle = in.PString(266, 35);
  u.comment = in.PString(302, 80);
  u.passwordCrc = in.U32(383);
  u.dataPhone = in.PString(387, 15);
  u.homePhone = in.PString(403, 15);
  u.lastTime = in.PString(419, 5);
  u.lastDate = in.PString(425, 8);
  u.attribute = in.U8(434);
  u.attribute2 = in.U8(435);
  for (std::size_t i = 0; i < 4; ++i) u.flags[i] = in.U8(436 + i);
  u.credit = in.S32(440);
  u.pending = in.S32(444);
  u.msgsPosted = in.U16(448);
  u.security = in.U16(450);
  u.lastRead = in.S32(452);
  u.noCalls = in.S32(456);
  u.uploads = in.S32(460);
  u.downloads = in.S32(464);
  u.uploadsK = in.S32(468);
  u.downloadsK = in.S32(472);
  u.todayK = in.S32(476);
  u.elapsed = in.S16(480);
  u.screenLength = in.U16(482);
  u.lastPwdChange = in.U8(484);
  u.group = in.U16(485);
  u.firstDate = in.PString(887, 8);
  u.birthDate = in.PString(896, 8);
  u.subDate = in.PString(905, 8);
  u.language = in.U8(915);
  u.dateFormat = in.U8(916);
  u.forwardTo = in.PString(917, 35);
  u.msgArea = in.U16(953);
  u.fileArea = in.U16(955);
  u.defaultProtocol = in.U8(957);
  u.fileGroup = in.U16(958);
  u.lastDobCheck = in.U8(960);
  u.sex = in.U8(961);
  u.msgGroup = in.U16(966);
  return u;
}

std::array<std::uint8_t, kUserRecordSize> EncodeUserRecord(const UserRecord& u) {
  // The copy has to come first, since the writes below replace just their own bytes. Where raw and
  // a named field disagree, the named field wins.
  std::array<std::uint8_t, kUserRecordSize> bytes = u.raw;
  RecordWriter out(bytes);
  out.PString(0, 35, u.name);
  out.PString(36, 25, u.location);
  out.PString(113, 50, u.address1);
  out.PString(164, 50, u.address2);
  out.PString(215, 50, u.address3);
  out.PString(266, 35, u.handle);
  out.PString(302, 80, u.comment);
  out.U32(383, u.passwordCrc);
  out.PString(387, 15, u.dataPhone);
  out.PString(403, 15, u.homePhone);
  out.PString(419, 5, u.lastTime);
  out.PString(425, 8, u.lastDate);
  out.U8(434, u.attribute);
  out.U8(435, u.attribute2);
  for (std::size_t i = 0; i < 4; ++i) out.U8(436 + i, u.flags[i]);
  out.S32(440, u.credit);
  out.S32(444, u.pending);
  out.U16(448, u.msgsPosted);
  out.U16(450, u.security);
  out.S32(452, u.lastRead);
  out.S32(456, u.noCalls);
  out.S32(460, u.uploads);
  out.S32(464, u.downloads);
  out.S32(468, u.uploadsK);
  out.S32(472, u.downloadsK);
  out.S32(476, u.todayK);
  out.S16(480, u.elapsed);
  out.U16(482, u.screenLength);
  out.U8(484, u.lastPwdChange);
  out.U16(485, u.group);
  out.PString(887, 8, u.firstDate);
  out.PString(896, 8, u.birthDate);
  out.PString(905, 8, u.subDate);
  out.U8(915, u.language);
  out.U8(916, u.dateFormat);
  out.PString(917, 35, u.forwardTo);
  out.U16(953, u.msgArea);
  out.U16(955, u.fileArea);
  out.U8(957, u.defaultProtocol);
  out.U16(958, u.fileGroup);
  out.U8(960, u.lastDobCheck);
  out.U8(961, u.sex);
  out.U16(966, u.msgGroup);
  return bytes;
}

ExitInfoRecord DecodeExitInfo(std::span<const std::uint8_t> bytes) {
  RecordReader in(bytes);
  ExitInfoRecord r;
  r.raw = Image<kExitInfoSize>(bytes);
  r.baudRate = in.U16(0);
  r.totalCalls = in.S32(2);
  r.lastCallerName = in.PString(6, 35);
  // The slice is cut from r.raw, which has the full record size, so raw must be filled before this
  // line.
  r.user = DecodeUserRecord(std::span<const std::uint8_t>(r.raw).subspan(kExitInfoUserOffset, kUserRecordSize));
  r.eventStatus = in.U8(1257);
  r.eventStartTime = in.PString(1258, 5);
  r.eventErrorLevel = in.U8(1264);
  r.netMailEntered = in.U8(1276);
  r.echoMailEntered = in.U8(1277);
  r.timeLimit = in.U16(1293);
  r.userRecordNumber = in.S16(1299);
  r.pageCount = in.U16(1303);
  r.downloadLimit = in.U16(1305);
  r.timeOfWrite = in.PString(1307, 5);
  r.wantsChat = in.U8(1317);
  ReadBlock(in, 1771, r.extension);
  r.errorFreeConnect = in.U8(1971);
  r.sysopNext = in.U8(1972);
  r.emsiSession = in.U8(1973);
  r.iemsiProtocols = in.PString(2015, 40);
  r.iemsiCapabilities = in.PString(2056, 40);
  r.iemsiRequests = in.PString(2097, 40);
  r.iemsiSoftware = in.PString(2138, 40);
  r.statusLinePage = in.U8(2263);
  return r;
}

std::array<std::uint8_t, kExitInfoSize> EncodeExitInfo(const ExitInfoRecord& r) {
  std::array<std::uint8_t, kExitInfoSize> bytes = r.raw;
  RecordWriter out(bytes);
  out.U16(0, r.baudRate);
  out.S32(2, r.totalCalls);
  out.PString(6, 35, r.lastCallerName);
  // The user part is rebuilt from r.user and its own raw, then laid over the copy of r.raw. A
  // change made directly to the user bytes in r.raw is therefore lost; change r.user instead.
  const auto user = EncodeUserRecord(r.user);
  std::copy(user.begin(), user.end(), bytes.begin() + kExitInfoUserOffset);
  out.U8(1257, r.eventStatus);
  out.PString(1258, 5, r.eventStartTime);
  out.U8(1264, r.eventErrorLevel);
  out.U8(1276, r.netMailEntered);
  out.U8(1277, r.echoMailEntered);
  out.U16(1293, r.timeLimit);
  out.S16(1299, r.userRecordNumber);
  out.U16(1303, r.pageCount);
  out.U16(1305, r.downloadLimit);
  out.PString(1307, 5, r.timeOfWrite);
  out.U8(1317, r.wantsChat);
  WriteBlock(out, 1771, r.extension);
  out.U8(1971, r.errorFreeConnect);
  out.U8(1972, r.sysopNext);
  out.U8(1973, r.emsiSession);
  out.PString(2015, 40, r.iemsiProtocols);
  out.PString(2056, 40, r.iemsiCapabilities);
  out.PString(2097, 40, r.iemsiRequests);
  out.PString(2138, 40, r.iemsiSoftware);
  out.U8(2263, r.statusLinePage);
  return bytes;
}

// An empty line still uses up its slot, because the meaning of a line is its position. Slots the
// text does not reach stay empty, and text beyond the last slot is ignored.
DorInfoLines ParseDorInfo(std::string_view text) {
  DorInfoLines lines;
  std::size_t pos = 0;
  for (std::size_t n = 0; n < lines.line.size() && pos < text.size(); ++n) {
    // A DOS text file ends at the first Ctrl-Z.
    if (text[pos] == '\x1a') break;
    // Text before a Ctrl-Z in mid-line still counts as a line; pos then rests on the Ctrl-Z and
    // the next pass stops there.
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\x1a') ++end;
    // Slots 2 and 7 are the second halves of the sysop's and the caller's names, as DecodeDorInfo
    // joins them.
    const std::size_t maxLength = (n == 2 || n == 7) ? 50 : 80;
    lines.line[n] = Cut(text.substr(pos, end - pos), maxLength);
    pos = end;
    // CR, LF and CR LF each end one line. The order matters: LF CR would end two, so "A\n\rB"
    // gives "A", an empty line and "B".
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

// Empty slots are written too, so the lines after them keep their positions when the text is
// parsed again.
std::string FormatDorInfo(const DorInfoLines& lines) {
  std::string out;
  for (const std::string& line : lines.line) {
    out += line;
    out += "\r\n";
  }
  return out;
}

// Trimming after the join removes the joining blank when one half is empty: "ANNA" and "" give
// "ANNA", and two empty halves give "".
std::string JoinDorInfoName(std::string_view first, std::string_view last, std::size_t maxLength) {
  std::string joined(first);
  joined += ' ';
  joined += last;
  return Cut(TrimBlanks(joined), maxLength);
}

// Blanks around the number are allowed, but one other character makes the whole result 0: " 60 "
// gives 60, "60 min" gives 0.
std::uint16_t DorInfoNumber(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return 0;
  // 32 bits leave room for the step before the limit applies: at most 65535 * 10 + 9 = 655359.
  // "70000" ends as 65535.
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    // Saturate rather than wrap: a wrapped speed of 65536 would read as a
    // local caller, a wrapped time limit as almost nothing.
    value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(c - '0'), 0xFFFF);
  }
  return static_cast<std::uint16_t>(value);
}

DorInfoValues DecodeDorInfo(const DorInfoLines& lines) {
  const auto& l = lines.line;
  DorInfoValues v;
  v.systemName = Cut(l[0], 30);
  v.sysopName = JoinDorInfoName(l[1], l[2], 35);
  // "COMn": the fourth character is the port digit; a shorter line is COM 0 (local).
  if (l[3].size() >= 4) v.comNumber = static_cast<std::uint8_t>(l[3][3] - '0');
  // Only the part before the first blank is the speed: "19200 BAUD,N,8,1" gives 19200. Without a
  // blank, baudRate keeps its initial value.
  const std::size_t blank = l[4].find(' ');
  if (blank != std::string::npos) v.baudRate = DorInfoNumber(std::string_view(l[4]).substr(0, blank));
  v.wantsChat = l[5] == "1";
  v.callerName = JoinDorInfoName(l[6], l[7], 35);
  v.location = Cut(l[8], 25);
  // The first character alone decides: 1 is ANSI, 2 AVATAR, 3 both, anything else or an empty line
  // neither.
  const char graphics = l[9].empty() ? '0' : l[9][0];
  v.ansi = graphics == '1' || graphics == '3';
  v.avatar = graphics == '2' || graphics == '3';
  v.security = DorInfoNumber(l[10]);
  v.timeLimit = DorInfoNumber(l[11]);
  const std::string_view port = l[3];
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  const bool portRead = port.size() >= 3 && upper(port[0]) == 'C' && upper(port[1]) == 'O' &&
                        upper(port[2]) == 'M' && (port.size() == 3 || (port[3] >= '0' && port[3] <= '9'));
  // DorInfoNumber gives 0 for a real zero and for unreadable text alike, so the digit is tested
  // here: "COM0" with "0 BAUD" counts as read, an empty speed line does not.
  const bool speedRead = !l[4].empty() && l[4][0] >= '0' && l[4][0] <= '9';
  v.portAndSpeedRead = portRead && speedRead;
  return v;
}

UserOnRecord DecodeUserOn(std::span<const std::uint8_t> bytes) {
  RecordReader in(bytes);
  UserOnRecord r;
  r.raw = Image<kUserOnRecordSize>(bytes);
  r.name = in.PString(0, 35);
  r.line = in.U8(72);
  return r;
}

std::array<std::uint8_t, kUserOnRecordSize> EncodeUserOn(const UserOnRecord& r) {
  std::array<std::uint8_t, kUserOnRecordSize> bytes = r.raw;
  RecordWriter out(bytes);
  out.PString(0, 35, r.name);
  out.U8(72, r.line);
  return bytes;
}

// The scan runs to the end, so the last record with the name wins. Names must match exactly,
// including case, and an incomplete record at the end of the file is skipped. No match, or an
// empty file, gives an empty optional.
std::optional<std::uint8_t> FindUserOnLine(std::span<const std::uint8_t> file, std::string_view name) {
  std::optional<std::uint8_t> line;
  for (std::size_t at = 0; at + kUserOnRecordSize <= file.size(); at += kUserOnRecordSize) {
    const UserOnRecord record = DecodeUserOn(file.subspan(at, kUserOnRecordSize));
    if (record.name == name) line = record.line;
  }
  return line;
}

}  // namespace kelmar
