// Code page 437 glyphs and their way back.
#include <gtest/gtest.h>

#include <set>

#include "pc/cp437.h"

namespace {

// Codes below 32 have glyphs too, 0 reads as a plain space, and 255 is the no-break space, so it
// stays distinct from 32.
TEST(Cp437, KnownGlyphs) {
  struct Case {
    std::uint8_t code;
    char32_t glyph;
  };
  for (const Case& c : {Case{0, U' '}, Case{1, U'☺'}, Case{2, U'☻'}, Case{3, U'♥'}, Case{7, U'•'},
                        Case{10, U'◙'}, Case{13, U'♪'}, Case{27, U'←'}, Case{31, U'▼'}, Case{'A', U'A'},
                        Case{127, U'⌂'}, Case{128, U'Ç'}, Case{176, U'░'}, Case{179, U'│'},
                        Case{196, U'─'}, Case{201, U'╔'}, Case{219, U'█'}, Case{225, U'ß'},
                        Case{254, U'■'}, Case{255, U'\u00A0'}}) {
    EXPECT_EQ(pc::Cp437ToUnicode(c.code), c.glyph) << int(c.code);
  }
}

TEST(Cp437, EveryCodeComesBackAndGlyphsAreDistinct) {
  std::set<char32_t> seen;
  // Starts at 1 because 0 shares the space glyph with 32: its insert would make 32 look like a
  // duplicate, and one glyph cannot lead back to two codes.
  for (int code = 1; code < 256; ++code) {
    const char32_t glyph = pc::Cp437ToUnicode(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(seen.insert(glyph).second) << code;
    EXPECT_EQ(pc::UnicodeToCp437(glyph), code) << code;
  }
  // A one-way alias: 225 decodes to ß, yet β is accepted for it as well.
  EXPECT_EQ(pc::UnicodeToCp437(U'β'), 225);
  EXPECT_EQ(pc::UnicodeToCp437(U'€'), std::nullopt);
  EXPECT_EQ(pc::UnicodeToCp437(0x1F600), std::nullopt);
}

TEST(Cp437, StreamKeepsControlsAndGlyphTextShowsThem) {
  EXPECT_EQ(pc::Cp437StreamToUtf8("\x1b[1mA\xC9\xCD\x01"), "\x1b[1mA╔═\x01");
  EXPECT_EQ(pc::Cp437GlyphsToUtf8("\x01\x7F\xFE"), "☺⌂■");
}

}  // namespace
