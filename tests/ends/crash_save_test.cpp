// The crash save on its own: what it writes from the parts prepared ahead,
// the day its log line takes, and the date arithmetic it stands on.
#include "pc/crash_save.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/fakes/fake_system.h"
#include "pc/linux_devices.h"
#include "tests/harness/bytes.h"

namespace kelmar::test {
namespace {

using pc::CrashSave;

pc::DosDate LocalToday(long shiftDays = 0) {
  const time_t now = time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  pc::DosDate today;
  today.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  today.month = static_cast<std::uint8_t>(local.tm_mon + 1);
  today.day = static_cast<std::uint8_t>(local.tm_mday);
  return pc::DateOfDay(pc::DayNumber(today) + shiftDays);
}

// Minutes since local midnight of an "HH:MM" text.
int MinuteOfDay(const std::string& text) {
  return std::stoi(text.substr(0, 2)) * 60 + std::stoi(text.substr(3, 2));
}
int MinuteNow() {
  const time_t now = time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 60 + local.tm_min;
}

class CrashSaveTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  pc::TempDirectory dir_;
  CrashSave save_;
};

TEST_F(CrashSaveTest, WritesThePreparedFilesOnceWithTheTimeOfTheCrash) {
  std::vector<std::uint8_t> image(2363);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  WriteAll(Path("EXITINFO.BBS"), std::string(3000, 'x'));  // longer: the rest stays
  WriteAll(Path("USERDOES.1"), "Using a door\r\n");
  ASSERT_TRUE(save_.SetDropFile(Path("EXITINFO.BBS"), std::vector<std::uint8_t>(2363, 0), 1307));
  save_.UpdateDropImage(image);  // the record changed since
  ASSERT_TRUE(save_.SetLogFile(Path("RA.LOG"), LocalToday(), "> 01-Jan ", "> 02-Jan "));
  ASSERT_TRUE(save_.SetLogText(SIGSEGV, " RA01 Runtime error 216\r\n"));
  ASSERT_TRUE(save_.SetLogText(SIGFPE, " RA01 Runtime error 200\r\n"));
  ASSERT_TRUE(save_.SetNodeFile(Path("USERDOES.1")));

  const CrashSave::Saved saved = save_.Save(SIGFPE);
  EXPECT_TRUE(saved.dropFile && saved.logLine && saved.nodeFile);

  const std::string written = ReadAll(Path("EXITINFO.BBS"));
  ASSERT_EQ(written.size(), 3000u);
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (i >= 1307 && i < 1313) continue;
    ASSERT_EQ(static_cast<std::uint8_t>(written[i]), image[i]) << "offset " << i;
  }
  EXPECT_EQ(written.substr(2363), std::string(637, 'x'));
  ASSERT_EQ(written[1307], 5);
  ASSERT_EQ(written[1310], ':');
  EXPECT_LE(std::abs(MinuteOfDay(written.substr(1308, 5)) - MinuteNow()) % (24 * 60 - 1), 1);

  const std::string log = ReadAll(Path("RA.LOG"));
  ASSERT_EQ(log.size(), std::string("> 01-Jan HH:MM:SS RA01 Runtime error 200\r\n").size()) << log;
  EXPECT_EQ(log.substr(0, 9), "> 01-Jan ");
  EXPECT_EQ(log[11], ':');
  EXPECT_EQ(log[14], ':');
  EXPECT_LE(std::abs(MinuteOfDay(log.substr(9, 5)) - MinuteNow()) % (24 * 60 - 1), 1);
  EXPECT_EQ(log.substr(17), " RA01 Runtime error 200\r\n");
  EXPECT_FALSE(std::filesystem::exists(Path("USERDOES.1")));

  // Once only: a second crash (inside the save) writes nothing more.
  WriteAll(Path("USERDOES.1"), "again");
  const CrashSave::Saved again = save_.Save(SIGSEGV);
  EXPECT_FALSE(again.dropFile || again.logLine || again.nodeFile);
  EXPECT_EQ(ReadAll(Path("RA.LOG")), log);
  EXPECT_TRUE(std::filesystem::exists(Path("USERDOES.1")));
}

