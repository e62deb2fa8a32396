#include "config/door_config.h"

#include <gtest/gtest.h>

#include "tests/records/fixture.h"

namespace kelmar::test {
namespace {

using test::Fixture;
using test::Vec;

// The fields at offsets 0..398 that both layouts share.
void FillShared(Fixture& f) {
  f.Str(0, "NOTE").Str(18, "Welcome to the note door").Str(91, "yes");
  f.U16(347, 5).U16(349, 0x0107).Str(351, "TAGLINES.TXT").U8(365, 1).U8(366, 1);
  f.U32(367, 11);
  for (int d = 0; d < 7; ++d) f.U16(371 + 2 * d, 8 + d).U16(385 + 2 * d, 20 + d);
}

TEST(DoorConfig, Decodes130Layout) {
  Fixture f = Fixture::Patterned(kDoorConfigSize);
  FillShared(f);
  f.Str(9, "KMMENU");
  const DoorConfig c = DecodeDoorConfig(f.span());
  EXPECT_EQ(c.noteName, "NOTE");
  EXPECT_EQ(c.menuFile, "KMMENU");
  EXPECT_EQ(c.titleLine, "Welcome to the note door");
  EXPECT_EQ(c.clearAfterNote, "yes");
  EXPECT_EQ(c.noteDateFormat, 5);
  EXPECT_EQ(c.sysopMsgArea, 0x0107);
  EXPECT_EQ(c.taglineFile, "TAGLINES.TXT");
  EXPECT_EQ(c.useEms, 1);
  EXPECT_EQ(c.logNoteText, 1);
  EXPECT_EQ(c.noteColour, 11);
  EXPECT_EQ(c.printFrom[0], 8);
  EXPECT_EQ(c.printFrom[6], 14);
  EXPECT_EQ(c.printUntil[0], 20);
  EXPECT_EQ(c.printUntil[6], 26);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(c.reserved[i], f.bytes[399 + i]);
  EXPECT_EQ(Vec(EncodeDoorConfig(c)), f.bytes);

  // An empty menu file is empty whatever the bytes behind its length byte.
  f.U8(9, 0);
  EXPECT_EQ(DecodeDoorConfig(f.span()).menuFile, "");
}

TEST(DoorConfig, Decodes120LayoutAndConverts) {
  Fixture f = Fixture::Patterned(kDoorConfig120Size);
  FillShared(f);
  const DoorConfig120 old = DecodeDoorConfig120(f.span());
  EXPECT_EQ(old.noteName, "NOTE");
  EXPECT_EQ(old.noteColour, 11);
  EXPECT_EQ(Vec(EncodeDoorConfig120(old)), f.bytes);

  const auto out = EncodeDoorConfig(ConvertDoorConfig(old));
  ASSERT_EQ(out.size(), 406u);
  // Field by field: the same values at the same offsets, the menu file
  // empty, the reserved field zero, unused string bytes zero.
  Fixture expected(kDoorConfigSize);
  FillShared(expected);
  EXPECT_EQ(Vec(out), expected.bytes);
}

TEST(DoorConfig, ConversionCutsOverlongStrings) {
  Fixture f = Fixture::Patterned(kDoorConfig120Size);
  FillShared(f);
  f.U8(0, 20);   // note name holds 8
  f.U8(18, 99);  // title holds 72
  f.U8(351, 40); // tagline file holds 13
  const auto out = EncodeDoorConfig(ConvertDoorConfig(DecodeDoorConfig120(f.span())));
  EXPECT_EQ(out[0], 8);
  EXPECT_TRUE(std::equal(out.begin() + 1, out.begin() + 9, f.bytes.begin() + 1));
  EXPECT_EQ(out[9], 0);
  EXPECT_EQ(out[18], 72);
  EXPECT_EQ(out[351], 13);
  EXPECT_EQ(out[365], 1);  // the field after the tagline name is intact
}

TEST(DoorConfig, ShortFileDecodesAsZeroPadded) {
  Fixture f(50);
  f.Str(0, "N");
  const DoorConfig c = DecodeDoorConfig(f.span());
  EXPECT_EQ(c.noteName, "N");
  EXPECT_EQ(c.noteColour, 0);
  EXPECT_EQ(EncodeDoorConfig(c).size(), kDoorConfigSize);
}

}  // namespace
}  // namespace kelmar::test
