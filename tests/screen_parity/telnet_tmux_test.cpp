// A real caller: inetutils' telnet in a tmux window of 80x25, calling the door
// that listens on a TCP port of its own choosing, with the door sending UTF-8.
// What tmux shows of the main menu must be the text of the local screen,
// rows 1 to 23.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/screen_parity/parity_door.h"

namespace kelmar::test {
namespace {

namespace fs = std::filesystem;

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The standard output of a shell command.
std::string Run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The TCP port a process listens on: the inodes of its sockets, looked up
// among the listening sockets of /proc/net/tcp.
std::optional<int> ListeningPort(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (!ec && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the heading
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state == "0A" && inodes.count(inode) != 0) {
      return std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
    }
  }
  return std::nullopt;
}

// A tmux server of its own, on a socket in the test's directory (so no other
// server is touched and nothing is left behind), ended with everything in it
// when the test ends. The status bar is off: the window has all 25 rows.
class Tmux {
 public:
  explicit Tmux(const fs::path& directory) : socket_(directory / "tmux.socket"), config_(directory / "tmux.conf") {
    std::ofstream(config_) << "set -g status off\n";
  }
  ~Tmux() { Run(Command("kill-server") + " 2>/dev/null"); }

  std::string Command(const std::string& arguments) const {
    return "LANG=C.UTF-8 tmux -u -S '" + socket_.string() + "' -f '" + config_.string() + "' " + arguments;
  }
  bool Start(const std::string& shellCommand) {
    return std::system((Command("new-session -d -s caller -x 80 -y 25 '" + shellCommand + "'")).c_str()) == 0;
  }
  void SendKeys(const std::string& keys) { Run(Command("send-keys -t caller " + keys)); }
  // The window's rows, blanks at their ends removed.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    std::istringstream text(Run(Command("capture-pane -t caller -p")));
    for (std::string row; std::getline(text, row);) {
      row.erase(row.find_last_not_of(' ') + 1);
      rows.push_back(row);
    }
    return rows;
  }

 private:
  fs::path socket_;
  fs::path config_;
};

std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const auto& row : rows) text += row + "\n";
  return text;
}

std::vector<std::string> LocalRows(Harness& h) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 23; ++row) rows.push_back(h.ConsoleScreen().Row(row));
  return rows;
}

std::vector<std::string> CallerRows(const Tmux& tmux) {
  std::vector<std::string> rows = tmux.Rows();
  rows.resize(23);
  return rows;
}

// Waits, reading the door's console, until `done()` holds; tmux is asked
// again each time the console changes and at least every 50 ms.
bool Until(Harness& h, const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const std::int64_t deadline = NowMs() + timeout.count();
  for (;;) {
    if (done()) return true;
    if (NowMs() >= deadline || !h.Running()) return false;
    h.WaitFor([] { return false; }, std::chrono::milliseconds(50));
  }
}

TEST(TelnetInTmux, MainMenuIsTheLocalScreen) {
  if (!OnPath("tmux") || !OnPath("telnet")) GTEST_SKIP() << "tmux or telnet is not installed";
  ParityDoor door(CallerTerminal::kAnsi, CallerCharset::kUtf8);
  Harness& h = door.h;
  ASSERT_TRUE(door.WriteBbs(false));
  h.env["KELMAR_COM1"] = "listen:127.0.0.1:0,telnet";
  ASSERT_TRUE(door.Start());

  std::optional<int> port;
  ASSERT_TRUE(Until(h, [&] { return (port = ListeningPort(h.Pid())).has_value(); }, std::chrono::seconds(10)))
      << "the door listens on no TCP port\n" << h.Output();

  Tmux tmux(h.Dir().parent_path());
  ASSERT_TRUE(tmux.Start("telnet 127.0.0.1 " + std::to_string(*port)));
  auto shows = [&](const std::string& text) {
    return h.ConsoleScreen().Contains(text) && Joined(tmux.Rows()).find(text) != std::string::npos;
  };
  ASSERT_TRUE(Until(h, [&] { return shows("to continue"); }, std::chrono::seconds(10)))
      << Joined(tmux.Rows()) << h.ConsoleScreen().Text() << h.Output();
  h.WaitUntilIdle();
  tmux.SendKeys("Enter");
  ASSERT_TRUE(Until(h, [&] { return shows("min. remaining"); }, std::chrono::seconds(10)))
      << Joined(tmux.Rows()) << h.ConsoleScreen().Text();

  // The door has drawn the whole menu once it waits for a key; tmux may
  // still be a moment behind.
  h.WaitUntilIdle();
  Until(h, [&] { return CallerRows(tmux) == LocalRows(h); }, std::chrono::milliseconds(1500));
  EXPECT_EQ(Joined(CallerRows(tmux)), Joined(LocalRows(h)));
}

}  // namespace
}  // namespace kelmar::test
