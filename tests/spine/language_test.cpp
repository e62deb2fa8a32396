// Choosing the caller's language and reading its texts.
#include <gtest/gtest.h>

#include "framework/core/exit_chain.h"
#include "framework/core/startup.h"
#include "services/host/language.h"
#include "tests/harness/door_fixture.h"

namespace kelmar::test {
namespace {

class LanguageTest : public DoorFixture {
 protected:
  void SetUp() override {
    door->bbs.raDirectory = "C:\\RA\\";
    door->bbs.host.logFileName = "C:\\RA\\RA.LOG";
    door->phase.frameworkStarted = true;
    door->line.localMode = true;
  }
  void Load(std::uint8_t language) {
    door->exitInfo.user.language = language;
    LoadLanguage(*door);
  }
};

TEST_F(LanguageTest, LanguageZeroBecomesOne) {
  WriteLanguages({"C:\\RA\\ONE.RAL"});
  WriteRal("RA/ONE.RAL", {"Ja Yes"});
  Load(0);
  EXPECT_EQ(door->exitInfo.user.language, 1);
  EXPECT_EQ(GetText(door->bbs, 1), "Ja Yes");
  EXPECT_EQ(Screen().find("Unable"), std::string::npos);
}

TEST_F(LanguageTest, MissingRecordFallsBackToLanguageOne) {
  WriteLanguages({"C:\\RA\\ONE.RAL", "C:\\RA\\TWO.RAL"});
  WriteRal("RA/ONE.RAL", {"Ja"});
  Load(3);
  EXPECT_NE(Screen().find("Unable to use requested .RAL file. Trying language 1."), std::string::npos);
  EXPECT_EQ(GetText(door->bbs, 1), "Ja");
  EXPECT_EQ(door->bbs.language.ralPath, "C:\\RA\\ONE.RAL");
  EXPECT_TRUE(sys.link.Sent().empty());  // the sysop's screen only
}

TEST_F(LanguageTest, NothingAtAllUsesTheBuiltInTexts) {
  Load(2);
  const std::string screen = Screen();
  const std::string warning = "WARNING: Unable to open any .RAL file. Some text may be suppressed!";
  EXPECT_NE(screen.find("Unable to use language 1. Trying ENGLISH.RAL"), std::string::npos);
  EXPECT_NE(screen.find(warning), std::string::npos);
  EXPECT_NE(ReadText("RA/RA.LOG").find(warning), std::string::npos);
  EXPECT_EQ(door->exitInfo.user.language, 0);
  EXPECT_EQ(door->bbs.language.name, "Default");
  EXPECT_EQ(GetText(door->bbs, 65), "WARNING -- Time remaining:");
  EXPECT_EQ(GetText(door->bbs, 395), "Dec");
  EXPECT_EQ(GetText(door->bbs, 3), "");
}

// A text file too short for its count and index (0 or 1 byte, or fewer
// index words than texts) is one the door cannot use: it counts as missing,
// as the caller's language and as the last choice alike, instead of ending
// the door with a read error.
TEST_F(LanguageTest, ARalTooShortForItsIndexCountsAsMissing) {
  const std::string warning = "WARNING: Unable to open any .RAL file. Some text may be suppressed!";
  for (const std::string& bytes : {std::string(), std::string("\x01"), std::string("\x05\x00\x10\x00", 4)}) {
    SCOPED_TRACE(bytes.size());
    door = std::make_unique<Door>(sys.pc());
    SetUp();
    WriteLanguages({"C:\\RA\\ONE.RAL"});
    WriteText("RA/ONE.RAL", bytes);
    WriteText("ENGLISH.RAL", bytes);
    Load(1);
    EXPECT_NE(Screen().find("Unable to use language 1. Trying ENGLISH.RAL"), std::string::npos);
    EXPECT_NE(Screen().find(warning), std::string::npos);
    EXPECT_EQ(GetText(door->bbs, 65), "WARNING -- Time remaining:");
    EXPECT_FALSE(door->runtimeError);
  }
}

TEST_F(LanguageTest, EnglishRalInTheCurrentDirectoryIsTheLastChoice) {
  WriteRal("ENGLISH.RAL", {"One"});
  Load(1);
  EXPECT_EQ(GetText(door->bbs, 1), "One");
  EXPECT_EQ(door->exitInfo.user.language, 0);
}

TEST_F(LanguageTest, Texts) {
  std::vector<std::string> texts(70);
  texts[0] = "first";
  texts[1] = std::string("six\0\0", 5);     // trailing zero bytes are cut
  texts[64] = "\xFF\xFF";                   // nothing left: the default is used
  texts[69] = "last one";
  WriteLanguages({"C:\\RA\\T.RAL"});
  WriteRal("RA/T.RAL", texts);
  Load(1);
  EXPECT_EQ(GetText(door->bbs, 0), "");
  EXPECT_EQ(GetText(door->bbs, 1), "first");
  EXPECT_EQ(GetText(door->bbs, 2), "six");
  EXPECT_EQ(GetText(door->bbs, 3), "");
  EXPECT_EQ(GetText(door->bbs, 40), "minutes");                      // empty in the file
  EXPECT_EQ(GetText(door->bbs, 65), "WARNING -- Time remaining:");  // 255s only
  EXPECT_EQ(GetText(door->bbs, 70), "last one");
  EXPECT_EQ(GetText(door->bbs, 72), "");
  EXPECT_EQ(GetText(door->bbs, 258), "Press (Enter) to continue:");  // above N

  sys.faults.Fail(Fault(pc::FileOp::kRead, pc::dos::kReadFault, "T.RAL"));
  EXPECT_EQ(GetText(door->bbs, 40), "");  // a read error is empty, not the default
  CloseLanguage(door->bbs);
  EXPECT_EQ(door->bbs.languageFile.count, 0);
}

}  // namespace
}  // namespace kelmar::test
