// The record codecs against bytes laid out by hand at the layouts' offsets.
#include <gtest/gtest.h>

#include "msgbase/records.h"
#include "services/crc32.h"
#include "services/user_index.h"
#include "tests/msgbase/fixture.h"

namespace kelmar {
namespace {

using fixture::Bytes;
using fixture::Put16;
using fixture::PutString;

TEST(HudsonRecords, HeaderFieldsSitAtTheirOffsetsBothWays) {
  Bytes b(187, 0);
  Put16(b, 0, 1234);     // number
  Put16(b, 2, 1200);     // prev reply
  Put16(b, 4, 1300);     // next reply
  Put16(b, 6, 7);        // times read
  Put16(b, 8, 65000);    // first block (unsigned)
  Put16(b, 10, 3);       // block count
  Put16(b, 12, 280);     // dest net
  Put16(b, 14, 1);       // dest node
  Put16(b, 16, 281);     // orig net
  Put16(b, 18, 2);       // orig node
  b[20] = 2;             // dest zone
  b[21] = 3;             // orig zone
  Put16(b, 22, 99);      // cost
  b[24] = 0x48;          // attributes
  b[25] = 0x08;          // net attributes
  b[26] = 200;           // board
  PutString(b, 27, 5, "23:59");
  PutString(b, 33, 8, "06-30-94");
  PutString(b, 42, 35, "All");
  PutString(b, 78, 35, std::string(35, 'F'));
  PutString(b, 114, 72, std::string(72, 'S'));

  MsgHdrRecord h = MsgHdrRecord::Decode(b);
  EXPECT_EQ(h.number, 1234);
  EXPECT_EQ(h.prevReply, 1200);
  EXPECT_EQ(h.nextReply, 1300);
  EXPECT_EQ(h.timesRead, 7);
  EXPECT_EQ(h.firstBlock, 65000);
  EXPECT_EQ(h.blockCount, 3);
  EXPECT_EQ(h.destNet, 280);
  EXPECT_EQ(h.destNode, 1);
  EXPECT_EQ(h.origNet, 281);
  EXPECT_EQ(h.origNode, 2);
  EXPECT_EQ(h.destZone, 2);
  EXPECT_EQ(h.origZone, 3);
  EXPECT_EQ(h.cost, 99);
  EXPECT_EQ(h.attributes, 0x48);
  EXPECT_EQ(h.netAttributes, 0x08);
  EXPECT_EQ(h.board, 200);
  EXPECT_EQ(h.postTime, "23:59");
  EXPECT_EQ(h.postDate, "06-30-94");
  EXPECT_EQ(h.toName, "All");
  EXPECT_EQ(h.fromName, std::string(35, 'F'));
  EXPECT_EQ(h.subject, std::string(72, 'S'));

  auto encoded = h.Encode();
  EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), b);
}

TEST(HudsonRecords, OverlongLengthBytesAreCutToTheField) {
  Bytes b(187, 'x');
  b[42] = 200;  // to name claims 200 characters in a 35-character field
  b[114] = 255;
  MsgHdrRecord h = MsgHdrRecord::Decode(b);
  EXPECT_EQ(h.toName.size(), 35u);
  EXPECT_EQ(h.subject.size(), 72u);
}

TEST(HudsonRecords, MsgInfoCountersAndBoardsFirstAndLast) {
  Bytes b = fixture::Info(-2, 32767, 5, {{1, 4}, {200, -1}});
  MsgInfoRecord r = MsgInfoRecord::Decode(b);
  EXPECT_EQ(r.lowNumber, -2);
  EXPECT_EQ(r.highNumber, 32767);
  EXPECT_EQ(r.activeCount, 5);
  EXPECT_EQ(r.CountOf(1), 4);
  EXPECT_EQ(r.CountOf(200), -1);
  EXPECT_EQ(r.CountOf(0), 0);
  EXPECT_EQ(r.CountOf(201), 0);
  auto encoded = r.Encode();
  EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), b);

  // A short record (another program's, or damaged) reads as zero-padded.
  MsgInfoRecord shortOne = MsgInfoRecord::Decode(std::span<const std::uint8_t>(b.data(), 5));
  EXPECT_EQ(shortOne.highNumber, 32767);
  EXPECT_EQ(shortOne.activeCount, 5);  // low byte only: 5, high byte padded 0
  EXPECT_EQ(shortOne.CountOf(1), 0);
}

