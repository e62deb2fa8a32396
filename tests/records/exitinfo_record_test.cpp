/*
 * Checks four codecs against images and texts laid out by hand: the 2363-byte drop file, the user
 * record inside it, the DorInfo text file and the list of users on line. The drop-file and
 * user-record tests mostly start from SampleDropFile, decode it, look at fields, then encode again
 * and compare bytes. Reserved bytes hold a non-zero pattern, so a round trip passes only if the
 * decoded record also carries bytes that no named field shows. DorInfo text goes through
 * ParseDorInfo and then DecodeDorInfo, and the user-on tests search concatenated records by name.
 */
#include "framework/records/exitinfo_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/records/fixture.h"

namespace kelmar::test {
namespace {

using test::Diff;
using test::Fixture;
using test::Vec;

// A drop file of a remote ANSI caller, written at the drop-file offsets of
// the layout table over patterned reserved bytes.
Fixture SampleDropFile() {
  // The pattern has to go down first: the setters below overwrite only their own bytes, so gaps
  // between fields and the tail behind each short string stay patterned.
  Fixture f = Fixture::Patterned(kExitInfoSize);
  f.U16(0, 19200).U32(2, 123456).Str(6, "Last Caller");
  // A string takes a length byte and then its characters. The name puts 10 at 241 and its text at
  // 242 to 251; the field runs on to 276, just before the location's length byte at 277.
  f.Str(241, "Joe Caller").Str(277, "Springfield");
  f.Str(354, "1 Main St").Str(405, "Apt 2").Str(456, "Zip 12345");
  f.Str(507, "JoeC").Str(543, "A comment").U32(624, 0xDEADBEEF);
  f.Str(628, "555-0100").Str(644, "555-0199").Str(660, "21:30").Str(666, "12-20-26");
  f.U8(675, kAttrAnsi | kAttrClearScreen).U8(676, kAttr2HotKeys);
  f.U8(677, 0x81).U8(678, 0x42).U8(679, 0x24).U8(680, 0x18);
  // Credit is signed: -250 becomes 0xFFFFFF06 and is stored low byte first, as 06 FF FF FF at 681
  // to 684.
  f.U32(681, static_cast<std::uint32_t>(-250)).U32(685, 75);
  f.U16(689, 42).U16(691, 100).U32(693, 345).U32(697, 77);
  f.U32(701, 3).U32(705, 9).U32(709, 120).U32(713, 900).U32(717, 64);
  // -5 is stored as 0xFFFB, so a decoder that took elapsed as unsigned would give 65531.
  f.U16(721, static_cast<std::uint16_t>(-5)).U16(723, 24).U8(725, 7).U16(726, 3);
  f.Str(1128, "01-01-90").Str(1137, "02-29-64").Str(1146, "06-30-27");
  f.U8(1156, 2).U8(1157, 4).Str(1158, "Fwd Name").U16(1194, 12).U16(1196, 5);
  f.U8(1198, 'Z').U16(1199, 6).U8(1201, 8).U8(1202, 2).U16(1207, 9);
  f.U8(1257, 1).Str(1258, "03:00").U8(1264, 99);
  f.U8(1276, 1).U8(1277, 0).U16(1293, 45).U16(1299, 17).U16(1303, 2).U16(1305, 1024);
  f.Str(1307, "21:31").U8(1317, 1).U8(1971, 1).U8(1972, 0).U8(1973, 1);
  f.Str(2015, "ZAP,ZMO").Str(2056, "ANS,AVT").Str(2097, "NEWS,MAIL").Str(2138, "Term 1.0");
  f.U8(2263, 3);
  return f;
}

TEST(ExitInfoRecord, DecodesEveryFieldAtItsOffset) {
  const ExitInfoRecord r = DecodeExitInfo(SampleDropFile().span());
  EXPECT_EQ(r.baudRate, 19200);
  EXPECT_EQ(r.totalCalls, 123456);
  EXPECT_EQ(r.lastCallerName, "Last Caller");
  const UserRecord& u = r.user;
  EXPECT_EQ(u.name, "Joe Caller");
  EXPECT_EQ(u.location, "Springfield");
  EXPECT_EQ(u.address1, "1 Main St");
  EXPECT_EQ(u.address2, "Apt 2");
  EXPECT_EQ(u.address3, "Zip 12345");
  EXPECT_EQ(u.handle, "JoeC");
  EXPECT_EQ(u.comment, "A comment");
  EXPECT_EQ(u.passwordCrc, 0xDEADBEEFu);
  EXPECT_EQ(u.dataPhone, "555-0100");
  EXPECT_EQ(u.homePhone, "555-0199");
  EXPECT_EQ(u.lastTime, "21:30");
  EXPECT_EQ(u.lastDate, "12-20-26");
  EXPECT_EQ(u.attribute, kAttrAnsi | kAttrClearScreen);
  EXPECT_EQ(u.attribute2, kAttr2HotKeys);
  EXPECT_EQ(u.flags, (std::array<std::uint8_t, 4>{0x81, 0x42, 0x24, 0x18}));
  EXPECT_EQ(u.credit, -250);
  EXPECT_EQ(u.pending, 75);
  EXPECT_EQ(u.msgsPosted, 42);
  EXPECT_EQ(u.security, 100);
  EXPECT_EQ(u.lastRead, 345);
  EXPECT_EQ(u.noCalls, 77);
  EXPECT_EQ(u.uploads, 3);
  EXPECT_EQ(u.downloads, 9);
  EXPECT_EQ(u.uploadsK, 120);
  EXPECT_EQ(u.downloadsK, 900);
  EXPECT_EQ(u.todayK, 64);
  EXPECT_EQ(u.elapsed, -5);
  EXPECT_EQ(u.screenLength, 24);
  EXPECT_EQ(u.lastPwdChange, 7);
  EXPECT_EQ(u.group, 3);
  EXPECT_EQ(u.firstDate, "01-01-90");
  EXPECT_EQ(u.birthDate, "02-29-64");
  EXPECT_EQ(u.subDate, "06-30-27");
  EXPECT_EQ(u.language, 2);
  EXPECT_EQ(u.dateFormat, 4);
  EXPECT_EQ(u.forwardTo, "Fwd Name");
  EXPECT_EQ(u.msgArea, 12);
  EXPECT_EQ(u.fileArea, 5);
  EXPECT_EQ(u.defaultProtocol, 'Z');
  EXPECT_EQ(u.fileGroup, 6);
  EXPECT_EQ(u.lastDobCheck, 8);
  EXPECT_EQ(u.sex, 2);
  EXPECT_EQ(u.msgGroup, 9);
  EXPECT_EQ(r.eventStatus, 1);
  EXPECT_EQ(r.eventStartTime, "03:00");
  EXPECT_EQ(r.eventErrorLevel, 99);
  // Neighbouring flags hold different values, 1 at 1276 and 0 at 1277, so reading one from the
  // other's offset fails.
  EXPECT_EQ(r.netMailEntered, 1);
  EXPECT_EQ(r.echoMailEntered, 0);
  EXPECT_EQ(r.timeLimit, 45);
  EXPECT_EQ(r.userRecordNumber, 17);
  EXPECT_EQ(r.pageCount, 2);
  EXPECT_EQ(r.downloadLimit, 1024);
  EXPECT_EQ(r.timeOfWrite, "21:31");
  EXPECT_EQ(r.wantsChat, 1);
  EXPECT_EQ(r.errorFreeConnect, 1);
  EXPECT_EQ(r.sysopNext, 0);
  EXPECT_EQ(r.emsiSession, 1);
  EXPECT_EQ(r.iemsiProtocols, "ZAP,ZMO");
  EXPECT_EQ(r.iemsiCapabilities, "ANS,AVT");
  EXPECT_EQ(r.iemsiRequests, "NEWS,MAIL");
  EXPECT_EQ(r.iemsiSoftware, "Term 1.0");
  EXPECT_EQ(r.statusLinePage, 3);
  // The extension block is taken whole.
  for (std::size_t i = 0; i < 200; ++i) ASSERT_EQ(r.extension[i], SampleDropFile().bytes[1771 + i]) << i;
}

// Covers what the field checks cannot see, such as the patterned bytes 252 to 276 behind the
// ten-character name. An encoder that cleared the unused end of a string would fail here.
TEST(ExitInfoRecord, UnchangedRecordWritesBackByteForByte) {
  const Fixture f = SampleDropFile();
  EXPECT_EQ(Vec(EncodeExitInfo(DecodeExitInfo(f.span()))), f.bytes);
}

TEST(ExitInfoRecord, WriteBackChangesOnlyTheChangedFields) {
  const Fixture f = SampleDropFile();
  ExitInfoRecord r = DecodeExitInfo(f.span());
  // The two bytes of each new number differ, so a swapped byte order shows: 0x0102 must put 0x02
  // at 1293 and 0x01 at 1294.
  r.timeLimit = 0x0102;           // 1293..1294
  r.user.security = 0x0304;       // 691..692
  r.user.elapsed = 0x0506;        // 721..722
  r.timeOfWrite = "22:45";        // 1308..1312 (same length)
  // One character shorter than "Springfield", so the length byte drops from 11 to 10 and the old
  // "d" at 288 must stay. That offset is not in the expected list, so padding the field would
  // fail.
  r.user.location = "Shelbyvill"; // 277 length byte, characters 278..287
  // Flipping all bits guarantees a different value. Index 10 of the extension lies at 1771 + 10 =
  // 1781.
  r.extension[10] ^= 0xFF;        // 1781
  const auto out = EncodeExitInfo(r);
  std::vector<std::size_t> expected = {691, 692, 721, 722, 1293, 1294};
  for (std::size_t i = 277; i <= 287; ++i) expected.push_back(i);
  for (std::size_t i = 1308; i <= 1312; ++i) expected.push_back(i);
  expected.push_back(1781);
  // The offsets were collected out of order, with 1293 ahead of 277, and binary_search needs them
  // ascending.
  std::sort(expected.begin(), expected.end());
  // Only bytes whose value really differs are reported: find which of the
  // candidate bytes the fixture happened to hold already.
  std::vector<std::size_t> differing;
  for (std::size_t i : Diff(f.bytes, Vec(out))) differing.push_back(i);
  // This check goes one way only: a changed byte must be expected, but an expected byte may be
  // equal, like the "S" at 278 that both towns share. The direct checks below prove that the new
  // values were written.
  for (std::size_t i : differing) EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), i)) << i;
  EXPECT_EQ(out[1293], 0x02);
  EXPECT_EQ(out[1294], 0x01);
  EXPECT_EQ(out[691], 0x04);
  EXPECT_EQ(out[722], 0x05);
  EXPECT_EQ(out[277], 10);
  EXPECT_EQ(DecodeExitInfo(out).timeOfWrite, "22:45");
}

