// The sysop's user editor on the fake PC: a started door with a caller on
// the link, the form driven by the sysop's keys, the record read back.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/input.h"
#include "framework/core/sysop_hooks.h"
#include "pc/keyboard.h"
#include "services/host/crc32.h"
#include "services/screens/user_editor.h"
#include "tests/sysop/sysop_fixture.h"

namespace kelmar::test {
namespace {

// Tab n times: from field 1, to field n + 1.
std::string Tabs(int n) { return std::string(static_cast<std::size_t>(n), '\t'); }
const std::string kShiftTab = Ext(pc::scan::kShiftTab);

class UserEditorTest : public SysopFixture {
 protected:
  void SetUp() override {
    Remote();
    UserRecord& u = door->exitInfo.user;
    u.lastDate = "03-04-26";
    u.passwordCrc = NameCrc("OLD");
    u.attribute = kAttrAnsi;
    u.screenLength = 24;
    u.dateFormat = 1;
    door->exitInfo.extension[17] = 0x42;
    base_ = u;
    Reset();
  }
  // The caller at the menu, and the record as the call began.
  void Reset() {
    door->exitInfo.user = base_;
    before_ = EncodeUserRecord(base_);
    ShowStatusPage(*door, 1, PageShow::kRedraw);
    door->out->MoveCursor(7, 9);
    door->out->Write("The caller's menu");
    door->out->Flush();
    sys.link.TakeSent();
    asked_ = false;
  }

  // The sysop opens the form and types `keys` into it, a key every 100 ms;
  // when the save question shows, `answer` (if the question never shows,
  // nothing answers).
  void Edit(std::string_view keys, std::string answer = "y") {
    std::uint64_t at = sys.clock.MonotonicMs();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      at += 100;
      if (keys[i] == '\0' && i + 1 < keys.size()) {
        sys.keyboard.TypeExtendedAt(at, static_cast<std::uint8_t>(keys[++i]));
      } else {
        sys.keyboard.TypeAt(at, keys.substr(i, 1));
      }
    }
    sys.waiter.beforeWait = [this, answer] {
      lastScreen_ = Screen();
      // Every screen, so that the checks for what never shows see them all
      // (a form that never closes would grow it without end: that fails).
      if (screens_.size() < kScreensKept) {
        screens_ += lastScreen_;
      } else if (!tooManyScreens_) {
        tooManyScreens_ = true;
        ADD_FAILURE() << "more than " << kScreensKept << " bytes of screens";
      }
      if (!asked_ && Row(23).find("Save changes (Y/n)") != std::string::npos) {
        asked_ = true;
        // Centred on row 23, row 24 blank, both in the status colours.
        EXPECT_EQ(Row(23).find("Save changes"), 31u);
        EXPECT_EQ(Attr(32, 23), StatusColour(door->bbs.host));
        EXPECT_EQ(Row(24), std::string(80, ' '));
        onQuestion();
        sys.keyboard.Type(answer);
      }
    };
    EditUser(*door);
    sys.waiter.beforeWait = nullptr;
  }

