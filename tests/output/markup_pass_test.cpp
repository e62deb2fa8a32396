// The markup pass alone: characters in, text out, and the operations the
// codes ask for, recorded by a fake.
#include "framework/core/markup_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelmar::test {
namespace {

struct FakeActions : MarkupActions {
  bool markup = true;
  int column = 10, row = 5;
  std::vector<std::string> calls;

  void Log(std::string s) { calls.push_back(std::move(s)); }
  bool MarkupEnabled() override { return markup; }
  void SetForeground(std::uint8_t v) override { Log("fg " + std::to_string(v)); }
  void SetBackground(std::uint8_t v) override { Log("bg " + std::to_string(v)); }
  void SetWholeColour(std::uint8_t v) override { Log("colour " + std::to_string(v)); }
  void SetHexColour(std::uint8_t v) override { Log("hex " + std::to_string(v)); }
  void HighIntensity() override { Log("high"); }
  void LowIntensity() override { Log("low"); }
  void MoveCursor(int c, int r) override { Log("move " + std::to_string(c) + "," + std::to_string(r)); }
  int CurrentColumn() override { return column; }
  int CurrentRow() override { return row; }
  void RepeatChar(std::uint8_t ch, std::uint8_t n) override {
    Log("repeat " + std::to_string(ch) + "," + std::to_string(n));
  }
  void WaitForEnter() override { Log("enter"); }
  void CallerBell() override { Log("bell"); }
  void PauseOneSecond() override { Log("pause"); }
  std::string Text(std::uint16_t n) override { return "<text " + std::to_string(n) + ">"; }
  std::string CallerValue(std::uint8_t key) override { return std::string("<F") + char(key) + ">"; }
  std::string SystemValue(std::uint8_t key, bool measure) override {
    if (key == 'X' && !measure) Log("hangup");
    if (key == 'X') return {};
    return std::string("<K") + char(key) + (measure ? "?" : "") + ">";
  }
};

struct MarkupFixture : ::testing::Test {
  FakeActions actions;
  MarkupPass pass{actions};
  std::string Feed(std::string_view text) {
    std::string out;
    for (char c : text) pass.Feed(static_cast<std::uint8_t>(c), out);
    return out;
  }
};

TEST_F(MarkupFixture, BackQuoteCodes) {
  struct Case {
    const char* text;
    const char* shown;
    std::vector<std::string> calls;
  } cases[] = {
      {"plain text", "plain text", {}},
      {"``", "`", {}},
      {"a``b", "a`b", {}},
      {"`xy", "`xy", {}},  // "xy" is not a code
      {"`:", "", {}},
      {"`q", "`q", {}},
      {"`f", "", {}},      // still collecting
      {"`f12:Hello", "Hello", {"fg 12"}},
      {"`F28:", "", {"fg 28"}},
      {"`b1:`a31:", "", {"bg 1", "colour 31"}},
      {"`f300:", "", {"fg 44"}},  // values are taken as 8 bits
      {"`f:", "", {"fg 0"}},
      {"`f1-2:", "", {"fg 0"}},   // not a number
      {"`h:`l:`c:", "", {"high", "low"}},
      {"`x5:", "", {"move 5,5"}},
      {"`x+5:", "", {"move 15,5"}},
      {"`x-20:", "", {"move 1,5"}},
      {"`y+2:", "", {"move 10,7"}},
      {"`y3:", "", {"move 10,3"}},
      {"`g1,23:", "", {"move 1,23"}},
      {"`g+2,-1:", "", {"move 12,4"}},
      {"`g0,-9:", "", {"move 1,1"}},
      {"`g5:", "", {}},            // no comma: nothing
      {"`d196,79:", "", {"repeat 196,79"}},
      {"`d45:", "", {}},
      {"`f1x", "`f1x", {}},        // a letter inside the argument
      {"`f1`", "`f1`", {}},
      {"`f1 2:", "`f1 2:", {}},    // a blank is no code character: shown as typed
      {"`f123456789999:", "", {"fg 135"}},  // past 10 characters: "f1234567", 8 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    actions.calls.clear();
    pass.Reset();
    EXPECT_EQ(Feed(c.text), c.shown);
    EXPECT_EQ(actions.calls, c.calls);
  }
}

TEST_F(MarkupFixture, CodesSplitAcrossWrites) {
  EXPECT_EQ(Feed("ab`f1"), "ab");
  EXPECT_EQ(Feed("4:cd"), "cd");
  EXPECT_EQ(actions.calls, std::vector<std::string>{"fg 14"});
}

TEST_F(MarkupFixture, MarkupOffKeepsBackQuotesButNotMacros) {
  actions.markup = false;
  EXPECT_EQ(Feed("`f12:x\x06" "a"), "`f12:x<FA>");
  EXPECT_TRUE(actions.calls.empty());
}

TEST_F(MarkupFixture, ControlCharacters) {
  EXPECT_EQ(Feed("a\x01" "b\x07" "c\x17" "d\x1a" "e\x0c"), "abcde\x0c");
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"enter", "bell", "pause"}));
}

TEST_F(MarkupFixture, Macros) {
  EXPECT_EQ(Feed("\x06" "a\x06" "3\x0b" "g\x0b" "1"), "<FA><F3><KG><K1>");
  EXPECT_EQ(Feed("\x06\x84"), "<F\x84>");           // ^F upper-cases by the ASCII rule only
  EXPECT_EQ(Feed("\x0b\x84"), "<K\x8e>");           // ^K by the door's rule
  EXPECT_EQ(Feed("\x0bX"), "");
  EXPECT_EQ(actions.calls, std::vector<std::string>{"hangup"});
  EXPECT_EQ(Feed("\x0bq"), "<KQ>");                  // no such value: the fake's text shows it was asked
}

TEST_F(MarkupFixture, TextNumberAndHexColour) {
  EXPECT_EQ(Feed("\x0b]065x"), "<text 65>x");
  EXPECT_EQ(Feed("\x0b]0`1"), "<text 0>");         // not a number: text 0
  EXPECT_EQ(Feed("\x0b[1F"), "");
  EXPECT_EQ(Feed("\x0b[a0\x0b[zz"), "");            // lower case counts; other characters are skipped
  EXPECT_EQ(actions.calls, (std::vector<std::string>{"hex 31", "hex 160", "hex 0"}));
  EXPECT_EQ(Feed("\x0b]`f1:"), "<text 0>:");       // the collector takes the back-quote too
}

TEST_F(MarkupFixture, CentredWidth) {
  struct Case {
    const char* piece;
    std::size_t width;
  } cases[] = {
      {"`c:Hello", 5},
      {"`c:`f14:Hello`f7:\r\n", 5},
      {"`c:Hi\x06" "A", 6},        // "<FA>" counts with its value
      {"`c:\x0b" "X\x0b[1FHi", 2},  // no width for a hang-up or a colour code
      {"`c:\x0b]065", 9},          // a text code counts with its text
      {"`C:two\nlines", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    EXPECT_EQ(CentredWidth(c.piece, actions), c.width);
  }
  EXPECT_TRUE(actions.calls.empty());  // measuring acts on nothing
}

}  // namespace
}  // namespace kelmar::test
