// The built door's start-up as a sysop meets it: each refusal with its text,
// bells, exit code and files; a caller's link that does not open, with why;
// listen mode's wait and its ends; --help and --version.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "services/host/host_config_record.h"
#include "tests/harness/bytes.h"
#include "tests/harness/drop_file.h"
#include "tests/harness/harness.h"
#include "tests/harness/host_files.h"

namespace kelmar::test {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kDoor = BuiltProgram("app/kelmar");

std::size_t Count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class StartupProgramTest : public ::testing::Test {
 protected:
  // A RemoteAccess host in C:\RA with a caller at 38400 bps on COM1.
  void WriteBbs() {
    WriteHarnessBbs(h);
    dropFile = HarnessCallerDropFile();
    h.WriteFile("RA/EXITINFO.BBS", dropFile);
  }
  std::string File(const std::string& name) { return h.ReadFile(name).value_or(""); }

  Harness h;
  std::string dropFile;
};

// Every refusal at start-up: the door's own text for the sysop (on standard
// error once the console is gone), its bells, exit code 0, the log line
// where a log opens, the drop file given back as it was (or written back
// when it was read), no node activity file, nothing for the caller.
struct Refusal {
  const char* name;
  std::function<void(Harness&)> change;  // after the harness BBS was written
  std::vector<std::string> shown;        // lines on standard error
  bool bells;
  const char* log;          // the file the line goes to ("" for none)
  std::string logged;       // the log line's text
  bool dropFileBack;        // the drop file was read, so it is written back
};

std::vector<Refusal> Refusals() {
  const std::string app = kDoor.parent_path().string() + "/";
  return {
      {"NoHost",
       [](Harness& h) {
         std::filesystem::remove(h.Dir() / "RA" / "CONFIG.RA");
         h.env.erase("RA");
       },
       {"\u25A0 NO BBS SYSTEM DETECTED. Halting!"}, true, "DOOR/TAVO.LOG", "KM: NO BBS SYSTEM DETECTED. Halting!",
       false},
      {"OldHost",
       [](Harness& h) {
         HostConfig old = HostInRa("Old BBS");
         old.versionId = 0x01FF;
         h.WriteFile("RA/CONFIG.RA", Bytes(EncodeHostConfig(old)));
       },
       {"\u25A0 Incompatible RA version, exiting!!!"}, false, "DOOR/TAVO.LOG",
       "KM: Incompatible RA version, exiting!!!", false},
      {"NoDropFile", [](Harness& h) { std::filesystem::remove(h.Dir() / "RA" / "EXITINFO.BBS"); },
       {"\u25A0 Error opening EXITINFO.BBS!"}, false, "RA/RA.LOG",
       "KM: Error opening EXITINFO.BBS! (C:\\RA\\ExitInfo.BBS)", false},
      {"NoDorInfo",
       [](Harness& h) {
         std::filesystem::remove(h.Dir() / "RA" / "CONFIG.RA");
         h.env.erase("RA");
         h.env["DORINFO"] = "C:\\NODE\\DORINFO1.DEF";
       },
       {"\u25A0 Error opening DORINFO?.DEF!", "\u25A0 TAVO requires either EXITINFO.BBS (RA) or DORINFO?.DEF!"}, true,
       "DOOR/TAVO.LOG", "KM: Error opening DORINFO?.DEF! (C:\\NODE\\DORINFO1.DEF)", false},
      {"BadLink", [](Harness& h) { h.env["KELMAR_COM1"] = "fd:99"; },
       {"Unable to initialize fossil driver!!", "KELMAR_COM1=fd:99 does not open: descriptor 99 is not open"}, true,
       "RA/RA.LOG", "KM: KELMAR_COM1=fd:99 does not open: descriptor 99 is not open", true},
      {"NoDoorDirectory", [](Harness& h) { h.env.erase("KELMAR_DOOR_DIR"); },
       {"\u25A0 KELMAR_DOOR_DIR is not set, and " + app + " holds no KELMAR.CFG: set it to the door's directory!"},
       true, "RA/RA.LOG",
       "KM: KELMAR_DOOR_DIR is not set, and " + app + " holds no KELMAR.CFG: set it to the door's directory!", false},
  };
}

class StartupRefusalTest : public StartupProgramTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StartupRefusalTest, ShowsBellsLogsAndEnds) {
  const Refusal& refusal = GetParam();
  WriteBbs();
  refusal.change(h);
  const std::vector<std::string> before = h.ListFiles();
  ASSERT_TRUE(h.Start(kDoor, h.Dir()));
  auto status = h.WaitExit(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();

  std::string shown;
  for (const std::string& line : refusal.shown) shown += line + "\n";
  EXPECT_NE(h.Output().find(shown), std::string::npos) << h.Output();
  EXPECT_EQ(Count(h.ConsoleBytes(), "\a"), refusal.bells ? 3u : 0u);
  EXPECT_TRUE(h.CallerBytes().empty());

  std::vector<std::string> after = h.ListFiles();
  if (*refusal.log != '\0') {
    const std::string log = File(refusal.log);
    EXPECT_EQ(Count(log, refusal.logged + "\r\n"), 1u) << log;
    std::erase(after, refusal.log);
  }
  EXPECT_EQ(after, before);  // nothing else made: no node activity file left
  const std::string drop = File("RA/EXITINFO.BBS");
  if (refusal.dropFileBack) {
    EXPECT_TRUE(WrittenBackButTheTime(drop, dropFile));
  } else if (!drop.empty()) {
    EXPECT_EQ(drop, dropFile);
  }
}

INSTANTIATE_TEST_SUITE_P(Every, StartupRefusalTest, ::testing::ValuesIn(Refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

// Each setting of the caller's link that cannot be one, or does not open:
// the fossil line, then the setting and why, on standard error and in the log.
TEST_F(StartupProgramTest, EachBadLinkSaysWhyOnStandardErrorAndInTheLog) {
  const struct {
    const char* setting;
    const char* why;
  } cases[] = {
      {"lisen:127.0.0.1:23", "is not a link: expected stdio, fd:N, a device path or listen:ADDRESS:PORT"},
      {"listen:127.0.0.1", "is not a link: expected listen:ADDRESS:PORT, the port is missing (0 takes any free port)"},
      {"fd:99", "does not open: descriptor 99 is not open"},
      {"/dev/ttyS99", "does not open: cannot open /dev/ttyS99: No such file or directory"},
      {"listen:999.1.1.1:23", "is not a link: 999.1.1.1 is not an IPv4 address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    Harness run;
    WriteHarnessBbs(run);
    run.WriteFile("RA/EXITINFO.BBS", HarnessCallerDropFile());
    run.env["KELMAR_COM1"] = c.setting;
    ASSERT_TRUE(run.Start(kDoor, run.Dir()));
    auto status = run.WaitExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
    const std::string line = "KELMAR_COM1=" + std::string(c.setting) + " " + c.why;
    EXPECT_NE(run.Output().find("Unable to initialize fossil driver!!\n" + line + "\n"), std::string::npos)
        << run.Output();
    EXPECT_NE(run.ReadFile("RA/RA.LOG").value_or("").find("KM: " + line + "\r\n"), std::string::npos);
  }
}

// A host that passes the caller's socket as standard input, output and
// error: a refusal goes to the log, never to the caller on standard error.
TEST_F(StartupProgramTest, StandardErrorThatIsTheCallersLinkIsLeftOut) {
  WriteBbs();
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  std::vector<std::string> env = {"KELMAR_DRIVE_C=" + h.Dir().string(), "KELMAR_DOOR_DIR=C:\\DOOR", "RA=C:\\RA",
                                  "KELMAR_CONSOLE=none", "KELMAR_COM1=stdio,telnt"};
  for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string program = kDoor.string();
  const std::string dir = h.Dir().string();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    for (int fd = 0; fd < 3; ++fd) dup2(pair[1], fd);
    if (chdir(dir.c_str()) != 0) _exit(126);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  close(pair[1]);
  std::string received;
  char buffer[4096];
  for (ssize_t n; (n = read(pair[0], buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
  close(pair[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(received, "");
  EXPECT_NE(File("RA/RA.LOG").find("KM: KELMAR_COM1=stdio,telnt is not a link: the option \"telnt\" is unknown"),
            std::string::npos)
      << File("RA/RA.LOG");
}

// Listen mode: where it waits, on the console and standard error; each end
// of the wait (the BBS's signals, the sysop's ALT-Q and Escape) ends the
// door at once, with the drop file written back and a log line saying why.
TEST_F(StartupProgramTest, ListenModeWaitsVisiblyAndEachEndStopsItAtOnce) {
  const struct {
    const char* name;
    int signal;          // 0: the sysop's keys below
    const char* keys;
    const char* logged;
  } cases[] = {
      {"SIGTERM", SIGTERM, "", "Stopped by the BBS (SIGTERM)."},
      {"SIGHUP", SIGHUP, "", "Carrier lost."},
      {"SIGINT", SIGINT, "", "Stopped by an interrupt (SIGINT)."},
      {"SIGQUIT", SIGQUIT, "", "Stopped by a quit request (SIGQUIT)."},
      {"ALT-Q", 0, "\x1bq", "KM: The sysop ended the wait for a caller."},
      {"Escape", 0, "\x1b", "KM: The sysop ended the wait for a caller."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness run;
    WriteHarnessBbs(run);
    const std::string given = HarnessCallerDropFile();
    run.WriteFile("RA/EXITINFO.BBS", given);
    run.env["KELMAR_COM1"] = "listen:127.0.0.1:0";
    ASSERT_TRUE(run.Start(kDoor, run.Dir()));
    ASSERT_TRUE(run.WaitFor([&] { return run.Output().find("Waiting for a caller on 127.0.0.1:") != std::string::npos; },
                            10s))
        << run.Output();
    ASSERT_TRUE(run.WaitForConsoleText("Waiting for a caller on 127.0.0.1:", 10s));
    const auto asked = std::chrono::steady_clock::now();
    if (c.signal != 0) {
      run.Signal(c.signal);
    } else {
      run.SysopTypes(c.keys);
    }
    auto status = run.WaitExit(5s);
    ASSERT_TRUE(status);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
    EXPECT_TRUE(WrittenBackButTheTime(run.ReadFile("RA/EXITINFO.BBS").value_or(""), given));
    EXPECT_NE(run.ReadFile("RA/RA.LOG").value_or("").find(std::string(c.logged) + "\r\n"), std::string::npos);
    EXPECT_EQ(Count(run.Output(), "Waiting for a caller on"), 1u) << run.Output();
    EXPECT_EQ(run.Output().find("Unable to initialize"), std::string::npos) << run.Output();
  }
}

// A door directory named as a Linux path: a KELMAR.CFG that is not there is
// named as the sysop wrote the directory, to the caller and in the log.
TEST_F(StartupProgramTest, MissingConfigurationInALinuxDoorDirectoryIsNamedAsWritten) {
  WriteBbs();
  const std::string door = (h.Dir() / "door").string();
  std::filesystem::create_directory(door);
  h.env["KELMAR_DOOR_DIR"] = door;
  ASSERT_TRUE(h.Start(kDoor, h.Dir()));
  auto status = h.WaitExit(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
  EXPECT_NE(h.CallerBytes().find(door + "/KELMAR.CFG"), std::string::npos) << h.CallerBytes();
  EXPECT_NE(File("RA/RA.LOG").find("KM: Error opening file " + door + "/KELMAR.CFG.\r\n"), std::string::npos)
      << File("RA/RA.LOG");
  EXPECT_EQ(File("RA/RA.LOG").find('\\'), std::string::npos) << File("RA/RA.LOG");
}

// --help, -h and --version as the sole argument answer on standard output
// and touch nothing; with other arguments (a host's node number) the door
// runs as ever.
TEST_F(StartupProgramTest, HelpAndVersionAnswerAsTheSoleArgument) {
  for (const char* argument : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(argument);
    Harness run;
    run.console = false;
    ASSERT_TRUE(run.Start(kDoor, run.Dir(), {argument}));
    auto status = run.WaitExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
    const std::string out = run.Output();
    EXPECT_EQ(out.find("kelmar 1.30\n"), 0u) << out;
    if (std::string_view(argument) != "--version") {
      EXPECT_NE(out.find("usage: kelmar"), std::string::npos);
      for (const char* setting : {"KELMAR_DOOR_DIR", "KELMAR_COM<n>", "KELMAR_DRIVE_<letter>", "RA", "DORINFO"})
        EXPECT_NE(out.find(setting), std::string::npos) << setting;
      EXPECT_NE(out.find("See kelmar(1)."), std::string::npos);
    }
    EXPECT_TRUE(run.ListFiles().empty());
  }
  WriteBbs();
  ASSERT_TRUE(h.Start(kDoor, h.Dir(), {"--help", "1"}));
  ASSERT_TRUE(h.WaitForCallerText("continue", 10s)) << h.Output();
}

}  // namespace
}  // namespace kelmar::test
