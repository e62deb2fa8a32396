// Start-up, the drop files and the exit handler on the fake PC.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/exit_chain.h"
#include "framework/core/input.h"
#include "framework/records/runtime_error.h"
#include "framework/core/startup.h"
#include "pc/keyboard.h"
#include "services/host/page_status.h"
#include "tests/harness/door_fixture.h"
#include "tests/harness/drop_file.h"

namespace kelmar::test {
namespace {

class StartupTest : public DoorFixture {
 protected:
  // Runs the framework's start-up, then `after`, then the exit chain.
  int Run(const std::function<void(Door&)>& after = {}) {
    InstallFramework(*door);
    return RunDoor(*door, [&](Door& d) {
      StartDoor(d);
      if (after) after(d);
    });
  }
};



// Every refusal at start-up: its lines on the local screen (kept for
// standard error), its bells, exit code 0, its one line in the log where a
// log opens, the drop file written back only when it was read, no node
// activity file, nothing in the program's directory; the call never counts
// as started. "<BIN>" stands for a Linux program's directory.
struct Refusal {
  const char* name;
  std::function<void(DoorFixture&, const std::string& bin)> setUp;
  std::vector<std::string> lines;
  unsigned bells;
  const char* log;  // "" when none opens
  std::vector<std::string> logged;
  bool dropFileBack;
};

std::string WithBin(std::string text, const std::string& bin) {
  if (const auto at = text.find("<BIN>"); at != std::string::npos) text.replace(at, 5, bin);
  return text;
}

const Refusal kRefusals[] = {
    {"NoHost", [](DoorFixture&, const std::string&) {}, {"\xFE NO BBS SYSTEM DETECTED. Halting!"}, 3,
     "DOOR/TAVO.LOG", {"KM: NO BBS SYSTEM DETECTED. Halting!"}, false},
    {"NoHostNoDoorDirectory",
     [](DoorFixture& t, const std::string& bin) { t.sys.environment.SetProgramPath(bin + "kelmar"); },
     {"\xFE NO BBS SYSTEM DETECTED. Halting!"}, 3, "", {}, false},
    {"UnreadableConfig",
     [](DoorFixture& t, const std::string&) {
       t.StandardHost();
       t.sys.faults.Fail(Fault(pc::FileOp::kOpen, pc::dos::kAccessDenied, "CONFIG.RA"));
     },
     {"\xFE Error opening CONFIG.RA!", "\xFE Incompatible RA version, exiting!!!"}, 0, "DOOR/TAVO.LOG",
     {"KM: Error opening CONFIG.RA!", "KM: Incompatible RA version, exiting!!!"}, false},
    {"NoExitInfo", [](DoorFixture& t, const std::string&) { t.StandardHost(); },
     {"\xFE Error opening EXITINFO.BBS!"}, 0, "RA/RA.LOG", {"KM: Error opening EXITINFO.BBS! (C:\\RA\\ExitInfo.BBS)"},
     false},
    {"ExitInfoTooShort",
     [](DoorFixture& t, const std::string&) {
       t.StandardHost();
       t.WriteExitInfoFile("Test Caller", 0, 100);
     },
     {"\xFE C:\\RA\\ExitInfo.BBS is damaged: too short for a drop file (100 bytes)!"}, 3, "RA/RA.LOG",
     {"KM: C:\\RA\\ExitInfo.BBS is damaged: too short for a drop file (100 bytes)!"}, false},
    {"NoDropFileAtAll",
     [](DoorFixture& t, const std::string&) { t.sys.environment.Set("DORINFO", "C:\\BBS\\DORINFO1.DEF"); },
     {"\xFE Error opening DORINFO?.DEF!", "\xFE TAVO requires either EXITINFO.BBS (RA) or DORINFO?.DEF!"}, 3,
     "DOOR/TAVO.LOG", {"KM: Error opening DORINFO?.DEF! (C:\\BBS\\DORINFO1.DEF)"}, false},
    {"DamagedDorInfo",
     [](DoorFixture& t, const std::string&) {
       t.sys.environment.Set("DORINFO", "C:\\DORINFO1.DEF");
       t.WriteText("DORINFO1.DEF", "BBS\r\nA\r\nB\r\nLPT1\r\nfast\r\n0\r\nJoe\r\nCaller\r\nTown\r\n1\r\n10\r\n20\r\n");
     },
     {"\xFE C:\\DORINFO1.DEF is damaged: its port or speed cannot be read!"}, 3, "DOOR/TAVO.LOG",
     {"KM: C:\\DORINFO1.DEF is damaged: its port or speed cannot be read!"}, false},
    {"FossilDoesNotAnswer",
     [](DoorFixture& t, const std::string&) {
       t.StandardHost();
       t.WriteExitInfoFile("Test Caller", 2400);
       t.sys.link.SetDriverPresent(false);
     },
     {"Unable to initialize fossil driver!!"}, 3, "RA/RA.LOG", {"KM: Unable to initialize fossil driver!!"}, true},
    {"NoDoorDirectory",
     [](DoorFixture& t, const std::string& bin) {
       t.StandardHost();
       t.WriteExitInfoFile();
       t.sys.environment.SetProgramPath(bin + "kelmar");
     },
     {"\xFE KELMAR_DOOR_DIR is not set, and <BIN> holds no KELMAR.CFG: set it to the door's directory!"}, 3,
     "RA/RA.LOG", {"KM: KELMAR_DOOR_DIR is not set, and <BIN> holds no KELMAR.CFG: set it to the door's directory!"},
     false},
};

class StartupRefusalTest : public StartupTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StartupRefusalTest, ShowsRingsLogsAndEnds) {
  const Refusal& c = GetParam();
  MakeDir("BIN");
  const std::string bin = Native("BIN") + "/";
  c.setUp(*this, bin);
  const std::vector<std::uint8_t> given = Exists("RA/EXITINFO.BBS") ? ReadFile("RA/EXITINFO.BBS") : std::vector<std::uint8_t>{};
  EXPECT_EQ(Run(), 0);

