// The field editor against the keys of a caller, from a start state to the
// text, the code that ended the edit, and what the screen shows; and the
// door's own date formatting with the caller's language.
#include <gtest/gtest.h>

#include <algorithm>

#include "pc/keyboard.h"
#include "services/screens/line_input.h"
#include "tests/screens/screens_fixture.h"

namespace kelmar::test {
namespace {

using namespace pc::scan;

class LineInputTest : public ScreensFixture {
 protected:
  // Edits `text` at column 10 of row 5 with '.' as the fill character.
  std::uint8_t Edit(std::string& text, std::uint8_t max, std::string_view keys, const CharSet& ends,
                    const CharSet& accepted = CharRange(32, 126)) {
    // The whole script is queued before the edit starts, so it must contain a key that ends the
    // edit.
    Keys(keys);
    door->out->MoveCursor(10, 5);
    // Takes away the bytes of the cursor move, so that Bells counts only what the edit itself
    // sent.
    sys.link.TakeSent();
    return EditField(*door, text, max, accepted, ends, '.');
  }
  // Counts the BEL bytes sent since the last TakeSent. Sent leaves the bytes in place, so calling
  // this does not disturb later checks.
  std::size_t Bells() const { return static_cast<std::size_t>(std::count(sys.link.Sent().begin(), sys.link.Sent().end(), '\x07')); }
};

// One run of the editor: the start text and its limit, the keys, the codes allowed to end the
// edit, and then the text, the returned code and the exact number of bells expected.
struct EditCase {
  const char* what;
  std::string text;
  std::uint8_t max;
  std::string keys;
  std::string ends;  // terminator codes
  std::string result;
  std::uint8_t code;
  std::size_t bells;
};

// With the default settings the cursor starts behind the text, and an ordinary character as first
// key replaces the contents, while a cursor or editing key keeps them. So x alone turns Anna into
// x, but Left and then x gives Annxa. Backspace as first key also keeps the text: two of them
// leave An.
TEST_F(LineInputTest, KeysAgainstStartStates) {
  const std::string enter = "\r";
  // Besides typed terminators the editor has codes of its own: 1 up, 2 down, 3 shift-tab, 4 left
  // edge, 5 right edge, 6 last position filled. Such a code ends the edit only when it is in the
  // terminator set; otherwise the edit goes on without a bell. Example: ab with a maximum of 3,
  // then End and c, returns 6 at once if 6 is in the set, and needs Enter if it is not.
  const EditCase cases[] = {
      {"first letter replaces the contents", "Anna", 10, "x\r", enter, "x", 13, 0},
      {"a cursor key first keeps them", "Anna", 10, Ext(kLeft) + "x\r", enter, "Annxa", 13, 0},
      {"home then insert", "Anna", 10, Ext(kHome) + "x\r", enter, "xAnna", 13, 0},
      {"end after home", "Anna", 10, Ext(kHome) + Ext(kEnd) + "x\r", enter, "Annax", 13, 0},
      {"backspace deletes left", "Anna", 10, "\b\b\r", enter, "An", 13, 0},
      {"backspace at the start does nothing", "Anna", 10, Ext(kHome) + "\b\r", enter, "Anna", 13, 0},
      {"delete under the cursor", "Anna", 10, Ext(kHome) + Ext(kDel) + "\r", enter, "nna", 13, 0},
      {"delete behind the text does nothing", "Anna", 10, Ext(kDel) + "\r", enter, "Anna", 13, 0},
      {"ctrl-y clears", "Anna", 10, "\x19" "b\r", enter, "b", 13, 0},
      {"ctrl-v overwrites", "Anna", 10, Ext(kHome) + "\x16XY\r", enter, "XYna", 13, 0},
      {"insert key overwrites", "Anna", 10, Ext(kHome) + Ext(kIns) + "XY\r", enter, "XYna", 13, 0},
      {"overwrite appends behind the text", "Ann", 10, Ext(kEnd) + "\x16" "a\r", enter, "Anna", 13, 0},
      {"full field refuses an insert", "abcd", 4, Ext(kLeft) + "x\r", enter, "abcd", 13, 1},
      {"full field overwrites", "abcd", 4, Ext(kHome) + "\x16x\r", enter, "xbcd", 13, 0},
      {"nothing past the maximum", "abcd", 4, Ext(kEnd) + "\x16y\r", enter, "abcd", 13, 1},
      {"last position gives 6", "ab", 3, Ext(kEnd) + "c", "\r\x06", "abc", 6, 0},
      {"6 only as a terminator", "ab", 3, Ext(kEnd) + "c\r", enter, "abc", 13, 0},
      {"left edge gives 4", "", 5, Ext(kLeft), "\r\x04", "", 4, 0},
      {"left edge ignored", "", 5, Ext(kLeft) + "\r", enter, "", 13, 0},
      {"right edge gives 5", "ab", 5, Ext(kRight), "\r\x05", "ab", 5, 0},
      {"up", "ab", 5, Ext(kUp), std::string("\x01\x02\x03", 3), "ab", 1, 0},
      {"down", "ab", 5, Ext(kDown), std::string("\x01\x02\x03", 3), "ab", 2, 0},
      {"shift-tab", "ab", 5, Ext(kShiftTab), std::string("\x01\x02\x03", 3), "ab", 3, 0},
      {"up ignored when not asked for", "ab", 5, Ext(kUp) + "\r", enter, "ab", 13, 0},
      {"enter neither accepted nor ending rings", "ab", 5, "\r\x1b", "\x1b", "ab", 27, 1},
      {"refused character rings", "ab", 5, std::string(1, '\x7F') + "\r", enter, "ab", 13, 1},
      {"back-quote refused under markup", "ab", 5, "`\r", enter, "ab", 13, 1},
      {"word left twice", "one two three", 20, Ext(kCtrlLeft) + Ext(kCtrlLeft) + "X\r", enter, "one Xtwo three", 13, 0},
      {"word left over blanks", "one  two", 20, Ext(kLeft) + Ext(kLeft) + Ext(kLeft) + Ext(kLeft) + Ext(kCtrlLeft) + "X\r", enter, "Xone  two", 13, 0},
      {"word right", "one two three", 20, Ext(kHome) + Ext(kCtrlRight) + "X\r", enter, "one Xtwo three", 13, 0},
      {"word right to the end", "one two", 20, Ext(kHome) + Ext(kCtrlRight) + Ext(kCtrlRight) + "X\r", enter, "one twoX", 13, 0},
      {"long text is cut", "abcdefgh", 5, "\r", enter, "abcde", 13, 0},
      {"other extended keys are ignored", "ab", 5, Ext(kF10) + Ext(kPgUp) + "\r", enter, "ab", 13, 0},
  };
  // A bell marks a key that was refused, such as an insert into a full field or a character
  // outside the accepted set. Moves that lead nowhere stay silent, so the exact count separates
  // refused from ignored.
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.text;
    CharSet ends = CharsOf(c.ends);
    CharSet accepted = CharRange(32, 126);
    EXPECT_EQ(Edit(text, c.max, c.keys, ends, accepted), c.code);
    EXPECT_EQ(text, c.result);
    EXPECT_EQ(Bells(), c.bells);
    // An unread key would mean that the edit ended before its script did.
    EXPECT_EQ(sys.keyboard.Unread(), 0u);
  }
}

// The three flags are, in order: the first character clears the field, the cursor starts at the
// end, and typing inserts instead of overwriting. Typing x into Anna shows them apart: cursor at
// the start gives xAnna when inserting and xnna when overwriting.
TEST_F(LineInputTest, SettingsChangeTheStart) {
  struct Case {
    const char* what;
    FieldSettings settings;
    std::string result;
  } cases[] = {
      {"cursor at the start, no clearing", {false, false, true}, "xAnna"},
      {"and overwriting", {false, false, false}, "xnna"},
      {"clearing from the start", {true, false, true}, "x"},
      {"cursor at the end, no clearing", {false, true, true}, "Annax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    door->field = c.settings;
    std::string text = "Anna";
    Edit(text, 10, "x\r", CharsOf("\r"));
    EXPECT_EQ(text, c.result);
  }
}

// A back-quote already in the text is shown as a character, not obeyed.
TEST_F(LineInputTest, StoredBackQuoteIsShownAsItIs) {
  std::string text = "a`f12:b";
  door->out->MoveCursor(10, 5);
  sys.keyboard.Type("\r");
  EditField(*door, text, 10, CharRange(32, 126), CharsOf("\r"), '.');
  // The text has 7 characters, so three of the ten cells hold the fill character and the cursor
  // stands at column 10 + 7 = 17. Had the back-quote been obeyed, the code after it would be
  // missing from the row.
  EXPECT_EQ(Row(5, 10, 19), "a`f12:b...");
  EXPECT_EQ(door->out->CursorColumn(), 17);
}

// The accepted set of 32 to 126 contains the back-quote in this test and in the key table alike,
// so it is the markup setting that decides whether it is refused.
TEST_F(LineInputTest, MarkupOffAcceptsTheBackQuote) {
  door->emulation.markupEnabled = false;
  std::string text;
  Edit(text, 5, "`\r", CharsOf("\r"));
  EXPECT_EQ(text, "`");
}

// Only the changed cells are drawn, on the local screen and for the caller.
TEST_F(LineInputTest, FieldOnTheScreen) {
  std::string text = "Anna";
  door->out->MoveCursor(10, 5);
  sys.keyboard.Type("\r");
  EditField(*door, text, 10, CharRange(32, 126), CharsOf("\r"), '.');
  EXPECT_EQ(Row(5, 10, 19), "Anna......");

  // The text is carried from step to step, so each row starts from the result of the row above and
  // the order matters. In the first, the cursor starts at column 14 behind Anna, Left takes it to
  // 13, and the inserted x moves it back to 14.
  struct Step {
    std::string keys;
    std::string shown;
    int cursor;
  } steps[] = {
      {Ext(kLeft) + "x", "Annxa.....", 14},       // insert moves the rest right
      {Ext(kHome) + Ext(kDel), "nnxa......", 10},  // delete pulls it back
      {Ext(kEnd) + "\b", "nnx.......", 13},
      {"Q", "Q.........", 11},                    // first key: the old text goes
      {"\x19", "..........", 10},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.shown);
    door->out->MoveCursor(10, 5);
    Keys(step.keys);
    // Escape is the only terminator here and lies outside the accepted characters, so it ends the
    // step without changing the text.
    sys.keyboard.Type("\x1b");
    EditField(*door, text, 10, CharRange(32, 126), CharsOf("\x1b"), '.');
    EXPECT_EQ(Row(5, 10, 19), step.shown);
    EXPECT_EQ(door->out->CursorColumn(), step.cursor);
    EXPECT_EQ(door->out->CursorRow(), 5);
  }
  // The caller's terminal got the same picture: the last edit only erased.
  EXPECT_NE(sys.link.Sent().find("\b.\b"), std::string::npos);
}

// Dates go in as month-day-year, so 03-05-26 is 5 March. A format of 0 means the caller's own
// setting, and another value overrides it: with the caller on format 1, a 7 still gives the month
// name. The numeric form has a trailing blank, which makes it as wide as the nine characters of
// 05-Mar-26.
TEST_F(LineInputTest, DatesUseTheCallersFormat) {
  door->exitInfo.user.dateFormat = 4;
  EXPECT_EQ(FormatDate(*door, "03-05-26", 0), "05-Mar-26");  // the month names without a language file
  door->exitInfo.user.dateFormat = 1;
  EXPECT_EQ(FormatDate(*door, "03-05-26", 0), "05-03-26 ");
  EXPECT_EQ(FormatDate(*door, "03-05-26", 7), "05-Mar-26");
}

}  // namespace
}  // namespace kelmar::test
