// The download file of the reader's D (KM_<n>.TXT in the door directory,
// which every node shares) is gone however the call ends while it waits to
// be sent: the caller hangs up, the BBS sends SIGTERM, the caller's time
// runs out. Each case sees the file there first, then the door end with
// exit code 0 and no KM_* file left.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/records/exitinfo_record.h"
#include "tests/harness/caller_steps.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"
#include "tests/harness/door_session.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;
const std::string kNode = std::string(mkbbs::kNodeDir);

std::vector<std::string> DownloadFiles(const Harness& h) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(h.Dir() / mkbbs::kDoorDir))
    if (entry.path().filename().string().rfind("KM_", 0) == 0) names.push_back(entry.path().filename().string());
  return names;
}

struct EndCase {
  const char* name;
  int timeLimit;          // minutes the caller has
  const char* faketime;   // the door's clocks, "" for real time
  std::function<void(Harness&)> end;
  const char* logLine;    // a line the log must hold afterwards, "" for none
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class DownloadEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(DownloadEnds, NoDownloadFileIsLeft) {
  const EndCase& c = GetParam();
  Harness h;
  ASSERT_TRUE(WriteSampleBbs(h));
  ChangeDropFile(h, kNode + "/EXITINFO.BBS", [&](ExitInfoRecord& r) {
    r.user.msgArea = 1;
    r.timeLimit = static_cast<std::uint16_t>(c.timeLimit);
  });
  h.faketime = c.faketime;
  ASSERT_TRUE(h.Start(kDoor, h.Dir() / kNode));
  TypeWhenShown(h, "continue", "\r", 10s);
  ASSERT_TRUE(h.WaitForCallerText("min. remaining", 10s)) << h.CallerScreen().Text();
  h.WaitUntilIdle();
  h.CallerTypes("L");
  TypeWhenShown(h, "Choice :", "F", 10s);
  TypeWhenShown(h, "top :", "D", 10s);
  ASSERT_TRUE(h.WaitForCallerText("for download or [CTRL-X] to abort.", 10s)) << h.CallerScreen().Text();
  EXPECT_EQ(DownloadFiles(h).size(), 1u);

  if (c.end) c.end(h);
  auto status = h.WaitExit(30s);
  ASSERT_TRUE(status) << h.CallerScreen().Text();
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  EXPECT_EQ(DownloadFiles(h), std::vector<std::string>{});
  if (*c.logLine) {
    const std::string log = h.ReadFile("RA/RA.LOG").value_or("");
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DownloadEnds,
    ::testing::Values(EndCase{"HangUp", 60, "", [](Harness& h) { h.HangUp(); }, "Carrier lost."},
                      EndCase{"Sigterm", 60, "", [](Harness& h) { h.Signal(SIGTERM); }, ""},
                      // One minute, ten times faster: the limit comes while
                      // the door waits at the download prompt.
                      EndCase{"TimeLimit", 1, "+0 x10", nullptr, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelmar::test