  std::vector<std::string> lines;
  std::string shown;
  for (const std::string& line : c.lines) {
    lines.push_back(WithBin(line, bin));
    // A row of the screen for every 80 characters.
    for (std::size_t at = 0; at < lines.back().size(); at += pc::kColumns) {
      std::string row = lines.back().substr(at, pc::kColumns);
      while (row.ends_with(' ')) row.pop_back();
      shown += row + "\n";
    }
  }
  std::string screen = Screen();
  while (screen.ends_with("\n\n")) screen.pop_back();
  EXPECT_EQ(screen, shown);
  EXPECT_EQ(door->phase.refusal, lines);
  EXPECT_EQ(sys.video.TakeBells(), c.bells);
  EXPECT_FALSE(door->phase.startupFinished);
  for (const char* log : {"DOOR/TAVO.LOG", "RA/RA.LOG"}) {
    const std::string text = Exists(log) ? ReadText(log) : "";
    const bool here = std::string_view(log) == c.log;
    const std::size_t lines = here ? c.logged.size() : 0;
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), lines) << log << ": " << text;
    for (std::size_t i = 0; i < lines; ++i)
      EXPECT_NE(text.find(WithBin(c.logged[i], bin) + "\r\n"), std::string::npos) << text;
  }
  EXPECT_FALSE(Exists("RA/USERDOES.1"));
  EXPECT_TRUE(std::filesystem::is_empty(Native("BIN")));
  const std::vector<std::uint8_t> after = Exists("RA/EXITINFO.BBS") ? ReadFile("RA/EXITINFO.BBS") : std::vector<std::uint8_t>{};
  if (c.dropFileBack) {
    EXPECT_TRUE(WrittenBackButTheTime(after, given));
  } else {
    EXPECT_EQ(after, given);
  }
}

