// The built door on the sample BBS with the host's external editor: a small
// script on the terminal the door relays to the caller, over a plain socket
// link and over telnet. What the caller types there becomes the message;
// a caller who hangs up while it runs ends the editor and the door.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/records/exitinfo_record.h"
#include "services/host/host_config_record.h"
#include "tests/harness/bytes.h"
#include "tests/harness/drop_file.h"
#include "tests/harness/caller_steps.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"
#include "tests/writer/hudson_files.h"
#include "tests/harness/door_session.h"
#include "tests/writer/kelbase_check.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;

const std::string kNode = std::string(mkbbs::kNodeDir);
const std::string kDropFile = kNode + "/EXITINFO.BBS";

// Shows a prompt, reads one line from its terminal and writes it as the
// message text; its session id goes to editor.sid first.
constexpr char kLineEditor[] =
    "#!/bin/sh\n"
    "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat\n"
    "echo $sid > editor.sid\n"
    "printf 'Script editor ready> '\n"
    "IFS= read -r line\n"
    "printf '%s\\r\\n' \"$line\" > MSGTMP\n";
// Ignores SIGHUP (and so does the sleep it starts), so only the door's
// SIGTERM ends it.
constexpr char kStubbornEditor[] =
    "#!/bin/sh\n"
    "trap '' HUP\n"
    "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat\n"
    "echo $sid > editor.sid\n"
    "printf 'Script editor ready> '\n"
    "while :; do sleep 1; done\n";

// The processes of session `sid` that still run (zombies have ended).
std::vector<int> LiveProcessesOf(int sid) {
  std::vector<int> live;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    int ppid = 0, pgrp = 0, session = 0;
    fields >> state >> ppid >> pgrp >> session;
    if (session == sid && state != "Z") live.push_back(std::stoi(name));
  }
  return live;
}

class ExternalEditorProgram {
 public:
  ExternalEditorProgram(const char* script, bool telnet) : telnet_(telnet) {
    EXPECT_TRUE(WriteSampleBbs(h));
    std::filesystem::remove(h.Dir() / mkbbs::kDoorDir / "TAGLINES.TXT");
    h.WriteFile("editor.sh", script);
    std::filesystem::permissions(h.Dir() / "editor.sh", std::filesystem::perms::owner_all);
    ChangeHostConfig(h, [&](HostConfig& host) { host.editorCommand = (h.Dir() / "editor.sh").string(); });
    // Public Forum (Local, no private question), with the full-screen editor.
    ChangeDropFile(h, kDropFile, [](ExitInfoRecord& r) {
      r.user.msgArea = 3;
      r.user.attribute |= kAttrFullScreenEditor;
    });
    given = h.ReadFile(kDropFile).value_or("");
    h.env["COMSPEC"] = "/bin/sh";
    if (telnet) h.env["KELMAR_COM1"] = "fd:3,telnet";
    before = ReadHudson(h);
  }
  // Every test leaves a base that kelbase finds sound.
  ~ExternalEditorProgram() { ExpectSoundBase(h); }
  std::string Enter() const { return telnet_ ? "\r\n" : "\r"; }
  void When(const std::string& text, const std::string& keys) { TypeWhenShown(h, text, keys, kWait); }
  // From the start to the editor's prompt on the caller's screen.
  void ToTheEditor() {
    ASSERT_TRUE(h.Start(kDoor, h.Dir() / kNode));
    When("continue", Enter());
    When("min. remaining", "M");
    When("To      :", "all" + Enter());
    When("Subject :", "Typed outside" + Enter());
    When("Upload prepared message ?", "n");
    ASSERT_TRUE(h.WaitForCallerText("Script editor ready>", kWait)) << h.CallerScreen().Text() << h.Output();
  }
  int EditorSession() const { return std::stoi(h.ReadFile(kNode + "/editor.sid").value_or("0")); }
  std::string Log() const { return h.ReadFile("RA/RA.LOG").value_or(""); }

  Harness h;
  HudsonFiles before;
  std::string given;

 private:
  bool telnet_;
};

class ExternalEditorLink : public ::testing::TestWithParam<bool> {};

// The line typed on the editor's terminal is the message, exactly.
TEST_P(ExternalEditorLink, WhatTheCallerTypesInTheEditorIsSaved) {
  ExternalEditorProgram p(kLineEditor, GetParam());
  p.ToTheEditor();
  p.h.CallerTypes("Typed by the caller, word for word" + p.Enter());
  ASSERT_TRUE(p.h.WaitForCallerText("to disk...", kWait)) << p.h.CallerScreen().Text();
  p.When("min. remaining", "Q");
  const auto status = p.h.WaitExit(kWait);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();

  ExpectedMessage m;
  m.header.board = 3;
  m.header.fromName = "Joe Caller";
  m.header.toName = "all";
  m.header.subject = "Typed outside";
  m.header.attributes = 0x40;
  m.beforeBody = "\x01PID: Kelmar 1.30+\r\x01MSGID: 2:280/1.0 ";
  m.body = "Typed by the caller, word for word\r... Kelmar, the best there is !!!\r--- Kelmar 1.30+\r";
  ExpectAppended(p.h, p.before, {m});
  EXPECT_FALSE(std::filesystem::exists(p.h.Dir() / kNode / "MSGTMP"));
}

// The caller hangs up while the editor runs: the editor's whole session
// ends (by SIGHUP, or SIGTERM 5 s later when it ignores SIGHUP) and the
// door ends as for any lost carrier, all within 10 s.
TEST_P(ExternalEditorLink, AHangUpInTheEditorEndsTheEditorAndTheDoor) {
  for (const char* script : {kLineEditor, kStubbornEditor}) {
    SCOPED_TRACE(script == kLineEditor ? "ends on SIGHUP" : "ignores SIGHUP");
    ExternalEditorProgram p(script, GetParam());
    p.ToTheEditor();
    const int sid = p.EditorSession();
    ASSERT_GT(sid, 0);
    ASSERT_FALSE(LiveProcessesOf(sid).empty());
    const std::size_t logBefore = p.Log().size();

    const std::int64_t from = NowMs();
    p.h.HangUp();
    const auto status = p.h.WaitExit(15s);
    ASSERT_TRUE(status) << "still running 15 s after the hang-up";
    EXPECT_LE(NowMs() - from, 10000);
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe() << p.h.Output();
    EXPECT_TRUE(LiveProcessesOf(sid).empty()) << "the editor's session still runs";

    const std::string logged = p.Log().substr(logBefore);
    EXPECT_NE(logged.find("Carrier lost."), std::string::npos) << logged;
    EXPECT_EQ(logged.find("not written back"), std::string::npos) << logged;
    EXPECT_TRUE(WrittenBackButTheTime(p.h.ReadFile(kDropFile).value_or(""), p.given));
    EXPECT_FALSE(std::filesystem::exists(p.h.Dir() / mkbbs::kSemaphoreDir / "USERDOES.1"));
    EXPECT_EQ(ReadHudson(p.h), p.before);
    EXPECT_FALSE(std::filesystem::exists(p.h.Dir() / kNode / "MSGTMP"));
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTelnet, ExternalEditorLink, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Telnet" : "PlainSocket");
                         });

}  // namespace
}  // namespace kelmar::test