  UserRecord base_;
  std::array<std::uint8_t, kUserRecordSize> before_{};
  bool asked_ = false;
  static constexpr std::size_t kScreensKept = 4'000'000;
  std::string screens_;     // the local screen at every wait
  bool tooManyScreens_ = false;
  std::string lastScreen_;  // and at the last one
  std::function<void()> onQuestion = [] {};
};

TEST_F(UserEditorTest, EscapeAtOnceAsksNothingAndLeavesEverythingAsItWas) {
  const auto cells = sys.video.Cells();
  const int column = sys.video.CursorColumn(), row = sys.video.CursorRow();
  const std::uint8_t colour = door->out->CurrentColour();
  door->hooks.keys[pc::scan::kUp] = OneMinuteMore;
  Edit("\x1b", "n");
  EXPECT_FALSE(asked_);
  EXPECT_NE(screens_.find("Edit user"), std::string::npos);
  EXPECT_TRUE(sys.video.Cells() == cells);
  EXPECT_EQ(sys.video.CursorColumn(), column);
  EXPECT_EQ(sys.video.CursorRow(), row);
  EXPECT_EQ(door->out->CurrentColour(), colour);
  EXPECT_EQ(EncodeUserRecord(door->exitInfo.user), before_);
  EXPECT_EQ(sys.link.TakeSent(), "");
  EXPECT_FALSE(door->line.remoteSuspended);
  EXPECT_FALSE(door->statusLine.hold);
  EXPECT_TRUE(door->emulation.markupEnabled);
  EXPECT_TRUE(door->hooks.keys[pc::scan::kUp]);
  EXPECT_EQ(door->exitInfo.statusLinePage, 1);
}

TEST_F(UserEditorTest, TheFormShowsTheRecord) {
  UserRecord& u = door->exitInfo.user;
  u.flags[1] = 5;
  u.sex = 2;
  u.dateFormat = 4;
  u.defaultProtocol = 'Z';
  u.security = 120;
  u.location = "Price `f12: Town";  // a back-quote shows as it is
  Edit("\x1b", "n");
  for (const char* shown : {"Joe Caller", "Not visible", "X-X-----", "Female ", "DD-Mmm-YY", "03-04-26",
                            "Price `f12: Town", "120\xB0\xB0", "45\xB0\xB0\xB0", "Protocol       : Z"})
    EXPECT_NE(screens_.find(shown), std::string::npos) << shown;
  // Rows 24 and 25: the help line and the empty status page.
  EXPECT_NE(screens_.find("(ESC) Exit"), std::string::npos);
}

// One field changed, then Escape and Y: what the record holds.
struct FieldCase {
  const char* name;
  std::string keys;  // from field 1, up to the Escape that leaves the form
  std::function<void(const UserRecord&)> check;
};

TEST_F(UserEditorTest, FieldEdits) {
  const std::vector<FieldCase> cases = {
      {"name", "New Name\t", [](const UserRecord& u) { EXPECT_EQ(u.name, "New Name"); }},
      {"a back-quote can be typed", "J`oe\t", [](const UserRecord& u) { EXPECT_EQ(u.name, "J`oe"); }},
      {"security", Tabs(4) + "64000", [](const UserRecord& u) { EXPECT_EQ(u.security, 64000); }},
      {"70000 is refused until a value in bounds", Tabs(4) + "70000\t123\t",
       [](const UserRecord& u) { EXPECT_EQ(u.security, 123); }},
      {"X-x----- sets bits 0 and 2", Tabs(7) + "X-x-----", [](const UserRecord& u) { EXPECT_EQ(u.flags[0], 5); }},
      {"a short flag entry is padded", Tabs(8) + "xx\t", [](const UserRecord& u) { EXPECT_EQ(u.flags[1], 3); }},
      {"credit, 32 bits", Tabs(11) + "9999999", [](const UserRecord& u) { EXPECT_EQ(u.credit, 9999999); }},
      {"sex steps with Space", Tabs(14) + "  \t", [](const UserRecord& u) { EXPECT_EQ(u.sex, 2); }},
      {"sex cycles through unknown", Tabs(14) + "    \t", [](const UserRecord& u) { EXPECT_EQ(u.sex, 1); }},
      {"comment", Tabs(19) + "Nice\t", [](const UserRecord& u) { EXPECT_EQ(u.comment, "Nice"); }},
      {"last time's minutes", Tabs(21) + "5\t", [](const UserRecord& u) { EXPECT_EQ(u.lastTime, "00:05"); }},
      {"month 7 stores 07", Tabs(22) + "7\t", [](const UserRecord& u) { EXPECT_EQ(u.lastDate, "07-04-26"); }},
      {"an emptied month stores 00", Tabs(22) + "\x19\t",
       [](const UserRecord& u) { EXPECT_EQ(u.lastDate, "00-04-26"); }},
      {"birth year", Tabs(33) + "70", [](const UserRecord& u) { EXPECT_EQ(u.birthDate, "00-00-70"); }},
      {"screen length takes 10 to 66 in two digits", Tabs(35) + "5\t67" "66",
       [](const UserRecord& u) { EXPECT_EQ(u.screenLength, 66); }},
      {"date format steps from 1 to 2", Tabs(38) + " \t", [](const UserRecord& u) { EXPECT_EQ(u.dateFormat, 2); }},
      {"date format cycles from 4 to 1", Tabs(38) + "     \t", [](const UserRecord& u) { EXPECT_EQ(u.dateFormat, 2); }},
      {"last message area", Tabs(48) + "201\t200\t", [](const UserRecord& u) { EXPECT_EQ(u.msgArea, 200); }},
      {"Shift-Tab on Name goes to Language", kShiftTab + "7\t", [](const UserRecord& u) { EXPECT_EQ(u.language, 7); }},
      {"Tab on Language goes to Name", kShiftTab + "\tZed\t", [](const UserRecord& u) { EXPECT_EQ(u.name, "Zed"); }},
      {"Up and Down move as Shift-Tab and Tab",
       Ext(pc::scan::kDown) + Ext(pc::scan::kDown) + Ext(pc::scan::kUp) + "Alias\t",
       [](const UserRecord& u) { EXPECT_EQ(u.handle, "Alias"); }},
      {"Left at the start and Right at the end", Tabs(2) + Ext(pc::scan::kRight) + Ext(pc::scan::kLeft) +
                                                     Ext(pc::scan::kHome) + Ext(pc::scan::kLeft) + "Alias\t",
       [](const UserRecord& u) { EXPECT_EQ(u.handle, "Alias"); }},
      {"the protocol letter", kShiftTab + kShiftTab + "Z",
       [](const UserRecord& u) { EXPECT_EQ(u.defaultProtocol, 'Z'); }},
      {"flags window: Shift-Tab on Deleted goes to Post bill, Y there to Deleted",
       Tabs(39) + "\r" + kShiftTab + "yy\x1b",
       [](const UserRecord& u) {
         EXPECT_EQ(u.attribute2 & kAttr2PostBill, kAttr2PostBill);
         EXPECT_EQ(u.attribute & kAttrDeleted, kAttrDeleted);
       }},
      {"flags window: N clears, Escape continues at Uploads", Tabs(39) + "\r\t\t\tN\x1b" "9\t",
       [](const UserRecord& u) {
         EXPECT_EQ(u.attribute & kAttrAnsi, 0);
         EXPECT_EQ(u.uploads, 9);
       }},
      {"flags window: Tab on Post bill goes to Deleted", Tabs(39) + "\r" + kShiftTab + "\tY\x1b",
       [](const UserRecord& u) { EXPECT_EQ(u.attribute, kAttrAnsi | kAttrDeleted); }},
      {"flags window: AVATAR is the second byte's bit 1", Tabs(39) + "\r\t\t\t\tY\x1b",
       [](const UserRecord& u) { EXPECT_EQ(u.attribute2, kAttr2Avatar); }},
      {"a new password is kept as its checksum", Tabs(3) + "\ryS3cret\r",
       [](const UserRecord& u) { EXPECT_EQ(u.passwordCrc, NameCrc("S3CRET")); }},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Edit(c.keys + "\x1b");
    EXPECT_TRUE(asked_);
    c.check(door->exitInfo.user);
    EXPECT_EQ(sys.keyboard.Unread(), 0u);
    EXPECT_TRUE(door->input.localKeys.empty());
    EXPECT_EQ(sys.link.TakeSent(), "");
    EXPECT_EQ(Row(9, 7, 23), "The caller's menu");  // the screen is back
  }
}

TEST_F(UserEditorTest, EscapeInARefusedNumberRestoresTheOldValueAndAsksNothing) {
  Edit(Tabs(4) + "70000\t\x1b", "n");
  EXPECT_FALSE(asked_);
  EXPECT_NE(screens_.find("Security: 70000"), std::string::npos);  // still open after the Tab
  EXPECT_EQ(door->exitInfo.user.security, 50);
  EXPECT_EQ(EncodeUserRecord(door->exitInfo.user), before_);
}

TEST_F(UserEditorTest, FieldsPassedOverKeepWhatTheyCannotShow) {
  UserRecord& u = door->exitInfo.user;
  u.comment = std::string(80, 'c');  // the form shows 66
  u.noCalls = 123456789;             // above the field's 7 digits
  u.credit = -5;
  u.screenLength = 0;                // outside 10 to 66
  u.sex = 9;
  u.handle = "Ann\x0C\x01";           // codes that would clear the screen, wait for Enter
  const auto kept = EncodeUserRecord(u);
  Edit(Tabs(54) + "\x1b", "n");      // every field once, back to Name
  EXPECT_FALSE(asked_);
  EXPECT_EQ(EncodeUserRecord(door->exitInfo.user), kept);
  // The form was still whole at the last key.
  EXPECT_NE(lastScreen_.find("Edit user"), std::string::npos);
  EXPECT_NE(lastScreen_.find("Handle  : Ann??\xB0"), std::string::npos);
}

TEST_F(UserEditorTest, NoDiscardsEveryChangeAndTheNewPassword) {
  Edit(Tabs(3) + "\rynewpass\r" "51\t" + Tabs(2) + "X-x-----" + "\x1b", "n");
  EXPECT_TRUE(asked_);
  EXPECT_EQ(EncodeUserRecord(door->exitInfo.user), before_);
  EXPECT_EQ(door->exitInfo.user.passwordCrc, NameCrc("OLD"));
  EXPECT_EQ(door->exitInfo.extension[17], 0x42);
}

TEST_F(UserEditorTest, EnterKeepsTheChanges) {
  Edit(Tabs(4) + "51\t\x1b", "\r");
  EXPECT_TRUE(asked_);
  EXPECT_EQ(door->exitInfo.user.security, 51);
}

TEST_F(UserEditorTest, PasswordEntriesThatChangeNothing) {
  for (const std::string keys : {"\ryabc\x1b", "\ry\r", "\rn", "\r\x1b", "\r\r", "x\t"}) {
    Reset();
    Edit(Tabs(3) + keys + "\x1b", "n");
    EXPECT_EQ(door->exitInfo.user.passwordCrc, NameCrc("OLD")) << keys;
    EXPECT_FALSE(asked_) << keys;
  }
}

TEST_F(UserEditorTest, ThePasswordNeverShowsAndIsNeverLogged) {
  Edit(Tabs(3) + "\ryHush\b\bidden\r\x1b");
  EXPECT_EQ(door->exitInfo.user.passwordCrc, NameCrc("HUIDDEN"));
  EXPECT_NE(screens_.find("Enter new password? (y,N)"), std::string::npos);
  EXPECT_NE(screens_.find("New password : *******"), std::string::npos);
  EXPECT_EQ(screens_.find("Hu"), std::string::npos);
  EXPECT_EQ(screens_.find("idden"), std::string::npos);
  EXPECT_EQ(Log().find("idden"), std::string::npos);
  EXPECT_EQ(sys.link.TakeSent(), "");
}

TEST_F(UserEditorTest, OnlyTheTimeLimitChangedAsksNothingAndKeepsIt) {
  Edit(Tabs(34) + "99\t\x1b", "n");
  EXPECT_FALSE(asked_);
  EXPECT_EQ(door->exitInfo.timeLimit, 99);
  // Discarding the other changes keeps the new time limit too.
  Edit(Tabs(4) + "70\t" + Tabs(29) + "88\t\x1b", "n");
  EXPECT_TRUE(asked_);
  EXPECT_EQ(door->exitInfo.timeLimit, 88);
  EXPECT_EQ(door->exitInfo.user.security, 50);
}

TEST_F(UserEditorTest, TheQuestionIsOnTheLocalKeyboardOnly) {
  // The caller answers first; the question waits for the sysop.
  onQuestion = [this] {
    sys.link.CallerSends("n");
    sys.keyboard.TypeAt(sys.clock.MonotonicMs() + 1500, "Y");
  };
  Edit(Tabs(4) + "77\t\x1b", "");
  ASSERT_TRUE(asked_);
  EXPECT_EQ(door->exitInfo.user.security, 77);
  EXPECT_EQ(door->input.remoteKeys, "n");  // the caller's key waits for the menu
  EXPECT_EQ(Row(23, 1, 40), std::string(40, ' '));  // the question is gone again
}

TEST_F(UserEditorTest, AMinuteOfTheCallIsNoChange) {
  KeyWaiting(*door);  // the first tick sample
  door->input.minuteTicks = kTicksPerMinute - 1;
  const std::int16_t used = door->exitInfo.user.elapsed;
  Edit("\t\t\x1b", "n");
  EXPECT_FALSE(asked_);
  EXPECT_EQ(door->exitInfo.user.elapsed, used + 1);
  EXPECT_EQ(door->exitInfo.timeLimit, 44);
  // Discarding changes keeps the minute counted.
  door->input.minuteTicks = kTicksPerMinute - 1;
  Edit(Tabs(4) + "9\t\x1b", "n");
  EXPECT_TRUE(asked_);
  EXPECT_EQ(door->exitInfo.user.elapsed, used + 2);
  EXPECT_EQ(door->exitInfo.user.security, 50);
}

TEST_F(UserEditorTest, AltEOpensTheFormFromTheKeyCheck) {
  door->hooks.keys[pc::scan::kAltE] = EditUser;
  door->hooks.keys[pc::scan::kAltS] = [](Door& d) { d.exitInfo.user.security = 1; };
  sys.keyboard.TypeExtended(pc::scan::kAltE);
  // ALT-S inside the form is only a key for the form: no procedure runs.
  Keys(Tabs(4) + "61" + Ext(pc::scan::kAltS) + "\t\x1by");
  KeyWaiting(*door);
  EXPECT_EQ(door->exitInfo.user.security, 61);
  EXPECT_TRUE(door->hooks.hooksEnabled);
  EXPECT_EQ(sys.keyboard.Unread(), 0u);
}

}  // namespace
}  // namespace kelmar::test
