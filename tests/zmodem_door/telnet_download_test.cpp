// The note download over a telnet connection: the built door on the sample
// BBS that mkbbs writes, told to speak telnet on the caller's socket
// (KELMAR_COM1=fd:3,telnet), with a small telnet client on the caller's end.
// The client agrees to binary mode both ways (RFC 856), takes the option
// commands out of the door's stream and undoes IAC IAC before anything
// reaches the caller's screen (libvterm) or lrzsz's rz, and doubles IAC
// towards the door.
//
// The harness feeds the raw link to its own caller screen, so this test reads
// the caller's end of the link itself and keeps its own screen of the decoded
// bytes; the harness starts the door, holds the files and reports the exit.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/harness/vt_screen.h"
#include "tests/harness/door_session.h"
#include "tests/zmodem_door/rz_relay.h"
#include "tools/mkbbs/sample_bbs.h"

namespace {

using namespace kelmar::test;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The caller's telnet client on a non-blocking socket (RFC 854). It agrees
// to BINARY (RFC 856) both ways, to the door's ECHO (RFC 857) and
// SUPPRESS-GO-AHEAD (RFC 858), and refuses everything else; each change of
// an option's state is answered once, so no negotiation loops.
class TelnetClient final : public CallerEnd {
 public:
  enum : std::uint8_t {
    kSe = 240, kSb = 250, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kIac = 255,
    kBinary = 0, kEcho = 1, kSga = 3,
  };

  explicit TelnetClient(int fd) : fd(fd) {}

  // Reads everything that has arrived, without waiting; the door's data
  // bytes are appended to `data`. False once the door has closed the link.
  bool Read(std::string& data) override {
    std::array<char, 8192> buffer;
    while (fd >= 0 && !closed_) {
      const ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n > 0) {
        wire.append(buffer.data(), static_cast<std::size_t>(n));
        for (ssize_t i = 0; i < n; ++i) Decode(static_cast<std::uint8_t>(buffer[i]), data);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      closed_ = true;
    }
    Flush();
    return !closed_;
  }

  // The caller's data bytes, queued for the door: 0xFF doubled, and a CR
  // followed by NUL while our side is not binary.
  void Queue(std::string_view data) override {
    for (char c : data) {
      out_ += c;
      if (static_cast<std::uint8_t>(c) == kIac) out_ += c;
      if (c == '\r' && !us_[kBinary]) out_ += '\0';
    }
  }

  // Writes what is queued as far as the socket takes it now.
  void Flush() override {
    while (fd >= 0 && !out_.empty()) {
      const ssize_t n = write(fd, out_.data(), out_.size());
      if (n > 0) {
        out_.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EAGAIN: the rest goes when the socket has room
      }
    }
  }

  bool Pending() const override { return !out_.empty(); }
  int Fd() const override { return fd; }
  bool Closed() const { return closed_; }

  // The options as negotiated: the door sends binary, we send binary, the
  // door echoes, the door suppresses go-ahead.
  bool DoorBinary() const { return him_[kBinary]; }
  bool CallerBinary() const { return us_[kBinary]; }
  bool DoorEchoes() const { return him_[kEcho]; }
  bool DoorSuppressesGoAhead() const { return him_[kSga]; }

  int fd;
  std::string wire;  // every byte the door sent, as sent

 private:
  void Command(std::uint8_t verb, std::uint8_t option) {
    out_ += static_cast<char>(kIac);
    out_ += static_cast<char>(verb);
    out_ += static_cast<char>(option);
  }

  void Negotiate(std::uint8_t verb, std::uint8_t option) {
    switch (verb) {
      case kWill:
        if (option != kBinary && option != kEcho && option != kSga) {
          Command(kDont, option);
        } else if (!him_[option]) {
          him_[option] = true;
          Command(kDo, option);
        }
        break;
      case kWont:
        if (him_[option]) Command(kDont, option);
        him_[option] = false;
        break;
      case kDo:
        if (option != kBinary && option != kSga) {
          Command(kWont, option);
        } else if (!us_[option]) {
          us_[option] = true;
          Command(kWill, option);
        }
        break;
      case kDont:
        if (us_[option]) Command(kWont, option);
        us_[option] = false;
        break;
    }
  }