TEST(ExitInfoRecord, ShortFileReadsAsZeroPaddedAndWritesFullLength) {
  Fixture f = SampleDropFile();
  f.bytes.resize(1000);  // ends inside the user record's reserved block
  const ExitInfoRecord r = DecodeExitInfo(f.span());
  EXPECT_EQ(r.user.name, "Joe Caller");
  EXPECT_EQ(r.user.security, 100);
  // The first date starts at 1128, past the cut, so its length byte reads as zero. Security at 691
  // lies before the cut and keeps its value.
  EXPECT_EQ(r.user.firstDate, "");
  EXPECT_EQ(r.timeLimit, 0);
  EXPECT_EQ(r.statusLinePage, 0);
  const auto out = EncodeExitInfo(r);
  ASSERT_EQ(out.size(), 2363u);
  // The bytes that were present come back unchanged, reserved ones included; only the part from
  // 1000 on is filled with zeros.
  EXPECT_TRUE(std::equal(f.bytes.begin(), f.bytes.end(), out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + 1000, out.end(), [](std::uint8_t b) { return b == 0; }));

  // An empty file is a record of zeros.
  EXPECT_EQ(Vec(EncodeExitInfo(DecodeExitInfo({}))), std::vector<std::uint8_t>(kExitInfoSize, 0));
}