INSTANTIATE_TEST_SUITE_P(Every, StartupRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A Linux program whose own directory holds KELMAR.CFG takes it as the door
// directory; KELMAR_DOOR_DIR, when set, wins (a Linux one closed with "/").
TEST_F(StartupTest, DoorDirectoryComesFromTheSettingOrAProgramBesideKelmarCfg) {
  StandardHost();
  WriteExitInfoFile();
  MakeDir("BIN");
  WriteDoorConfig();
  WriteFile("BIN/KELMAR.CFG", ReadFile("DOOR/KELMAR.CFG"));
  sys.environment.SetProgramPath(Native("BIN") + "/kelmar");
  EXPECT_EQ(Run([&](Door& d) { EXPECT_EQ(d.bbs.doorDirectory, Native("BIN") + "/"); }), 0);
  for (const auto& [setting, directory] : {std::pair<std::string, std::string>{Native("DOOR"), Native("DOOR") + "/"},
                                           {"C:\\DOOR", "C:\\DOOR\\"}}) {
    sys.environment.Set("KELMAR_DOOR_DIR", setting);
    door = std::make_unique<Door>(sys.pc());
    EXPECT_EQ(Run([&](Door& d) { EXPECT_EQ(d.bbs.doorDirectory, directory); }), 0) << setting;
  }
}

TEST_F(StartupTest, HostVersionCheck) {
  for (std::uint16_t version : {0x01FF, 0x0200, 0x0250}) {
    SCOPED_TRACE(version);
    sys.video.ClearWindow();
    StandardHost(version);
    WriteExitInfoFile();
    door = std::make_unique<Door>(sys.pc());
    Run();
    EXPECT_EQ(door->phase.frameworkStarted, version >= 0x0200);
    EXPECT_EQ(Screen().find("Incompatible RA version") != std::string::npos, version < 0x0200);
  }
}

TEST_F(StartupTest, LanguageFallbackDuringStartupKeepsTheCall) {
  // The fallback waits a second with the key check running, before the
  // link is open: that must not count as a lost carrier.
  WriteHost();
  WriteExitInfoFile("Test Caller", 2400);
  sys.link.RaiseCarrier();
  EXPECT_EQ(Run([](Door& d) { EXPECT_TRUE(d.phase.startupFinished); }), 0);
  EXPECT_NE(Log().find("WARNING: Unable to open any .RAL file."), std::string::npos);
}

TEST_F(StartupTest, MissingModemGoesOn) {
  StandardHost();
  ASSERT_EQ(std::remove(Native("RA/MODEM.RA").c_str()), 0);
  WriteExitInfoFile();
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(door->phase.frameworkStarted);
  EXPECT_FALSE(door->bbs.modemLoaded);
}

// Read once at the start; an unknown value keeps CP437 and is only logged.
TEST_F(StartupTest, CallerCharsetSetting) {
  StandardHost();
  WriteExitInfoFile();
  struct Case {
    const char* value;  // nullptr: unset
    CallerCharset charset;
    bool logged;
  } cases[] = {
      {nullptr, CallerCharset::kCp437, false}, {"cp437", CallerCharset::kCp437, false},
      {"utf-8", CallerCharset::kUtf8, false},  {"UTF8", CallerCharset::kUtf8, false},
      {"latin1", CallerCharset::kCp437, true},
  };
  for (const Case& c : cases) {
    const std::string what = c.value ? c.value : "unset";
    if (c.value) sys.environment.Set("KELMAR_CALLER_CHARSET", c.value);
    door = std::make_unique<Door>(sys.pc());
    sys.video.ClearWindow();
    const std::size_t logBefore = Log().size();
    EXPECT_EQ(Run([&](Door& d) { EXPECT_EQ(d.emulation.callerCharset, c.charset) << what; }), 0);
    const std::string logged = Log().substr(logBefore);
    EXPECT_EQ(logged.find("Unknown KELMAR_CALLER_CHARSET") != std::string::npos, c.logged) << what;
    EXPECT_EQ(Screen().find("KELMAR_CALLER_CHARSET"), std::string::npos) << what;
  }
}

// DEL's reading, read once at the start: by the character set when unset;
// an unknown value keeps that default and is logged with it.
TEST_F(StartupTest, CallerDelSetting) {
  StandardHost();
  WriteExitInfoFile();
  struct Case {
    const char* charset;  // nullptr: unset
    const char* value;    // nullptr: unset
    CallerDel del;
    const char* logged;   // nullptr: nothing
  } cases[] = {
      {nullptr, nullptr, CallerDel::kByCharset, nullptr},
      {nullptr, "backspace", CallerDel::kBackspace, nullptr},
      {"utf-8", " Delete ", CallerDel::kDelete, nullptr},
      {"utf-8", "BACKSPACE", CallerDel::kBackspace, nullptr},
      {"utf-8", "bs", CallerDel::kByCharset, "Unknown KELMAR_CALLER_DEL, using backspace."},
      {"cp437", "del", CallerDel::kByCharset, "Unknown KELMAR_CALLER_DEL, using delete."},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.charset ? c.charset : "unset") + "/" + (c.value ? c.value : "unset");
    sys.environment.Set("KELMAR_CALLER_CHARSET", c.charset ? c.charset : "");
    sys.environment.Set("KELMAR_CALLER_DEL", c.value ? c.value : "");
    door = std::make_unique<Door>(sys.pc());
    const std::size_t logBefore = Log().size();
    EXPECT_EQ(Run([&](Door& d) { EXPECT_EQ(d.input.remoteDecoder.Del(), c.del) << what; }), 0);
    const std::string logged = Log().substr(logBefore);
    EXPECT_EQ(logged.find("KELMAR_CALLER_DEL") != std::string::npos, c.logged != nullptr) << what << logged;
    if (c.logged) {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << what << logged;
    }
  }
}




