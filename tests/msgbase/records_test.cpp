// The record codecs against bytes laid out by hand at the layouts' offsets.
#include <gtest/gtest.h>

#include <functional>

#include "msgbase/records.h"
#include "services/host/crc32.h"
#include "services/host/user_index.h"
#include "tests/msgbase/fixture.h"

namespace kelmar::test {
namespace {

using test::ByteImage;
using test::Put16;
using test::PutString;

// `size` bytes none of which is zero and no two neighbours alike, standing
// for whatever another program left in a record: a byte an encoder zeroes,
// drops or shifts shows against it.
ByteImage Pattern(std::size_t size) {
  ByteImage b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(1 + (i * 29) % 255);
  return b;
}

template <std::size_t N>
ByteImage ToBytes(const std::array<std::uint8_t, N>& encoded) {
  return ByteImage(encoded.begin(), encoded.end());
}

// A header's fields written at their offsets over `b`.
ByteImage HeaderBytes(ByteImage b) {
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
  PutString(b, 114, 72, "Re: fields");
  return b;
}

// The fields of a MESSAGES.RA record written at their offsets over `b`.
ByteImage AreaBytes(ByteImage b) {
  PutString(b, 4, 40, "Fidonet Sysops");
  b[45] = 2;
  b[46] = 3;
  b[47] = 0x20;
  Put16(b, 52, 10);
  b[54] = 1; b[55] = 2; b[56] = 3; b[57] = 4;
  Put16(b, 62, 20);
  b[64] = 9; b[65] = 8; b[66] = 7; b[67] = 6;
  Put16(b, 72, 65535);
  PutString(b, 82, 60, "Kelmar test");
  b[143] = 9;
  return b;
}

// Decoding reads every field at its offset; a record built in memory with
// the same fields encodes them at the same offsets with zeros everywhere
// else; the decoded record encodes back to exactly the bytes it was read
// from, the bytes behind each string's characters included.
TEST(HudsonRecords, HeaderFieldsSitAtTheirOffsetsBothWays) {
  const ByteImage b = HeaderBytes(Pattern(187));
  MsgHdrRecord h = DecodeMsgHdr(b);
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
  EXPECT_EQ(h.subject, "Re: fields");
  EXPECT_EQ(ToBytes(EncodeMsgHdr(h)), b);

  MsgHdrRecord fresh = h;
  fresh.raw = {};
  EXPECT_EQ(fresh, h);  // the image is not part of the record's value
  EXPECT_EQ(ToBytes(EncodeMsgHdr(fresh)), HeaderBytes(ByteImage(187, 0)));

  // A short buffer reads as if padded with zeros, and so does its image.
  ByteImage head(b.begin(), b.begin() + 100);
  head[78] = 0;  // from name empty, so no field reaches past the cut
  ByteImage padded = head;
  padded.resize(187, 0);
  EXPECT_EQ(ToBytes(EncodeMsgHdr(DecodeMsgHdr(head))), padded);
}

TEST(HudsonRecords, OverlongLengthBytesAreCutToTheField) {
  ByteImage b(187, 'x');
  b[42] = 200;  // to name claims 200 characters in a 35-character field
  b[114] = 255;
  MsgHdrRecord h = DecodeMsgHdr(b);
  EXPECT_EQ(h.toName.size(), 35u);
  EXPECT_EQ(h.subject.size(), 72u);
}

TEST(HudsonRecords, MsgInfoCountersAndBoardsFirstAndLast) {
  ByteImage b = test::Info(-2, 32767, 5, {{1, 4}, {200, -1}});
  MsgInfoRecord r = DecodeMsgInfo(b);
  EXPECT_EQ(r.lowNumber, -2);
  EXPECT_EQ(r.highNumber, 32767);
  EXPECT_EQ(r.activeCount, 5);
  EXPECT_EQ(r.CountOf(1), 4);
  EXPECT_EQ(r.CountOf(200), -1);
  EXPECT_EQ(r.CountOf(0), 0);
  EXPECT_EQ(r.CountOf(201), 0);
  auto encoded = EncodeMsgInfo(r);
  EXPECT_EQ(ByteImage(encoded.begin(), encoded.end()), b);
  // Every byte of the record is a counter: none is lost on the way through.
  EXPECT_EQ(ToBytes(EncodeMsgInfo(DecodeMsgInfo(Pattern(406)))), Pattern(406));

  // A short record (another program's, or damaged) reads as zero-padded.
  MsgInfoRecord shortOne = DecodeMsgInfo(std::span<const std::uint8_t>(b.data(), 5));
  EXPECT_EQ(shortOne.highNumber, 32767);
  EXPECT_EQ(shortOne.activeCount, 5);  // low byte only: 5, high byte padded 0
  EXPECT_EQ(shortOne.CountOf(1), 0);
}

TEST(HudsonRecords, IndexRecipientAndTextBlock) {
  ByteImage idx = test::Index({{-1, 7}});
  EXPECT_EQ(DecodeMsgIdx(idx), (MsgIdxRecord{-1, 7}));
  auto idxOut = EncodeMsgIdx(MsgIdxRecord{300, 200});
  EXPECT_EQ(ByteImage(idxOut.begin(), idxOut.end()), test::Index({{300, 200}}));
  EXPECT_EQ(ToBytes(EncodeMsgIdx(DecodeMsgIdx(Pattern(3)))), Pattern(3));

  ByteImage to = test::ToIndex({"Sysop"});
  EXPECT_EQ(DecodeMsgToIdx(to).toName, "Sysop");
  auto toOut = EncodeMsgToIdx(MsgToIdxRecord{"Sysop"});
  EXPECT_EQ(ByteImage(toOut.begin(), toOut.end()), to);  // zero-filled behind the name

  ByteImage block = test::Blocks({"Hello\r"});
  EXPECT_EQ(DecodeTextBlock(block), "Hello\r");  // the fill behind it is not text
  auto full = EncodeTextBlock(std::string(300, 'a'));
  EXPECT_EQ(full[0], 255);
  EXPECT_EQ(DecodeTextBlock(full).size(), 255u);
  // A block cut short by the end of the file holds what is there.
  EXPECT_EQ(DecodeTextBlock(std::span<const std::uint8_t>(block.data(), 4)), "Hel");
  EXPECT_EQ(DecodeTextBlock({}), "");
}

TEST(HudsonRecords, MessagesRaFields) {
  const ByteImage b = AreaBytes(Pattern(224));
  MessageAreaRecord a = DecodeMessageArea(b);
  EXPECT_EQ(a.name, "Fidonet Sysops");
  EXPECT_EQ(a.type, 2);
  EXPECT_EQ(a.kind, 3);
  EXPECT_EQ(a.attributes, 0x20);
  EXPECT_EQ(a.readLevel, 10);
  EXPECT_EQ(a.listFlags, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(a.writeLevel, 20);
  EXPECT_EQ(a.writeFlags, (std::array<std::uint8_t, 4>{9, 8, 7, 6}));
  EXPECT_EQ(a.sysopLevel, 65535);
  EXPECT_EQ(a.originLine, "Kelmar test");
  EXPECT_EQ(a.addressNumber, 9);
  EXPECT_EQ(ToBytes(EncodeMessageArea(a)), b);  // the host's reserved bytes included

  MessageAreaRecord fresh = a;
  fresh.raw = {};
  EXPECT_EQ(ToBytes(EncodeMessageArea(fresh)), AreaBytes(ByteImage(224, 0)));
}

// One field changed between decoding and encoding: the encoded record is
// the bytes it was read from with that field, and only that field, written
// over them by hand. A string written shorter than it was keeps the old
// characters behind its new length, as the other programs' own bytes are
// kept: only the length byte says what the string holds.
template <class Record>
struct Change {
  const char* what;
  std::function<void(Record&)> onRecord;
  std::function<void(ByteImage&)> byHand;
};

template <class Record, class Decode, class Encode>
void ExpectOnlyTheChange(Decode decode, Encode encode, const ByteImage& image,
                         const std::vector<Change<Record>>& cases) {
  for (const auto& c : cases) {
    Record r = decode(image);
    c.onRecord(r);
    ByteImage expected = image;
    c.byHand(expected);
    EXPECT_EQ(ToBytes(encode(r)), expected) << c.what;
  }
}

TEST(HudsonRecords, RewritingAHeaderChangesOnlyTheFieldThatChanged) {
  using H = MsgHdrRecord;
  ExpectOnlyTheChange<H>(DecodeMsgHdr, EncodeMsgHdr, HeaderBytes(Pattern(187)), {
      {"received bit", [](H& h) { h.attributes |= msg_attr::kReceived; },
       [](ByteImage& b) { b[24] |= msg_attr::kReceived; }},
      {"reply link", [](H& h) { h.nextReply = 4321; }, [](ByteImage& b) { Put16(b, 4, 4321); }},
      {"subject shortened", [](H& h) { h.subject = "Re"; },
       [](ByteImage& b) { PutString(b, 114, 72, "Re"); }},
      {"to name lengthened to its maximum", [](H& h) { h.toName = std::string(40, 'T'); },
       [](ByteImage& b) { PutString(b, 42, 35, std::string(35, 'T')); }},
      {"time cut to 5 characters, the date behind it untouched",
       [](H& h) { h.postTime = "12:34:56"; }, [](ByteImage& b) { PutString(b, 27, 5, "12:34"); }},
      {"from name emptied", [](H& h) { h.fromName.clear(); }, [](ByteImage& b) { b[78] = 0; }},
  });
}

TEST(HudsonRecords, RewritingABoardOrRecipientChangesOnlyTheFieldThatChanged) {
  using A = MessageAreaRecord;
  ExpectOnlyTheChange<A>(DecodeMessageArea, EncodeMessageArea, AreaBytes(Pattern(224)), {
      {"name shortened", [](A& a) { a.name = "Net"; }, [](ByteImage& b) { PutString(b, 4, 40, "Net"); }},
      {"name cut to 40 characters, the type behind it untouched",
       [](A& a) { a.name = std::string(50, 'N'); },
       [](ByteImage& b) { PutString(b, 4, 40, std::string(40, 'N')); }},
      {"read level", [](A& a) { a.readLevel = 0xBEEF; }, [](ByteImage& b) { Put16(b, 52, 0xBEEF); }},
      {"one list flag", [](A& a) { a.listFlags[3] = 0; }, [](ByteImage& b) { b[57] = 0; }},
      {"origin line emptied", [](A& a) { a.originLine.clear(); }, [](ByteImage& b) { b[82] = 0; }},
      {"address number", [](A& a) { a.addressNumber = 3; }, [](ByteImage& b) { b[143] = 3; }},
  });

  ByteImage to = Pattern(36);
  PutString(to, 0, 35, "Sysop");
  using T = MsgToIdxRecord;
  ExpectOnlyTheChange<T>(DecodeMsgToIdx, EncodeMsgToIdx, to, {
      {"recipient unchanged", [](T&) {}, [](ByteImage&) {}},
      {"recipient shortened", [](T& t) { t.toName = "Al"; },
       [](ByteImage& b) { PutString(b, 0, 35, "Al"); }},
  });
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
  ByteImage b{0xB7, 0xFC, 0x7C, 0x5C, 0x01, 0x02, 0x03, 0x04};
  UserIndexRecord r = DecodeUserIndex(b);
  EXPECT_EQ(r.nameCrc, 0x5C7CFCB7u);
  EXPECT_EQ(r.aliasCrc, 0x04030201u);
  auto encoded = EncodeUserIndex(r);
  EXPECT_EQ(ByteImage(encoded.begin(), encoded.end()), b);
}

}  // namespace
}  // namespace kelmar::test