TEST(ExitInfoRecord, StringsAreCutToTheirField) {
  // A length byte above the field's maximum reads only the field's characters.
  Fixture f = Fixture::Patterned(kExitInfoSize);
  f.U8(241, 200);
  const ExitInfoRecord read = DecodeExitInfo(f.span());
  EXPECT_EQ(read.user.name.size(), 35u);
  // The end position 277 is exclusive, so the expected text is the 35 patterned bytes 242 to 276,
  // and the location's length byte is not part of it.
  EXPECT_EQ(read.user.name, std::string(f.bytes.begin() + 242, f.bytes.begin() + 277));

  // A longer value is written cut, and the next field is untouched.
  ExitInfoRecord r = DecodeExitInfo(SampleDropFile().span());
  r.user.name = std::string(60, 'N');
  r.user.location = std::string(30, 'L');
  r.iemsiSoftware = std::string(41, 'S');
  const auto out = EncodeExitInfo(r);
  // The stored length is that of the cut text, 35 and not 60; otherwise a reader would run on into
  // the location.
  EXPECT_EQ(out[241], 35);
  EXPECT_EQ(out[277], 25);
  // A full location uses 278 to 302, which makes 303 the first byte that must not change.
  EXPECT_EQ(out[303], SampleDropFile().bytes[303]);  // reserved block after location
  EXPECT_EQ(out[2138], 40);
  // The same edge for the software name: 40 characters fill 2139 to 2178, and the 41st would land
  // on 2179.
  EXPECT_EQ(out[2179], SampleDropFile().bytes[2179]);
  const ExitInfoRecord back = DecodeExitInfo(out);
  EXPECT_EQ(back.user.name, std::string(35, 'N'));
  EXPECT_EQ(back.user.location, std::string(25, 'L'));
}