  void Decode(std::uint8_t b, std::string& data) {
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          // Outside binary mode the door sends a bare CR as CR NUL.
          if (!(b == 0 && afterCr_ && !him_[kBinary])) data += static_cast<char>(b);
          afterCr_ = b == '\r';
        }
        break;
      case State::kIac:
        state_ = State::kData;
        if (b == kIac) {
          data += static_cast<char>(b);
          afterCr_ = false;
        } else if (b >= kWill) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          state_ = State::kSub;
        }
        break;  // other commands (NOP, GA, ...) carry no data
      case State::kOption:
        Negotiate(verb_, b);
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        state_ = b == kSe ? State::kData : State::kSub;
        break;
    }
  }

  enum class State { kData, kIac, kOption, kSub, kSubIac };
  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  bool afterCr_ = false;
  bool closed_ = false;
  std::array<bool, 256> us_{}, him_{};
  std::string out_;
};

class TelnetDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteSampleBbs(h));
    h.env["KELMAR_COM1"] = "fd:3,telnet";
  }

  // Reads the door's output until `done()` holds or the time is up: the
  // decoded data goes to the caller's screen (and to `keep` when given), the
  // screen's answers (cursor reports) and the client's go back to the door.
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout,
            std::string* keep = nullptr) {
    const std::int64_t deadline = NowMs() + timeout.count();
    for (;;) {
      std::string data;
      telnet_.Read(data);
      if (!data.empty()) {
        if (keep != nullptr) *keep += data;
        screen_.FeedCp437(data);
        telnet_.Queue(screen_.TakeReplies());
        telnet_.Flush();
      }
      if (done()) return true;
      const std::int64_t left = deadline - NowMs();
      if (left <= 0 || telnet_.Closed()) return false;
      pollfd p{telnet_.fd, static_cast<short>(POLLIN | (telnet_.Pending() ? POLLOUT : 0)), 0};
      poll(&p, 1, static_cast<int>(left));
    }
  }
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
    return Pump([&] { return screen_.Contains(text); }, timeout);
  }
  // The main menu is drawn whole: its last line is the minutes left.
  bool MenuShown() const {
    const std::string text = screen_.Text();
    return text.find("Write note to next user") != std::string::npos &&
           text.find("min. remaining : ") != std::string::npos &&
           text.find("continue") == std::string::npos;
  }
  void Type(std::string_view keys) {
    telnet_.Queue(keys);
    telnet_.Flush();
  }
  // A key that arrives while a screen is still being drawn is dropped by the
  // input flush before the next prompt, as a real caller's would be; it is
  // typed again until the screen answers.
  bool Key(std::string_view key, const std::function<bool()>& answered, std::string* keep = nullptr) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Type(key);
      if (Pump(answered, 4s, keep)) return true;
    }
    return false;
  }
  bool Key(std::string_view key, std::string_view answer) {
    return Key(key, [&] { return screen_.Contains(answer); });
  }

  std::string Log() { return h.ReadFile(std::string(mkbbs::kSystemDir) + "/RA.LOG").value_or(""); }

  Harness h;
  VtScreen screen_;
  TelnetClient telnet_{-1};
};