TEST_F(StartupTest, DropFileComesBackUnchangedButTheTime) {
  StandardHost();
  auto original = WriteExitInfoFile();
  sys.clock.SetTimeOfDay(9, 7);
  EXPECT_EQ(Run(), 0);
  auto written = ReadFile("RA/EXITINFO.BBS");
  ASSERT_EQ(written.size(), kExitInfoSize);
  EXPECT_TRUE(WrittenBackButTheTime(written, original));
  EXPECT_EQ(std::string(written.begin() + 1307, written.begin() + 1313), "\x05" "09:07");
}

TEST_F(StartupTest, ShortDropFileComesBackWhole) {
  StandardHost();
  auto original = WriteExitInfoFile("Test Caller", 0, 1400);
  EXPECT_EQ(Run(), 0);
  auto written = ReadFile("RA/EXITINFO.BBS");
  // Only 1400 bytes were there to read, yet the full record is written.
  ASSERT_EQ(written.size(), kExitInfoSize);
  // The comparison stops at 1307, where the time string begins.
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + 1307, written.begin()));
  // The missing tail reads as zeros; the status-line page it lacked counts
  // as page 10 (no status line) and goes back as such.
  for (std::size_t i = 1400; i < kExitInfoSize; ++i)
    ASSERT_EQ(written[i], i == 2263 ? 10 : 0) << i;
}

TEST_F(StartupTest, TimeLimitZeroGivesOneMinute) {
  StandardHost();
  WriteExitInfoFile();
  auto image = ReadFile("RA/EXITINFO.BBS");
  // The time limit is a 16-bit number, low byte first. It is cleared in the finished file because
  // WriteExitInfoFile always stores 30.
  image[1293] = 0;
  image[1294] = 0;
  WriteFile("RA/EXITINFO.BBS", image);
  Run([](Door& d) { EXPECT_EQ(d.exitInfo.timeLimit, 1); });
}

TEST_F(StartupTest, DorInfoNodeRules) {
  struct Case {
    const char* dorinfo;
    const char* dornode;  // nullptr: not set
    int node;
  } cases[] = {
      {"C:\\BBS\\DORINFO3.DEF", nullptr, 3},
      {"C:\\BBS\\DORINFO.DEF", nullptr, 1},
      {"C:\\BBS\\DORINFO3.DEF", " 7 ", 7},
      {"C:\\BBS\\DORINFO3.DEF", "12", 1},
      {"C:\\BBS\\DORINFO3.DEF", "x", 1},
      {"D.DF", nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dorinfo);
    pc::FakeEnvironment& env = sys.environment;
    env.Set("DORINFO", c.dorinfo);
    if (c.dornode) env.Set("DORNODE", c.dornode); else env.Unset("DORNODE");
    MakeDir("BBS");
    WriteText("BBS/DORINFO3.DEF", "BBS\r\nSys\r\nOp\r\nCOM0\r\n0 BAUD\r\n0\r\nJoe\r\nCaller\r\nTown\r\n1\r\n10\r\n20\r\n");
    WriteText("BBS/DORINFO.DEF", ReadText("BBS/DORINFO3.DEF"));
    WriteText("D.DF", ReadText("BBS/DORINFO3.DEF"));
    door = std::make_unique<Door>(sys.pc());
    Run([&](Door& d) { EXPECT_EQ(d.bbs.nodeNumber, c.node); });
  }
}

