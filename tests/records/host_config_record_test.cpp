/*
 * Checks the host configuration and modem record codecs against images written at fixed offsets.
 * SampleConfig gives the configuration tests a common image over patterned bytes, from which they
 * test field positions, exact round trips, short files and strings longer than their fields. The
 * modem test builds its own small image. A default-constructed configuration and one decoded from
 * missing bytes are different things here: the first has start-up colours, the second has zeros.
 */
#include "services/host/host_config_record.h"

#include <gtest/gtest.h>

#include "tests/records/fixture.h"

namespace kelmar::test {
namespace {

using test::Fixture;
using test::Vec;

Fixture SampleConfig() {
  Fixture f = Fixture::Patterned(kHostConfigSize);
  f.U16(0, 0x0250);
  const char* starts[7] = {"10:00", "08:00", "08:00", "08:00", "08:00", "08:00", "10:00"};
  const char* ends[7] = {"20:00", "22:00", "22:00", "22:00", "22:00", "23:30", "18:00"};
  // Each time takes six bytes, a length byte and five characters, so the seven starts fill 595 to
  // 636 and the ends follow at 637.
  for (int d = 0; d < 7; ++d) f.Str(595 + 6 * d, starts[d]).Str(637 + 6 * d, ends[d]);
  f.Str(812, "C:\\RA\\TEXT\\").Str(995, "C:\\RA\\MSGBASE\\").Str(1056, "C:\\RA\\");
  f.Str(1117, "C:\\EDIT\\QE.EXE *N").U16(1178, 2).U16(1180, 280).U16(1182, 1).U16(1184, 0);
  // Addresses are eight bytes each from 1178. Address 1 is at 1186, and 64 more bytes skip eight
  // entries to reach address 9 at 1250, which ends right before the system name at 1258.
  f.U16(1186 + 64, 21).U16(1188 + 64, 1).U16(1190 + 64, 100).U16(1192 + 64, 7);  // address 9
  f.Str(1258, "Kelmar Sample BBS").Str(1297, "Kelmar Sample BBS, Linux").Str(1374, "Sam Sysop");
  f.Str(1410, "C:\\RA\\RA.LOG").U8(1475, 1).U8(1476, 0).U16(1479, 16).U16(1485, 3).U16(1487, 30);
  f.U8(1524, 14).U8(1525, 1).U8(1528, 15).U8(1529, 4).U8(1538, 1).U8(1547, 0);
  f.Str(3027, "C:\\RA\\SEM\\");
  return f;
}

TEST(HostConfig, DecodesTheFieldsTheDoorUses) {
  const HostConfig c = DecodeHostConfig(SampleConfig().span());
  EXPECT_EQ(c.versionId, 0x0250);
  EXPECT_EQ(c.pageStart[0], "10:00");
  EXPECT_EQ(c.pageStart[1], "08:00");
  EXPECT_EQ(c.pageEnd[5], "23:30");
  EXPECT_EQ(c.pageEnd[6], "18:00");
  EXPECT_EQ(c.textPath, "C:\\RA\\TEXT\\");
  EXPECT_EQ(c.msgBasePath, "C:\\RA\\MSGBASE\\");
  EXPECT_EQ(c.systemPath, "C:\\RA\\");
  EXPECT_EQ(c.editorCommand, "C:\\EDIT\\QE.EXE *N");
  EXPECT_EQ(c.addresses[0], (NetAddress{2, 280, 1, 0}));
  EXPECT_EQ(c.addresses[9], (NetAddress{21, 1, 100, 7}));
  EXPECT_EQ(FormatAddress(c.addresses[9]), "21:1/100.7");
  EXPECT_EQ(c.systemName, "Kelmar Sample BBS");
  EXPECT_EQ(c.originLine, "Kelmar Sample BBS, Linux");
  EXPECT_EQ(c.sysopName, "Sam Sysop");
  EXPECT_EQ(c.logFileName, "C:\\RA\\RA.LOG");
  EXPECT_EQ(c.directWrite, 1);
  EXPECT_EQ(c.snowCheck, 0);
  EXPECT_EQ(c.editorParam, 16);
  EXPECT_EQ(c.maxPages, 3);
  EXPECT_EQ(c.pageLength, 30);
  EXPECT_EQ(c.statusFore, 14);
  EXPECT_EQ(c.statusBack, 1);
  EXPECT_EQ(c.wantChatFore, 15);
  EXPECT_EQ(c.wantChatBack, 4);
  EXPECT_EQ(c.multiNode, 1);
  EXPECT_EQ(c.shortLogLines, 0);
  EXPECT_EQ(c.semaphorePath, "C:\\RA\\SEM\\");
}

TEST(HostConfig, EveryUnknownByteSurvivesARoundTrip) {
  const Fixture f = SampleConfig();
  EXPECT_EQ(Vec(EncodeHostConfig(DecodeHostConfig(f.span()))), f.bytes);
}

TEST(HostConfig, StartUpValuesAndShortFiles) {
  const HostConfig start;
  EXPECT_EQ(start.statusBack, 7);
  EXPECT_EQ(start.wantChatFore, 7);
  const auto image = EncodeHostConfig(start);
  EXPECT_EQ(image[1525], 7);
  EXPECT_EQ(image[1528], 7);
  // Exactly two bytes may be non-zero, the colours at 1525 and 1528, so a new non-zero default in
  // any other field breaks this count.
  EXPECT_EQ(std::count(image.begin(), image.end(), 0), static_cast<long>(kHostConfigSize - 2));

  // A 100-byte file of a good version: everything past byte 100 reads zero.
  Fixture f = SampleConfig();
  f.bytes.resize(100);
  const HostConfig c = DecodeHostConfig(f.span());
  EXPECT_EQ(c.versionId, 0x0250);
  EXPECT_EQ(c.systemPath, "");
  // Missing bytes read as zero and do not fall back to the start-up value of 7.
  EXPECT_EQ(c.statusBack, 0);
  EXPECT_EQ(EncodeHostConfig(c).size(), kHostConfigSize);
}

TEST(HostConfig, OpenSizedPathsReadToTheirLengthByteOthersAreCut) {
  Fixture f = SampleConfig();
  const std::string longPath(100, 'T');
  // The 100 characters end at 912, still before the message base path at 995, so the image stays
  // consistent.
  f.Str(812, longPath);
  f.U8(1258, 90);  // the system name holds 30 characters at most
  const HostConfig c = DecodeHostConfig(f.span());
  EXPECT_EQ(c.textPath, longPath);
  EXPECT_EQ(c.systemName.size(), 30u);

  HostConfig w = c;
  w.systemPath = std::string(70, 'S');
  const auto out = EncodeHostConfig(w);
  EXPECT_EQ(out[1056], 60);
  EXPECT_EQ(out[812], 60);  // written at most 60, so nothing past the host's field changes
  // Sixty characters of system path end at 1116, one byte before this length byte; a 61st would
  // overwrite it.
  EXPECT_EQ(out[1117], 17);  // the editor command that follows is intact
}

TEST(ModemRecord, FieldsAndRoundTrip) {
  Fixture f = Fixture::Patterned(kModemRecordSize);
  f.U8(0, 2).U8(10, 1).Str(843, "/ARQ");
  const ModemRecord m = DecodeModemRecord(f.span());
  EXPECT_EQ(m.comPort, 2);
  EXPECT_EQ(m.breakOnPurge, 1);
  EXPECT_EQ(m.errorFreeText, "/ARQ");
  EXPECT_EQ(Vec(EncodeModemRecord(m)), f.bytes);
  // Empty input is accepted and gives the same record as an image of zeros.
  const ModemRecord none = DecodeModemRecord({});
  EXPECT_EQ(none.comPort, 0);
  EXPECT_EQ(Vec(EncodeModemRecord(none)), std::vector<std::uint8_t>(kModemRecordSize, 0));
}

}  // namespace
}  // namespace kelmar::test