// Note files with every byte value, several times over: 0xFF goes over the
// link as IAC IAC, and CR NUL and CR LF must pass as data in binary mode.
TEST_F(TelnetDownload, RzReceivesBothNoteFilesThroughTelnet) {
  if (access(kRz, X_OK) != 0) GTEST_SKIP() << "lrzsz is not installed";
  std::string ans = "\x1B[0m\x1B[2J\x1B[1;33;40m";
  for (int round = 0; round < 12; ++round) {
    for (int b = 0; b < 256; ++b) ans += static_cast<char>((b * 7 + round) & 0xFF);
    ans += std::string("\r\0\r\n\xFF\xFF\xFF\r", 8);
  }
  std::string asc = "Joe Caller wrote:\r\n";
  for (int line = 1; line <= 9; ++line) asc += "line " + std::to_string(line) + "\r\n";
  asc += std::string("\xFF\r\0\xFF\r\n", 6);
  h.WriteFile(kNoteAns, ans);
  h.WriteFile(kNoteAsc, asc);

  ASSERT_TRUE(h.Start(kDoor, h.Dir() / mkbbs::kNodeDir));
  telnet_.fd = h.CallerFd();
  ASSERT_TRUE(WaitForText("to continue", kWait)) << h.Output() << screen_.Text();
  // The door opened the negotiation and the client's answers reached it.
  ASSERT_FALSE(telnet_.wire.empty());
  EXPECT_EQ(static_cast<std::uint8_t>(telnet_.wire[0]), TelnetClient::kIac)
      << "the door did not open with telnet negotiation";
  EXPECT_TRUE(telnet_.DoorBinary() && telnet_.CallerBinary());
  EXPECT_TRUE(telnet_.DoorEchoes() && telnet_.DoorSuppressesGoAhead());

  ASSERT_TRUE(Key("\r", [&] { return MenuShown(); })) << screen_.Text();
  ASSERT_TRUE(Key("D", "for download or [CTRL-X] to abort.")) << screen_.Text();
  EXPECT_NE(screen_.Text().find("Protocol : Zmodem"), std::string::npos) << screen_.Text();

  // rz starts once the door has asked the caller's program to start, so
  // that nothing of rz reaches the download prompt as keys.
  std::string sinceEnter;
  ASSERT_TRUE(Key("\r", [&] { return sinceEnter.find("rz\r") != std::string::npos; }, &sinceEnter))
      << screen_.Text();
  const fs::path received = h.Dir().parent_path() / "received";
  fs::create_directories(received);
  const std::size_t wireStart = telnet_.wire.size();
  const RzRun run = ReceiveWithRz(telnet_, sinceEnter, received, 20s);
  const std::string wire = telnet_.wire.substr(wireStart);
  ASSERT_TRUE(run.ended) << run.error;
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;

  std::map<std::string, std::string> files = FilesIn(received);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files["kmnote.asc"] == asc) << "kmnote.asc differs";
  EXPECT_TRUE(files["kmnote.ans"] == ans) << "kmnote.ans differs";
  // The data's 0xFF bytes went over the link doubled (the engine sends them
  // unescaped), so the telnet escaping was in the path.
  EXPECT_NE(wire.find("\xFF\xFF"), std::string::npos);
  EXPECT_EQ(run.fromDoor.find("Send 2 files."), std::string::npos);

  screen_.FeedCp437(run.afterEnd);
  ASSERT_TRUE(WaitForText("Send 2 files.", kWait)) << screen_.Text();
  ASSERT_TRUE(WaitForText("to continue:", kShortWait)) << screen_.Text();
  EXPECT_NE(Log().find("KM: Download [Zmodem] KMNOTE.ASC/ANS"), std::string::npos) << Log();
  ASSERT_TRUE(Key("\r", [&] { return MenuShown(); })) << screen_.Text();

  // Q ends the door normally. The harness reads the link from here on.
  std::optional<ExitStatus> status;
  for (int attempt = 0; attempt < 3 && !status; ++attempt) {
    telnet_.fd = h.CallerFd();
    Type("Q");
    status = h.WaitExit(kShortWait);
  }
  ASSERT_TRUE(status) << screen_.Text();
  EXPECT_TRUE(status->exited && status->code == 0) << status->Describe() << h.Output();
  EXPECT_NE(Log().find("Kelmar closed, Return to BBS"), std::string::npos) << Log();
}

}  // namespace