TEST_F(StartupTest, DorInfoFillsTheCallerAndNothingIsWrittenBack) {
  sys.environment.Set("DORINFO", "C:\\DORINFO1.DEF");
  WriteText("DORINFO1.DEF",
            "Other BBS\r\nJohn\r\nSysop\r\nCOM2\r\n2400 BAUD,N,8,1\r\n1\r\nFIRST\r\nLAST\r\nPlace\r\n2\r\n 50 \r\n45\r\n");
  sys.link.RaiseCarrier();
  Run([](Door& d) {
    EXPECT_EQ(d.exitInfo.user.name, "FIRST LAST");
    EXPECT_EQ(d.exitInfo.baudRate, 2400);
    EXPECT_EQ(d.line.comNumber, 2);
    EXPECT_EQ(d.line.fossilPort, 1);
    EXPECT_TRUE(d.emulation.ansiMode);
    EXPECT_TRUE(d.emulation.avatarMode);
    EXPECT_EQ(d.exitInfo.user.security, 50);
    EXPECT_EQ(d.exitInfo.timeLimit, 45);
    EXPECT_EQ(d.exitInfo.wantsChat, 1);
    EXPECT_EQ(d.bbs.host.systemName, "Other BBS");
    EXPECT_EQ(d.bbs.host.sysopName, "John Sysop");
    EXPECT_EQ(d.exitInfo.user.screenLength, 23);
    EXPECT_EQ(d.exitInfo.user.attribute & (kAttrClearScreen | kAttrPagePause),
              kAttrClearScreen | kAttrPagePause);
    EXPECT_EQ(d.bbs.host.logFileName, "C:\\DOOR\\TAVO.LOG");
  });
  EXPECT_FALSE(Exists("EXITINFO.BBS"));
  EXPECT_FALSE(Exists("RA/EXITINFO.BBS"));
}

// A DORINFO?.DEF whose port or speed line does not read (random bytes, a
// file of another kind) is refused as damaged, by name, instead of taking a
// caller on whatever port its bytes name and losing him at once.
TEST_F(StartupTest, DorInfoWithoutAPortOrSpeedIsRefusedAsDamaged) {
  struct Case {
    std::string port, speed;
  } cases[] = {{"\x8f\x13q", "2400 BAUD"}, {"COM1", "fast"}, {"LPT1", "0 BAUD"}, {"COMX", "0 BAUD"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port + " / " + c.speed);
    door = std::make_unique<Door>(sys.pc());
    sys.video.ClearWindow();
    std::remove(Native("DOOR/TAVO.LOG").c_str());
    sys.environment.Set("DORINFO", "C:\\DORINFO1.DEF");
    WriteText("DORINFO1.DEF", "BBS\r\nA\r\nB\r\n" + c.port + "\r\n" + c.speed +
                                  "\r\n0\r\nJoe\r\nCaller\r\nTown\r\n1\r\n10\r\n20\r\n");
    sys.link.RaiseCarrier();
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(Screen().find("\xFE C:\\DORINFO1.DEF is damaged: its port or speed cannot be read!"),
              std::string::npos)
        << Screen();
    EXPECT_FALSE(door->phase.startupFinished);
    EXPECT_EQ(ReadText("DOOR/TAVO.LOG").find("Carrier lost."), std::string::npos);
  }
}

TEST_F(StartupTest, DorinfoWithConfigRaReadsHostButNotExitInfo) {
  StandardHost();
  WriteExitInfoFile("Someone Else");
  auto before = ReadFile("RA/EXITINFO.BBS");
  sys.environment.Set("DORINFO", "C:\\DORINFO1.DEF");
  WriteText("RA/DORINFO1.DEF", "BBS\r\nA\r\nB\r\nCOM0\r\n0 BAUD\r\n0\r\nDor\r\nCaller\r\nX\r\n1\r\n5\r\n9\r\n");
  Run([](Door& d) {
    EXPECT_TRUE(d.bbs.hostConfigLoaded);
    EXPECT_FALSE(d.phase.exitInfoLoaded);
    EXPECT_EQ(d.exitInfo.user.name, "Dor Caller");
    EXPECT_EQ(d.bbs.host.systemName, "Test BBS");
  });
  EXPECT_EQ(ReadFile("RA/EXITINFO.BBS"), before);
}