// A call that went past midnight since the parts were made takes the next
// day's date; a signal without a text, a drop file that is gone, a part that
// does not fit: that part is left out, the others are still saved.
TEST_F(CrashSaveTest, TheDayAfterAndPartsLeftOut) {
  ASSERT_TRUE(save_.SetLogFile(Path("RA.LOG"), LocalToday(-1), "> yesterday ", "> today "));
  ASSERT_TRUE(save_.SetLogText(SIGSEGV, " text\r\n"));
  ASSERT_TRUE(save_.SetDropFile(Path("MISSING.BBS"), std::vector<std::uint8_t>(2363, 1), 1307));
  EXPECT_FALSE(save_.SetNodeFile(std::string(CrashSave::kMaxPath, 'a')));
  EXPECT_FALSE(save_.SetLogText(SIGBUS, std::string(CrashSave::kMaxText + 1, 'b')));

  CrashSave other;
  EXPECT_FALSE(other.SetDropFile(Path("X"), std::vector<std::uint8_t>(CrashSave::kMaxImage + 1), 1307));
  EXPECT_FALSE(other.SetDropFile(Path("X"), std::vector<std::uint8_t>(1000), 1307));  // time beyond the image
  EXPECT_FALSE(other.HasDropFile());

  const CrashSave::Saved saved = save_.Save(SIGSEGV);
  EXPECT_TRUE(saved.logLine);
  EXPECT_FALSE(saved.dropFile);  // never created
  EXPECT_FALSE(std::filesystem::exists(Path("MISSING.BBS")));
  EXPECT_EQ(ReadAll(Path("RA.LOG")).substr(0, 8), "> today ");

  CrashSave unknownSignal;
  ASSERT_TRUE(unknownSignal.SetLogFile(Path("OTHER.LOG"), LocalToday(), "> ", "> "));
  ASSERT_TRUE(unknownSignal.SetLogText(SIGSEGV, " text\r\n"));
  EXPECT_FALSE(unknownSignal.Save(SIGILL).logLine);
  EXPECT_FALSE(std::filesystem::exists(Path("OTHER.LOG")));
}

