// The AVATAR pass alone: bytes in, text for the markup pass, bytes for the
// caller and the local screen out.
#include "framework/core/avatar_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/bytes.h"

namespace kelmar::test {
namespace {

using test::Bytes;
using test::RowText;

// Drives an AvatarPass byte by byte and checks each place its results can go. Bytes that are no
// command come back as text, commands meant for the caller reach the sink's SendToCaller, and
// repeated patterns reach WriteThrough. Commands also act on the local screen, whose cells, cursor
// and colours the tests read back. The recording sink keeps its two streams apart, so a test can
// tell a command passed on from a pattern expanded. A command may span several Feed calls, because
// the pass holds its unfinished bytes.
struct RecordingSink : AvatarSink {
  std::string sent;
  std::vector<std::string> written;
  void SendToCaller(std::span<const std::uint8_t> bytes) override {
    sent.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // Each call becomes its own entry, so a test can count the repetitions. The bytes are copied
  // because a span does not own them.
  void WriteThrough(std::span<const std::uint8_t> bytes) override {
    written.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
};

// The pass is declared last because it is built from the screen and the sink.
struct AvatarFixture : ::testing::Test {
  pc::VideoMemory video;
  OutputColours colours;
  bool statusShown = false;
  LocalScreen screen{video, colours, [this] { return statusShown; }};
  RecordingSink sink;
  AvatarPass pass{screen, sink};

  // Returns only the text released by this call; an empty result means the bytes were taken as a
  // command or are still being collected.
  std::string Feed(std::string_view bytes) {
    std::string out;
    for (char c : bytes) pass.Feed(static_cast<std::uint8_t>(c), out);
    return out;
  }
  // Writes the cells directly, leaving cursor, window and colours as they were.
  void Paint(char ch) {
    for (auto& cell : video.Cells()) cell = pc::Cell{static_cast<std::uint8_t>(ch), 7};
  }
};

TEST_F(AvatarFixture, OrdinaryBytesPassThrough) {
  EXPECT_EQ(Feed("Hello\r\n\x1b[1m"), "Hello\r\n\x1b[1m");
  EXPECT_TRUE(sink.sent.empty());
}

TEST_F(AvatarFixture, UnknownCommandBytesAreText) {
  for (int c2 : {0, 15, 16, 20, 24, 26, 200, 255}) {
    SCOPED_TRACE(c2);
    EXPECT_EQ(Feed(Bytes({22, c2})), Bytes({22, c2}));
    // If the pass were still collecting, it would take the next pair's 22 as an argument.
    EXPECT_FALSE(pass.Collecting());
  }
  EXPECT_TRUE(sink.sent.empty());
}

TEST_F(AvatarFixture, ClearScreenSendsColourThreeFirst) {
  colours.current = 0x1F;
  colours.avatarInsert = true;
  Paint('x');
  EXPECT_EQ(Feed("\x0c"), "");
  // The colour command in front gives the caller the same colour 3 that the local clear uses,
  // whatever was set before.
  EXPECT_EQ(sink.sent, Bytes({22, 1, 3, 12}));
  EXPECT_EQ(video.At(80, 25), (pc::Cell{' ', 3}));
  EXPECT_EQ(colours.current, 3);
  EXPECT_EQ(colours.lastSent, 3);
  EXPECT_FALSE(colours.avatarInsert);
}

TEST_F(AvatarFixture, RepeatCharacterActsLocallyAndGoesOutUnchanged) {
  // Nothing may come back as text, or the dashes would be drawn a second time.
  EXPECT_EQ(Feed(Bytes({25, '-', 40})), "");
  EXPECT_EQ(sink.sent, Bytes({25, '-', 40}));
  EXPECT_EQ(RowText(video, 1, 1, 41), std::string(40, '-') + " ");
  EXPECT_EQ(video.WhereX(), 41);
}

TEST_F(AvatarFixture, RepeatPatternIsWrittenThroughTheDriver) {
  // After 22 25 come the pattern's length, its bytes and the count: here 2, "ab" and 3.
  EXPECT_EQ(Feed(Bytes({22, 25, 2, 'a', 'b', 3})), "");
  EXPECT_EQ(sink.written, (std::vector<std::string>{"ab", "ab", "ab"}));
  EXPECT_TRUE(sink.sent.empty());  // the caller gets the expanded text instead
}

// 255 is the largest length one byte can hold. With its two command bytes, length and count the
// whole command is 259 bytes, more than an 8-bit counter could follow.
TEST_F(AvatarFixture, LongestPatternCompletes) {
  std::string command = Bytes({22, 25, 255});
  command += std::string(255, 'p');
  command += '\x02';
  EXPECT_EQ(Feed(command), "");
  ASSERT_EQ(sink.written.size(), 2u);
  EXPECT_EQ(sink.written[0], std::string(255, 'p'));
  EXPECT_EQ(Feed("after"), "after");
}

// A pattern holding a pattern: the inner one is text, not a second expansion.
TEST_F(AvatarFixture, NestedPatternIsText) {
  // Feeds every repetition back into the pass while that pass is still expanding, which
  // RecordingSink does not do.
  struct Nesting : AvatarSink {
    AvatarPass* pass = nullptr;
    std::string text;
    std::string sent;
    int writes = 0;
    void SendToCaller(std::span<const std::uint8_t> b) override {
      sent.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    void WriteThrough(std::span<const std::uint8_t> b) override {
      ++writes;
      for (std::uint8_t c : b) pass->Feed(c, text);
    }
  } nesting;
  AvatarPass outer{screen, nesting};
  // The sink has to exist before the pass built on it, so the pointer is filled in afterwards, and
  // before the first Feed, since WriteThrough dereferences it.
  nesting.pass = &outer;
  // Five bytes that on their own would ask for 200 times "z". The outer command repeats them 4
  // times, so 20 bytes of plain text are expected.
  const std::string inner = Bytes({22, 25, 1, 'z', 200});
  std::string command = Bytes({22, 25, static_cast<int>(inner.size())}) + inner + '\x04';
  std::string out;
  for (char c : command) outer.Feed(static_cast<std::uint8_t>(c), out);
  EXPECT_EQ(nesting.writes, 4);
  EXPECT_EQ(nesting.text, inner + inner + inner + inner);
  // A flag left set would turn later patterns into text as well.
  EXPECT_FALSE(outer.ExpandingPattern());
}

TEST_F(AvatarFixture, CommandsAndTheirLocalEffects) {
  struct Case {
    const char* name;
    std::string bytes;
    int column, row;        // the cursor afterwards
    std::uint8_t colour;    // CurrentColour afterwards
  } cases[] = {
      {"set colour keeps 7 bits", Bytes({22, 1, 0x9E}), 10, 10, 0x1E},
      {"blink", Bytes({22, 2}), 10, 10, 0x87},
      {"up", Bytes({22, 3}), 10, 9, 7},
      {"down", Bytes({22, 4}), 10, 11, 7},
      {"left", Bytes({22, 5}), 9, 10, 7},
      {"right", Bytes({22, 6}), 11, 10, 7},
      {"go to row 5 column 20", Bytes({22, 8, 5, 20}), 20, 5, 7},
      {"go to outside the window is ignored", Bytes({22, 8, 30, 20}), 10, 10, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    colours = OutputColours{};
    // Switched on before each row to prove that every one of these commands ends insert mode.
    colours.avatarInsert = true;
    sink.sent.clear();
    video.GotoXY(10, 10);
    EXPECT_EQ(Feed(c.bytes), "");
    // The caller gets the command as written, even where the local screen masks the colour (0x9E
    // becomes 0x1E) or ignores the move.
    EXPECT_EQ(sink.sent, c.bytes);
    EXPECT_EQ(video.WhereX(), c.column);
    EXPECT_EQ(video.WhereY(), c.row);
    EXPECT_EQ(colours.current, c.colour);
    EXPECT_EQ(colours.lastSent, c.colour);
    EXPECT_FALSE(colours.avatarInsert);
  }
}

// The go to acts only once its last byte, the column, has arrived; the row comes first.
TEST_F(AvatarFixture, CommandsSplitAcrossFeeds) {
  EXPECT_EQ(Feed(Bytes({22})), "");
  EXPECT_EQ(Feed(Bytes({8, 3})), "");
  EXPECT_EQ(Feed(Bytes({4})), "");
  EXPECT_EQ(video.WhereX(), 4);
  EXPECT_EQ(video.WhereY(), 3);
}

TEST_F(AvatarFixture, InsertModeAndDeleteCharacter) {
  // Column 1 holds B, column 2 C and so on, so a shift by one column shows.
  for (int c = 1; c <= 80; ++c) video.At(c, 1) = pc::Cell{static_cast<std::uint8_t>('A' + c % 26), 7};
  video.GotoXY(3, 1);
  Feed(Bytes({22, 9}));
  EXPECT_TRUE(colours.avatarInsert);
  EXPECT_EQ(Feed(Bytes({25, '*', 2})), "");  // repeat keeps insert mode
  EXPECT_TRUE(colours.avatarInsert);
  EXPECT_EQ(RowText(video, 1, 1, 6), "BC**DE");
  // Set apart from the current colour, to show that the blank moving in at column 80 takes
  // lastSent.
  colours.lastSent = 0x42;
  video.GotoXY(3, 1);
  Feed(Bytes({22, 14}));
  EXPECT_FALSE(colours.avatarInsert);
  EXPECT_EQ(RowText(video, 1, 1, 5), "BC*DE");
  EXPECT_EQ(video.At(80, 1), (pc::Cell{' ', 0x42}));
}

TEST_F(AvatarFixture, ClearAndFillAreas) {
  Paint('.');
  video.GotoXY(5, 2);
  // The arguments are colour, character, rows and columns, counted from the cursor as the top left
  // corner.
  Feed(Bytes({22, 13, 0x1F, '#', 2, 3}));  // fill 2 rows x 3 columns
  EXPECT_EQ(RowText(video, 2, 4, 8), ".###.");
  EXPECT_EQ(RowText(video, 3, 4, 8), ".###.");
  EXPECT_EQ(RowText(video, 4, 4, 8), ".....");
  EXPECT_EQ(video.At(5, 2).attr, 0x1F);
  EXPECT_EQ(colours.current, 0x1F);
  EXPECT_EQ(video.WhereX(), 5);  // the cursor does not move
  // The colour keeps 7 bits, so 0xA0 becomes 0x20.
  Feed(Bytes({22, 12, 0xA0, 1, 2}));  // clear 1 x 2 in colour 0x20
  EXPECT_EQ(RowText(video, 2, 4, 8), ".  #.");
  EXPECT_EQ(video.At(5, 2).attr, 0x20);
  EXPECT_EQ(colours.lastSent, 0x20);
}

// An area that would reach past the screen is cut at its edge: asking for
// more never fills less.
TEST_F(AvatarFixture, FillAreaIsCutAtTheEdges) {
  Paint('.');
  video.GotoXY(75, 20);
  // From column 75 and row 20 there is room for 6 columns and 6 rows, so 200 by 200 becomes 6 by
  // 6.
  Feed(Bytes({22, 13, 7, '#', 200, 200}));
  EXPECT_EQ(RowText(video, 20, 74, 80), ".######");
  EXPECT_EQ(RowText(video, 25, 74, 80), ".######");
  Paint('.');
  statusShown = true;
  video.SetWindow(1, 1, 80, 23);
  video.GotoXY(1, 22);
  // Nine rows from row 22 are cut to two, as the window ends on row 23.
  Feed(Bytes({22, 13, 7, '#', 9, 2}));
  EXPECT_EQ(RowText(video, 23, 1, 3), "##.");
  EXPECT_EQ(RowText(video, 24, 1, 3), "...");
  Feed(Bytes({22, 13, 7, '@', 0, 5}));  // no rows: nothing
  EXPECT_EQ(RowText(video, 22, 1, 3), "##.");
}

TEST_F(AvatarFixture, ScrollAreas) {
  for (int r = 1; r <= 25; ++r) {
    // Row 1 is filled with b, row 2 with c, up to row 9 with j, so each row shows where it came
    // from.
    for (int c = 1; c <= 80; ++c) video.At(c, r) = pc::Cell{static_cast<std::uint8_t>('a' + r % 26), 7};
  }
  video.GotoXY(40, 12);
  colours.current = 0x10;
  // The arguments are lines, top, left, bottom and right. Row 4 is left blank in the current
  // colour, and the columns beside the area keep their letters.
  Feed(Bytes({22, 10, 1, 2, 3, 4, 5}));  // up one line, rows 2-4, columns 3-5
  EXPECT_EQ(RowText(video, 2, 2, 6), "cdddc");
  EXPECT_EQ(RowText(video, 3, 2, 6), "deeed");
  EXPECT_EQ(RowText(video, 4, 2, 6), "e   e");
  EXPECT_EQ(video.At(3, 4).attr, 0x10);
  EXPECT_EQ(video.WhereX(), 40);  // window and cursor come back
  EXPECT_EQ(video.WhereY(), 12);
  EXPECT_EQ(video.WindowBottom(), 25);
  // Two lines are the full height of this area, so nothing of it remains.
  Feed(Bytes({22, 11, 2, 10, 1, 11, 80}));  // down two lines, rows 10-11
  EXPECT_EQ(RowText(video, 10, 1, 2), "  ");
  EXPECT_EQ(RowText(video, 11, 1, 2), "  ");
  Feed(Bytes({22, 10, 0, 0, 0, 1, 200}));  // 0 lines clears; zeros count as 1, columns cut at 80
  EXPECT_EQ(RowText(video, 1, 1, 80), std::string(80, ' '));
  Feed(Bytes({22, 10, 1, 9, 1, 3, 80}));   // top below bottom: no area
  EXPECT_EQ(RowText(video, 9, 1, 1), "j");
}

}  // namespace
}  // namespace kelmar::test