TEST(UserRecord, StandsAloneAtItsOwnOffsets) {
  // The same record in USERS.BBS: the drop file's bytes 241 to 1256.
  const Fixture drop = SampleDropFile();
  // The record's own offsets are the drop file's less 241, so security moves from 691 to 450. The
  // 1016 bytes end before the event status at 1257.
  const std::vector<std::uint8_t> record(drop.bytes.begin() + 241, drop.bytes.begin() + 241 + 1016);
  const UserRecord u = DecodeUserRecord(record);
  EXPECT_EQ(u.name, "Joe Caller");
  EXPECT_EQ(u.passwordCrc, 0xDEADBEEFu);
  EXPECT_EQ(u.security, 100);
  EXPECT_EQ(u.firstDate, "01-01-90");
  EXPECT_EQ(u.msgGroup, 9);
  EXPECT_EQ(Vec(EncodeUserRecord(u)), record);
}

std::string DorInfoText(const std::string& line4, const std::string& line5, const std::string& line10) {
  return "The BBS\r\nSys\r\nOp\r\n" + line4 + "\r\n" + line5 + "\r\n0\r\nFIRST\r\nLAST\r\nTown\r\n" + line10 +
         "\r\n 50 \r\n30\r\n";
}

TEST(DorInfo, MapsTheLinesAsTheHostWritesThem) {
  struct Case {
    std::string line4, line5, line10;
    std::uint8_t com;
    std::uint16_t baud;
    bool ansi, avatar;
    // The default lets a row leave this out; only the row whose port and speed are both unreadable
    // sets it to false.
    bool read = true;  // the port and the speed read
  };
  const Case cases[] = {
      {"COM2", "2400 BAUD,N,8,1", "1", 2, 2400, true, false},
      {"COM1", "0 BAUD", "3", 1, 0, true, true},
      {"COM0", "38400", "2", 0, 0, false, true},  // no blank: local
      {"COM", "BAUD 2400", "0", 0, 0, false, false, false},
      {"COM4", "115200 BAUD", "", 4, 65535, false, false},
      {"com3", "9600 BAUD", "1", 3, 9600, true, false},
  };
  for (const Case& c : cases) {
    // The speed text is different in every row, so it is enough to tell which case failed.
    SCOPED_TRACE(c.line5);
    const DorInfoValues v = DecodeDorInfo(ParseDorInfo(DorInfoText(c.line4, c.line5, c.line10)));
    EXPECT_EQ(v.comNumber, c.com);
    EXPECT_EQ(v.baudRate, c.baud);
    EXPECT_EQ(v.portAndSpeedRead, c.read);
    EXPECT_EQ(v.ansi, c.ansi);
    EXPECT_EQ(v.avatar, c.avatar);
    EXPECT_EQ(v.systemName, "The BBS");
    EXPECT_EQ(v.sysopName, "Sys Op");
    EXPECT_EQ(v.callerName, "FIRST LAST");
    EXPECT_EQ(v.location, "Town");
    EXPECT_FALSE(v.wantsChat);
    EXPECT_EQ(v.security, 50);
    EXPECT_EQ(v.timeLimit, 30);
  }
}