// The process's crash save runs first on a fatal signal, before the fatal
// handler: a handler stuck on a lock the crash left held (here one that
// never returns) no longer costs the caller's files, and the watchdog still
// ends the process.
TEST(CrashSaveDeathTest, TheProcessCrashSaveComesBeforeAHangingFatalHandler) {
  // Forked, not run again: the dying child writes into this test's directory.
  GTEST_FLAG_SET(death_test_style, "fast");
  pc::TempDirectory dir;
  const std::string drop = dir.path() + "/EXITINFO.BBS";
  const std::string node = dir.path() + "/USERDOES.1";
  WriteAll(drop, std::string(2363, '\0'));
  WriteAll(node, "x");
  EXPECT_EXIT(
      {
        pc::PollRegistry registry;
        pc::LinuxEvents events(registry);
        events.SetFatalSaveLimit(1);
        events.Crash().SetDropFile(drop, std::vector<std::uint8_t>(2363, 'k'), 1307);
        events.Crash().SetNodeFile(node);
        events.SetFatalHandler([](int) {
          for (;;) pause();
        });
        raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::string written = ReadAll(drop);
  ASSERT_EQ(written.size(), 2363u);
  EXPECT_EQ(written.substr(0, 1307), std::string(1307, 'k'));
  EXPECT_EQ(written[1307], 5);
  EXPECT_FALSE(std::filesystem::exists(node));
}

TEST(CrashSaveDates, DayNumbersAndTheDayAfter) {
  struct Case {
    pc::DosDate date;
    long day;
    pc::DosDate after;
  } cases[] = {
      {{1970, 1, 1, 4}, 0, {1970, 1, 2, 5}},
      {{1980, 1, 1, 2}, 3652, {1980, 1, 2, 3}},
      {{2000, 2, 28, 1}, 11015, {2000, 2, 29, 2}},
      {{2024, 12, 31, 2}, 20088, {2025, 1, 1, 3}},
      {{2026, 2, 28, 6}, 20512, {2026, 3, 1, 0}},
      {{2100, 2, 28, 0}, 47540, {2100, 3, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::DayNumber(c.date), c.day) << c.date.year << "-" << int(c.date.month) << "-" << int(c.date.day);
    const pc::DosDate back = pc::DateOfDay(c.day);
    EXPECT_EQ(back.year, c.date.year);
    EXPECT_EQ(back.month, c.date.month);
    EXPECT_EQ(back.day, c.date.day);
    EXPECT_EQ(back.dayOfWeek, c.date.dayOfWeek);
    const pc::DosDate next = pc::DayAfter(c.date);
    EXPECT_EQ(next.year, c.after.year);
    EXPECT_EQ(next.month, c.after.month);
    EXPECT_EQ(next.day, c.after.day);
    EXPECT_EQ(next.dayOfWeek, c.after.dayOfWeek);
  }
}

}  // namespace
}  // namespace kelmar::test

namespace kelmar::test {
namespace {

// What the door made goes: a file by itself, the upload directory with what
// is in it; one cleared before the crash stays. A second log line follows
// the first with the same lead and time.
TEST(CrashSaveLeftovers, RemovesWhatIsSetAndWritesTheSignalsLine) {
  pc::TempDirectory dir;
  const std::string base = dir.path() + "/";
  WriteAll(base + "KELMAR.$$$", "image");
  WriteAll(base + "KM_12.TXT", "message");
  std::filesystem::create_directory(base + "_KELMAR");
  WriteAll(base + "_KELMAR/PREPARED.TXT", "half an upload");
  WriteAll(base + "KEPT.TXT", "not the door's any more");
  CrashSave save;
  ASSERT_TRUE(save.SetLeftover(CrashSave::Leftover::kSwapFile, base + "KELMAR.$$$"));
  ASSERT_TRUE(save.SetLeftover(CrashSave::Leftover::kDownloadFile, base + "KEPT.TXT"));
  save.ClearLeftover(CrashSave::Leftover::kDownloadFile);
  ASSERT_TRUE(save.SetLeftover(CrashSave::Leftover::kUploadFile, base + "_KELMAR/KM.TMP"));
  ASSERT_TRUE(save.SetLeftover(CrashSave::Leftover::kUploadDirectory, base + "_KELMAR"));
  ASSERT_TRUE(save.SetLogFile(base + "RA.LOG", LocalToday(), "> ", "> "));
  ASSERT_TRUE(save.SetLogText(SIGSEGV, " Runtime error\r\n", " Ended by signal SIGSEGV\r\n"));

  const CrashSave::Saved saved = save.Save(SIGSEGV);
  EXPECT_EQ(saved.leftovers, 3);
  EXPECT_FALSE(std::filesystem::exists(base + "KELMAR.$$$"));
  EXPECT_FALSE(std::filesystem::exists(base + "_KELMAR"));
  EXPECT_TRUE(std::filesystem::exists(base + "KEPT.TXT"));
  EXPECT_TRUE(std::filesystem::exists(base + "KM_12.TXT"));
  const std::string log = ReadAll(base + "RA.LOG");
  ASSERT_EQ(log.size(), 10u + 16u + 10u + 26u) << log;
  EXPECT_EQ(log.substr(10, 16), " Runtime error\r\n");
  EXPECT_EQ(log.substr(0, 10), log.substr(26, 10));  // the same lead and time
  EXPECT_EQ(log.substr(36), " Ended by signal SIGSEGV\r\n");
}

}  // namespace
}  // namespace kelmar::test
