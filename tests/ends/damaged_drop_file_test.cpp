// A drop file too short to name the caller is refused as damaged, by name:
// on the sysop's screen, in the log and, when the caller's line opens, to
// the caller; one that reaches the end of the caller's name is read.
#include <gtest/gtest.h>

#include <string>

#include "tests/ends/ends_rig.h"

namespace kelmar::test {
namespace {

constexpr char kDamaged[] = "C:\\NODE1\\ExitInfo.BBS is damaged: too short for a drop file";

TEST(DamagedDropFile, TooShortToNameTheCallerIsRefusedByName) {
  struct Case {
    std::size_t size;
    bool lineOpens;
    const char* count;
  } cases[] = {
      {0, true, "(0 bytes)!"},
      {1, true, "(1 byte)!"},
      {276, true, "(276 bytes)!"},  // one short of the caller's name
      {0, false, "(0 bytes)!"},     // the caller's line does not open: screen and log only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.lineOpens ? "" : ", no line"));
    EndsRig rig;
    ASSERT_TRUE(rig.WriteBbs());
    const std::string dropFile = rig.DropFileBytes().substr(0, c.size);
    rig.h.WriteFile(EndsRig::DropFilePath(), dropFile);
    if (!c.lineOpens) rig.h.env["KELMAR_COM1"] = rig.h.Dir().string() + "/no-such-line";
    const std::size_t logBefore = rig.Log().size();
    ASSERT_TRUE(rig.Start());
    const auto status = rig.h.WaitExit(kWait);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();

    const std::string message = std::string(kDamaged) + " " + c.count;
    EXPECT_NE(rig.h.Output().find("\u25A0 " + message), std::string::npos) << rig.h.Output();
    EXPECT_NE(rig.Log().substr(logBefore).find("KM: " + message), std::string::npos) << rig.Log().substr(logBefore);
    if (c.lineOpens) {
      EXPECT_NE(rig.h.CallerBytes().find(message), std::string::npos) << rig.h.CallerBytes();
    } else {
      EXPECT_EQ(rig.h.CallerBytes(), "");
    }
    EXPECT_EQ(rig.DropFileBytes(), dropFile) << "a damaged drop file is left as it was";
    EXPECT_FALSE(rig.NodeFileExists());
  }
}

// 277 bytes reach the end of the caller's name: the file is read (the rest
// of the record is zeros, so no ANSI or AVATAR, which the door refuses in
// its own words), and written back whole.
TEST(DamagedDropFile, ReachingTheEndOfTheCallersNameIsRead) {
  EndsRig rig;
  ASSERT_TRUE(rig.WriteBbs());
  const std::string whole = rig.DropFileBytes();
  rig.h.WriteFile(EndsRig::DropFilePath(), whole.substr(0, 277));
  const std::size_t logBefore = rig.Log().size();
  ASSERT_TRUE(rig.Start());
  const auto status = rig.h.WaitExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  const std::string log = rig.Log().substr(logBefore);
  EXPECT_EQ(log.find("damaged"), std::string::npos) << log;
  EXPECT_NE(log.find("KM: Terminated!, no ANSI or AVATAR"), std::string::npos) << log;
  const std::string back = rig.DropFileBytes();
  ASSERT_EQ(back.size(), kExitInfoSize);
  EXPECT_EQ(back.substr(0, 277), whole.substr(0, 277));
}

}  // namespace
}  // namespace kelmar::test