TEST(HudsonRecords, IndexRecipientAndTextBlock) {
  Bytes idx = fixture::Index({{-1, 7}});
  EXPECT_EQ(MsgIdxRecord::Decode(idx), (MsgIdxRecord{-1, 7}));
  auto idxOut = MsgIdxRecord{300, 200}.Encode();
  EXPECT_EQ(Bytes(idxOut.begin(), idxOut.end()), fixture::Index({{300, 200}}));

  Bytes to = fixture::ToIndex({"Sysop"});
  EXPECT_EQ(MsgToIdxRecord::Decode(to).toName, "Sysop");
  auto toOut = MsgToIdxRecord{"Sysop"}.Encode();
  EXPECT_EQ(Bytes(toOut.begin(), toOut.end()), to);  // zero-filled behind the name

  Bytes block = fixture::Blocks({"Hello\r"});
  EXPECT_EQ(DecodeTextBlock(block), "Hello\r");  // the fill behind it is not text
  auto full = EncodeTextBlock(std::string(300, 'a'));
  EXPECT_EQ(full[0], 255);
  EXPECT_EQ(DecodeTextBlock(full).size(), 255u);
  // A block cut short by the end of the file holds what is there.
  EXPECT_EQ(DecodeTextBlock(std::span<const std::uint8_t>(block.data(), 4)), "Hel");
  EXPECT_EQ(DecodeTextBlock({}), "");
}

TEST(HudsonRecords, MessagesRaFields) {
  Bytes b(224, 0);
  PutString(b, 4, 40, "Fidonet Sysops");
  b[45] = 2;
  b[46] = 3;
  b[47] = 0x20;
  Put16(b, 52, 10);
  b[54] = 1; b[55] = 2; b[56] = 3; b[57] = 4;
  Put16(b, 62, 20);
  b[64] = 9;
  Put16(b, 72, 65535);
  PutString(b, 82, 60, "Kelmar test");
  b[143] = 9;
  MessageAreaRecord a = MessageAreaRecord::Decode(b);
  EXPECT_EQ(a.name, "Fidonet Sysops");
  EXPECT_EQ(a.type, 2);
  EXPECT_EQ(a.kind, 3);
  EXPECT_EQ(a.attributes, 0x20);
  EXPECT_EQ(a.readLevel, 10);
  EXPECT_EQ(a.listFlags, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(a.writeLevel, 20);
  EXPECT_EQ(a.writeFlags[0], 9);
  EXPECT_EQ(a.sysopLevel, 65535);
  EXPECT_EQ(a.originLine, "Kelmar test");
  EXPECT_EQ(a.addressNumber, 9);
  auto encoded = a.Encode();
  EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), b);
}

TEST(NameCrc, CheckValuesAndUpperCasing) {
  EXPECT_EQ(NameCrc("ABC"), 0x5C7CFCB7u);
  EXPECT_EQ(NameCrc("abc"), 0x5C7CFCB7u);
  // The complement of the ordinary CRC-32 check value of "123456789".
  EXPECT_EQ(JamCrc("123456789"), ~0xCBF43926u);
  EXPECT_EQ(NameCrc(""), 0xFFFFFFFFu);
  // Code page 437 lower-case letters with an upper-case form: u-umlaut 129 -> 154.
  EXPECT_EQ(NameCrc("M\x81LLER"), NameCrc("M\x9ALLER"));
  EXPECT_NE(NameCrc("JOHN SMITH "), NameCrc("JOHN SMITH"));  // blanks count
}

TEST(UserIndexRecordCodec, LittleEndianPair) {
  Bytes b{0xB7, 0xFC, 0x7C, 0x5C, 0x01, 0x02, 0x03, 0x04};
  UserIndexRecord r = UserIndexRecord::Decode(b);
  EXPECT_EQ(r.nameCrc, 0x5C7CFCB7u);
  EXPECT_EQ(r.aliasCrc, 0x04030201u);
  auto encoded = r.Encode();
  EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), b);
}

}  // namespace
}  // namespace kelmar
