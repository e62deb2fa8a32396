// A real caller: inetutils' telnet in a tmux window of 80x25, calling the door
// that listens on a TCP port of its own choosing, with the door sending UTF-8.
// What tmux shows of the main menu must be the text of the local screen,
// rows 1 to 23.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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

#include "pc/cp437.h"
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

// A caller on the door's telnet link through a socket of the test's own:
// it asks for binary in both directions and keeps the data bytes of what
// the door sends, without the telnet commands.
class TelnetCaller {
 public:
  ~TelnetCaller() {
    if (fd_ >= 0) close(fd_);
  }
  bool Connect(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    Send(std::string_view("\xFF\xFD\x00\xFF\xFB\x00", 6));  // IAC DO BINARY, IAC WILL BINARY
    return true;
  }
  void Send(std::string_view bytes) {
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ADD_FAILURE() << "write";
  }
  // Reads what has come.
  void Pump() {
    pollfd p{fd_, POLLIN, 0};
    char buffer[4096];
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) Take(static_cast<std::uint8_t>(buffer[i]));
    }
  }
  const std::string& Data() const { return data_; }

 private:
  void Take(std::uint8_t byte) {
    if (skip_ > 0) {
      --skip_;
      return;
    }
    if (iac_) {
      iac_ = false;
      if (byte == 0xFF) {
        data_.push_back('\xFF');
      } else if (byte >= 251) {
        skip_ = 1;  // WILL, WONT, DO, DONT and the option
      } else if (byte == 250) {
        subnegotiation_ = true;
      } else if (byte == 240) {
        subnegotiation_ = false;
      }
      return;
    }
    if (byte == 0xFF) {
      iac_ = true;
    } else if (!subnegotiation_) {
      data_.push_back(static_cast<char>(byte));
    }
  }

  int fd_ = -1;
  std::string data_;
  bool iac_ = false, subnegotiation_ = false;
  int skip_ = 0;
};

std::string PictureText(const Picture& picture) {
  std::string text;
  for (const pc::Cell& cell : picture) pc::AppendUtf8(text, pc::Cp437ToUnicode(cell.ch ? cell.ch : ' '));
  return text;
}

// The version screen names the telnet link, a text longer than its box:
// both screens show it cut inside both borders, and the caller's picture is
// the local screen.
class VersionOnTelnet : public ::testing::TestWithParam<std::tuple<CallerTerminal, CallerCharset>> {};

TEST_P(VersionOnTelnet, TheBoxHoldsTheLinkText) {
  const auto [terminal, charset] = GetParam();
  ParityDoor door(terminal, charset);
  Harness& h = door.h;
  ASSERT_TRUE(door.WriteBbs(false));
  h.env["KELMAR_COM1"] = "listen:127.0.0.1:0,telnet";
  ASSERT_TRUE(door.Start());
  std::optional<int> port;
  ASSERT_TRUE(Until(h, [&] { return (port = ListeningPort(h.Pid())).has_value(); }, std::chrono::seconds(10)))
      << "the door listens on no TCP port\n" << h.Output();
  TelnetCaller caller;
  ASSERT_TRUE(caller.Connect(*port));
  auto picture = [&] { return CallerPicture(caller.Data(), terminal, charset); };
  auto shows = [&](const std::string& text) {
    caller.Pump();
    return h.ConsoleScreen().Contains(text) && PictureText(picture()).find(text) != std::string::npos;
  };
  ASSERT_TRUE(Until(h, [&] { return shows("to continue"); }, std::chrono::seconds(10))) << h.Output();
  h.WaitUntilIdle();
  caller.Send("\r");
  ASSERT_TRUE(Until(h, [&] { return shows("min. remaining"); }, std::chrono::seconds(10)))
      << h.ConsoleScreen().Text() << "caller:\n" << PictureText(picture());
  h.WaitUntilIdle();
  caller.Send("V");
  ASSERT_TRUE(Until(h, [&] { return shows("telnet socket from 127.0.0.1:"); }, std::chrono::seconds(10)))
      << h.ConsoleScreen().Text();
  h.WaitUntilIdle();
  Until(h, [&] { return shows("to continue") && static_cast<bool>(SamePicture(PictureOf(h.ConsoleScreen()), picture())); },
        std::chrono::milliseconds(1500));
  EXPECT_TRUE(SamePicture(PictureOf(h.ConsoleScreen()), picture()));
  // The link's row: the text between the borders in columns 8 and 73.
  for (int row = 1; row <= 23; ++row) {
    const std::string text = h.ConsoleScreen().Row(row);
    if (text.find("telnet socket") == std::string::npos) continue;
    const Picture local = PictureOf(h.ConsoleScreen());
    EXPECT_EQ(local[(row - 1) * pc::kColumns + 7].ch, 0xB3) << text;
    EXPECT_EQ(local[(row - 1) * pc::kColumns + 72].ch, 0xB3) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryCaller, VersionOnTelnet,
    ::testing::Combine(::testing::Values(CallerTerminal::kAnsi, CallerTerminal::kAvatar),
                       ::testing::Values(CallerCharset::kCp437, CallerCharset::kUtf8)),
    [](const ::testing::TestParamInfo<VersionOnTelnet::ParamType>& info) {
      return std::string(std::get<0>(info.param) == CallerTerminal::kAnsi ? "Ansi" : "Avatar") +
             (std::get<1>(info.param) == CallerCharset::kCp437 ? "Cp437" : "Utf8");
    });

}  // namespace
}  // namespace kelmar::test