TEST_F(StartupTest, UserOnLastMatchWinsAndCaseCounts) {
  StandardHost();
  WriteExitInfoFile("Test Caller");
  std::vector<std::uint8_t> file;
  auto add = [&](const char* name, std::uint8_t line) {
    UserOnRecord record;
    record.name = name;
    record.line = line;
    auto bytes = EncodeUserOn(record);
    file.insert(file.end(), bytes.begin(), bytes.end());
  };
  add("Test Caller", 4);
  add("TEST CALLER", 6);
  add("Test Caller", 5);
  add("test caller", 8);
  WriteFile("RA/USERON.BBS", file);
  Run([](Door& d) { EXPECT_EQ(d.bbs.nodeNumber, 5); });
}

TEST_F(StartupTest, EndsWriteTheDropFileBack) {
  // Each way out runs the exit handler, which writes the drop file back.
  struct Case {
    const char* name;
    std::function<void(DoorFixture&)> arrange;
    const char* logged;
  } cases[] = {
      {"sigterm", [](DoorFixture& f) { f.sys.events.RaiseAt(2000, pc::SignalEvent::kTerminate); },
       "Stopped by the BBS (SIGTERM)."},
      {"sighup", [](DoorFixture& f) { f.sys.events.RaiseAt(2000, pc::SignalEvent::kHangup); },
       "Carrier lost."},
      {"carrier", [](DoorFixture& f) { f.sys.link.DropCarrierAt(2000); }, "Carrier lost."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandardHost();
    // Written anew each round: the previous round left security 77 in the file, which would hide a
    // write-back that failed.
    WriteExitInfoFile("Test Caller", 2400);
    // The call before may have ended with the carrier down.
    sys.link.RaiseCarrier();
    c.arrange(*this);
    door = std::make_unique<Door>(sys.pc());
    int code = Run([](Door& d) {
      d.exitInfo.user.security = 77;  // a change the BBS must see
      // The loop has no exit of its own; only an ending raised within the key check leaves it.
      for (;;) InputKey(d);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(DecodeExitInfo(ReadFile("RA/EXITINFO.BBS")).user.security, 77);
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    // Two cases expect "Carrier lost.", so a line left from one would satisfy the other.
    ASSERT_EQ(std::remove(Native("RA/RA.LOG").c_str()), 0);
  }
}

TEST_F(StartupTest, RuntimeErrorLogsOneLineAndWritesBack) {
  StandardHost();
  WriteExitInfoFile();
  WriteText("RA/PAGESTAT.RA", "1\r\n");
  int code = Run([this](Door& d) {
    d.exitInfo.user.security = 12;
    // Armed only now: start-up itself may read the page status for the status line.
    sys.faults.Fail(Fault(pc::FileOp::kRead, pc::dos::kReadFault, "PAGESTAT"));
    ReadPageStatus(d.bbs);
  });
  EXPECT_EQ(code, 100);
  const std::string log = Log();
  const std::string expected = "Runtime error 100 at 1200:0010 within door, back to the BBS.";
  ASSERT_NE(log.find(expected), std::string::npos) << log;
  EXPECT_EQ(log.find(expected), log.rfind(expected));
  EXPECT_EQ(DecodeExitInfo(ReadFile("RA/EXITINFO.BBS")).user.security, 12);
}

// The crash save writes the record as the first key check of the last
// clock tick saw it, the log lines and the node activity file's removal, by
// itself (the door's own code does not run again after a crash). After the
// exit chain nothing is left for a crash to write.
TEST_F(StartupTest, FatalSignalSavesLogAndDropFile) {
  StandardHost();
  WriteExitInfoFile();
  WriteText("RA/USERDOES.1", "x");
  InstallFramework(*door);
  RunDoor(*door, [&](Door& d) {
    StartDoor(d);
    d.exitInfo.user.security = 99;
    sys.clock.Advance(pc::kTickMs);
    WatchTimeAndCarrier(d);
    d.exitInfo.user.security = 98;  // a key check of the same tick encodes nothing again
    WatchTimeAndCarrier(d);
    EXPECT_TRUE(sys.events.TriggerFatal(SIGSEGV));
    EXPECT_TRUE(sys.events.CrashSaved().dropFile && sys.events.CrashSaved().logLine);
    EXPECT_NE(Log().find("Runtime error 216 at 1100:0030 within door, back to the BBS.\r\n> "), std::string::npos)
        << Log();
    EXPECT_NE(Log().find("Ended by signal SIGSEGV\r\n"), std::string::npos) << Log();
    EXPECT_EQ(DecodeExitInfo(ReadFile("RA/EXITINFO.BBS")).user.security, 99);
    ExitInfoRecord seen = d.exitInfo;
    seen.user.security = 99;
    const auto image = EncodeExitInfo(seen);
    const auto written = ReadFile("RA/EXITINFO.BBS");
    EXPECT_TRUE(WrittenBackButTheTime(std::span<const std::uint8_t>(written), std::span<const std::uint8_t>(image)));
    EXPECT_FALSE(Exists("RA/USERDOES.1"));
  });
  EXPECT_FALSE(sys.events.Crash().HasDropFile() || sys.events.Crash().HasLog());
}

// A drop file that cannot be written back is said on the screen and in the
// log, and the rest of the exit handler still runs: the node activity file
// goes, so the BBS does not show the caller as still in the door. A write
// that fails once the file opened is a run-time error as before.
TEST_F(StartupTest, UnwritableDropFileIsReportedAndTheHandlerGoesOn) {
  struct Case {
    pc::FileOp op;
    int exitCode;
    const char* logged;
  } cases[] = {
      {pc::FileOp::kOpen, 0, "KM: Drop file not written back, C:\\RA\\ExitInfo.BBS does not open for writing (DOS error 5)"},
      {pc::FileOp::kWrite, 101, "KM: Drop file not written back, writing C:\\RA\\ExitInfo.BBS failed (DOS error 5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    door = std::make_unique<Door>(sys.pc());
    sys.faults.Clear();
    std::remove(Native("RA/RA.LOG").c_str());
    StandardHost();
    WriteExitInfoFile();
    WriteText("RA/USERDOES.1", "x");
    sys.faults.Fail(Fault(c.op, pc::dos::kAccessDenied, "EXITINFO", c.op == pc::FileOp::kOpen ? 2 : 1));
    EXPECT_EQ(Run(), c.exitCode);
    if (c.op == pc::FileOp::kOpen) {
      EXPECT_NE(Screen().find("Error while opening: C:\\RA\\ExitInfo.BBS (Write)"), std::string::npos);
      EXPECT_NE(Screen().find("Please check this out and run again."), std::string::npos);
    }
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
    EXPECT_EQ(door->phase.dropFileFailure.find("KM: Drop file not written back"), 0u);
    EXPECT_FALSE(Exists("RA/USERDOES.1"));
  }
}

// The record goes to disk before the file is closed: a commit that fails is
// a failed write of the drop file.
TEST_F(StartupTest, TheDropFileIsCommittedToDisk) {
  StandardHost();
  WriteExitInfoFile();
  sys.faults.Fail(Fault(pc::FileOp::kCommit, pc::dos::kWriteFault, "EXITINFO"));
  EXPECT_EQ(Run(), 101);
}

TEST_F(StartupTest, ExitChainRunsNewestFirstAndFrameworkLast) {
  std::vector<std::string> order;
  InstallFramework(*door);
  // The framework registered itself before "a" and "b", so it runs after both, and its name comes
  // first in the list.
  door->exitChain.Register("a", [&](Door&) { order.push_back("a"); });
  door->exitChain.Register("b", [&](Door&) {
    order.push_back("b");
    Halt(*door, 3);  // ends only this procedure
  });
  // The body halts with 0, but the later Halt in "b" replaces the code with 3, and "a" still runs
  // after it.
  EXPECT_EQ(RunDoor(*door, [](Door& d) { Halt(d, 0); }), 3);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(door->exitChain.Names().front(), "framework");
}

}  // namespace
}  // namespace kelmar::test