TEST(DorInfo, NamesNumbersAndLineLengths) {
  EXPECT_EQ(JoinDorInfoName("FIRST", "", 35), "FIRST");
  EXPECT_EQ(JoinDorInfoName("  A", "B  ", 35), "A B");
  // The limit applies to the joined name: 30 characters, the blank and four of the eight that
  // follow make 35.
  EXPECT_EQ(JoinDorInfoName(std::string(30, 'x'), "yyyyyyyy", 35), std::string(30, 'x') + " yyyy");
  EXPECT_EQ(DorInfoNumber(" 7 "), 7);
  EXPECT_EQ(DorInfoNumber("abc"), 0);
  // Digits followed by anything other than blanks do not count as a number, so the result is 0 and
  // not 12.
  EXPECT_EQ(DorInfoNumber("12x"), 0);
  EXPECT_EQ(DorInfoNumber(""), 0);
  EXPECT_EQ(DorInfoNumber("-5"), 0);

  // Lines 3 and 8 hold 50 characters, the others 80; a lone LF also ends a
  // line, missing lines are empty, and text after Ctrl-Z is not read.
  const std::string text = std::string(90, 'a') + "\n" + std::string(90, 'b') + "\r\n" + std::string(90, 'c') +
                           "\r\n4\r\n5\r\n1\r\n7\r\n" + std::string(60, 'h') + "\x1a" "9\r\n";
  // The text above keeps "\x1a" and "9" as separate literals because a hex escape would otherwise
  // take the 9 as another digit.
  const DorInfoLines lines = ParseDorInfo(text);
  EXPECT_EQ(lines.line[0], std::string(80, 'a'));
  EXPECT_EQ(lines.line[1], std::string(80, 'b'));
  EXPECT_EQ(lines.line[2], std::string(50, 'c'));
  EXPECT_EQ(lines.line[5], "1");
  EXPECT_EQ(lines.line[7], std::string(50, 'h'));
  EXPECT_EQ(lines.line[8], "");
  EXPECT_TRUE(DecodeDorInfo(lines).wantsChat);
  // Formatting starts from lines already cut to their limits, so parsing again must give the same
  // lines.
  EXPECT_EQ(ParseDorInfo(FormatDorInfo(lines)).line, lines.line);
}

TEST(UserOn, MatchesExactNameAndTheLastRecordWins) {
  std::vector<std::uint8_t> file;
  auto add = [&](std::string_view name, std::uint8_t line) {
    Fixture f = Fixture::Patterned(kUserOnRecordSize);
    f.Str(0, name).U8(72, line);
    file.insert(file.end(), f.bytes.begin(), f.bytes.end());
  };
  add("Joe Caller", 2);
  add("JOE CALLER", 3);
  add("Joe Caller", 5);
  add("Someone", 6);
  EXPECT_EQ(FindUserOnLine(file, "Joe Caller"), std::optional<std::uint8_t>(5));
  EXPECT_EQ(FindUserOnLine(file, "joe caller"), std::nullopt);
  // A partial record at the end is not read.
  file.resize(file.size() - 1);
  // Losing one byte makes the record of "Someone", the last in the file, incomplete, so a name
  // that was there is no longer found.
  EXPECT_EQ(FindUserOnLine(file, "Someone"), std::nullopt);

  Fixture one = Fixture::Patterned(kUserOnRecordSize);
  one.Str(0, "Ann").U8(72, 9);
  const UserOnRecord r = DecodeUserOn(one.span());
  EXPECT_EQ(r.name, "Ann");
  EXPECT_EQ(r.line, 9);
  EXPECT_EQ(Vec(EncodeUserOn(r)), one.bytes);
}

}  // namespace
}  // namespace kelmar::test
