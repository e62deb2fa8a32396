// The engine against lrzsz as the caller's program: our sender to rz and sz
// to our receiver, over a socket pair, a pty, a damaging relay and a telnet
// relay. Files must arrive identical, or the transfer must end cancelled.
#include <gtest/gtest.h>

#include <map>

#include "pc/scoped_value.h"
#include "tests/harness/time_zone.h"
#include "tests/zmodem/lrzsz.h"
#include "tests/zmodem/rig.h"

namespace kelmar::test {

using namespace ::kelmar::zmodem;
namespace {


// Each test stores files in the sending side's temporary directory, joins the engine and a spawned
// rz or sz through Wire, runs one batch, and compares the files on disk with their source. The
// engine runs in the test's own thread, so keyboard hooks run there too, while damage and telnet
// hooks run in the relay's thread. The helpers end the engine, then close the door's descriptor,
// then wait for the program, so by the time a test reads the results nothing is still writing
// them.
std::string AllBytes() {
  std::string s;
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  // The four rounds give 1024 bytes and this tail adds 14, so the text is 1038 bytes long. The
  // literal is split before B00 because B and 0 are hex digits and would otherwise be read as part
  // of the \x18 escape.
  s += "@\r@\x8d\x18\x18\x18\x18\x18*\x18" "B00";  // escapes and header look-alikes
  return s;
}

struct Interop : ::testing::Test {
  std::string doorDir, peerDir;
  void SetUp() override {
    if (!HaveLrzsz()) GTEST_SKIP() << "lrzsz is not installed";
    doorDir = TempDir("door");
    peerDir = TempDir("peer");
  }
  void TearDown() override {
    // The error_code form of remove_all reports through ec instead of throwing out of TearDown.
    std::error_code ec;
    if (!doorDir.empty()) std::filesystem::remove_all(doorDir, ec);
    if (!peerDir.empty()) std::filesystem::remove_all(peerDir, ec);
  }

  // kSocket and kPty join the two sides directly; kTelnet and kDamage put a Relay thread between
  // them. kDamage calls its hook for each chunk, so it must be given one.
  enum class Link { kSocket, kPty, kTelnet, kDamage };

  // Owns the descriptors of one transfer. A value of -1 means the link has no such end, or that a
  // helper closed it already and the destructor must leave it alone.
  struct Wiring {
    int doorFd = -1, peerFd = -1;   // ends handed to the door and to the program
    int relayDoor = -1, relayPeer = -1;
    std::unique_ptr<Relay> relay;
    std::unique_ptr<TelnetClient> telnet;
    ~Wiring() {
      // Resetting the relay joins its thread. That has to come before the descriptors are closed
      // and before telnet is destroyed, since the thread uses both.
      relay.reset();
      for (int fd : {doorFd, peerFd, relayDoor, relayPeer})
        if (fd >= 0) close(fd);
    }
  };

  // Builds the link; `damage` gets (direction, chunk) for a damaging relay.
  Relay* relay = nullptr;  // of the last Wire, for hooks that inject bytes
  std::unique_ptr<Wiring> Wire(Link link, std::function<void(bool toPeer, std::string&)> damage = {}) {
    auto w = std::make_unique<Wiring>();
    if (link == Link::kPty) {
      int master = -1, slave = -1;
      termios raw{};
      // Raw mode keeps the terminal layer from echoing, translating CR and LF, or acting on
      // control bytes such as XOFF, which would spoil a binary transfer.
      cfmakeraw(&raw);
      if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return nullptr;
      w->doorFd = master;
      w->peerFd = slave;
      return w;
    }
    // Pair a starts at the door. Without a relay its other end goes straight to the program; with
    // one, the relay reads a[1] and b[0], and the program gets b[1].
    int a[2], b[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, a);
    if (link == Link::kSocket) {
      w->doorFd = a[0];
      w->peerFd = a[1];
      return w;
    }
    socketpair(AF_UNIX, SOCK_STREAM, 0, b);
    w->doorFd = a[0];
    w->relayDoor = a[1];
    w->relayPeer = b[0];
    w->peerFd = b[1];
    w->relay = std::make_unique<Relay>(w->relayDoor, w->relayPeer);
    // This plain pointer is good only while the transfer runs: the Wiring that owns the relay is
    // destroyed when the helper returns.
    relay = w->relay.get();
    if (link == Link::kTelnet) {
      w->telnet = std::make_unique<TelnetClient>();
      // The hooks share one TelnetClient without a lock because the relay thread alone calls them.
      TelnetClient* t = w->telnet.get();
      w->relay->toPeer = [t](std::string& c) { t->FromDoor(c); };
      w->relay->toDoor = [t](std::string& c) { t->ToDoor(c); };
    } else {
      w->relay->toPeer = [damage](std::string& c) { damage(true, c); };
      w->relay->toDoor = [damage](std::string& c) { damage(false, c); };
    }
    // The thread starts last, as it reads the hooks and the relay pointer without any locking.
    w->relay->Start();
    return w;
  }

  // Our sender to `rz`; returns the entries' status words.
  std::vector<std::uint16_t> SendToRz(const std::vector<std::pair<std::string, std::string>>& files,
                                      Link link = Link::kSocket, std::vector<std::string> rzArgs = {},
                                      std::function<void(DoorSide&)> onKeyCheck = {},
                                      std::function<void(bool, std::string&)> damage = {}) {
    std::vector<std::string> names;
    for (const auto& [name, data] : files) {
      WriteAll(doorDir + "/" + name, data);
      names.push_back(name);
    }
    return SendNamedToRz(names, link, rzArgs, onKeyCheck, damage);
  }

  // The same for files already in the door's directory.
  std::vector<std::uint16_t> SendNamedToRz(const std::vector<std::string>& names,
                                           Link link = Link::kSocket, std::vector<std::string> rzArgs = {},
                                           std::function<void(DoorSide&)> onKeyCheck = {},
                                           std::function<void(bool, std::string&)> damage = {}) {
    auto w = Wire(link, damage);
    EXPECT_NE(w, nullptr);
    Child rz;
    std::vector<std::string> argv = {"/usr/bin/rz", "-q"};
    argv.insert(argv.end(), rzArgs.begin(), rzArgs.end());
    // The door's descriptor is closed in the child. If rz kept a copy, closing it here would not
    // show rz the end of a direct link.
    EXPECT_TRUE(rz.Start(argv, w->peerFd, peerDir, w->doorFd));
    // The parent's copy of the program's end must go, or the line would stay open after rz has
    // exited. Setting it to -1 keeps ~Wiring from closing a number that may have been reused.
    close(w->peerFd);
    w->peerFd = -1;
    std::vector<std::uint16_t> out;
    {
      // The inner block destroys the engine and its port before the descriptor under them is
      // closed.
      DoorSide door(w->doorFd, doorDir, link == Link::kTelnet);
      if (onKeyCheck) door.keyboard.onCheck = [&door, onKeyCheck] { onKeyCheck(door); };
      for (std::size_t i = 0; i < names.size(); ++i)
        door.engine->transferList()[i].name = "C:\\" + names[i];
      door.engine->SendBatch(static_cast<int>(names.size()));
      for (std::size_t i = 0; i < names.size(); ++i)
        out.push_back(door.engine->transferList()[i].status);
    }
    close(w->doorFd);
    w->doorFd = -1;
    // Waiting here ensures that rz has ended and its files are final before the caller reads them.
    // A program that hangs is killed after 20 seconds, the default of Finish.
    rz.Finish();
    return out;
  }

  // `sz` to our receiver; returns the entries.
  std::vector<TransferEntry> ReceiveFromSz(const std::vector<std::pair<std::string, std::string>>& files,
                                           Link link = Link::kSocket, std::vector<std::string> szArgs = {},
                                           std::function<void(DoorSide&, Child&)> onKeyCheck = {},
                                           std::function<void(bool, std::string&)> damage = {},
                                           std::uint32_t limit = 0) {
    std::vector<std::string> names;
    for (const auto& [name, data] : files) {
      WriteAll(peerDir + "/" + name, data);
      names.push_back(name);
    }
    return ReceiveNamedFromSz(names, link, szArgs, onKeyCheck, damage, limit).entries;
  }

  // The same for files already in the peer's directory; also returns the
  // bytes the receiver took in this run.
  struct Received {
    std::vector<TransferEntry> entries;
    std::uint32_t bytesThisRun = 0;
  };
  Received ReceiveNamedFromSz(const std::vector<std::string>& names, Link link = Link::kSocket,
                              std::vector<std::string> szArgs = {},
                              std::function<void(DoorSide&, Child&)> onKeyCheck = {},
                              std::function<void(bool, std::string&)> damage = {},
                              std::uint32_t limit = 0) {
    std::vector<std::string> argv = {"/usr/bin/sz", "-q"};
    argv.insert(argv.end(), szArgs.begin(), szArgs.end());
    argv.insert(argv.end(), names.begin(), names.end());
    auto w = Wire(link, damage);
    EXPECT_NE(w, nullptr);
    Child sz;
    EXPECT_TRUE(sz.Start(argv, w->peerFd, peerDir, w->doorFd));
    close(w->peerFd);
    w->peerFd = -1;
    Received out;
    {
      DoorSide door(w->doorFd, doorDir, link == Link::kTelnet);
      door.engine->settings().receiveDirectory = "C:\\";
      if (onKeyCheck) door.keyboard.onCheck = [&door, &sz, onKeyCheck] { onKeyCheck(door, sz); };
      door.engine->ReceiveBatch(limit);
      for (std::size_t i = 0; i < names.size(); ++i) out.entries.push_back(door.engine->transferList()[i]);
      out.bytesThisRun = door.engine->progress().bytesThisRun;
    }
    close(w->doorFd);
    w->doorFd = -1;
    sz.Finish();
    return out;
  }

  static std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  // Files sent to rz are looked up in lower case, so BIG.BIN is read back as big.bin. The cast
  // matters because tolower is undefined for negative char values.
  static std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
};

// The sizes cover nothing, one byte, and both sides of 1024. The big file is 16 << 20 = 16777216
// bytes, so its end position 0x01000000 is the first that needs the fourth position byte of a
// header.
std::vector<std::pair<std::string, std::string>> SizeSet(bool big) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"EMPTY.BIN", ""},           {"ONE.BIN", "x"},
      {"S1023.BIN", RandomBytes(1023, 1)}, {"S1024.BIN", RandomBytes(1024, 2)},
      {"S1025.BIN", RandomBytes(1025, 3)}, {"ALL.BIN", AllBytes()},
  };
  if (big) files.push_back({"BIG.BIN", RandomBytes(16 << 20, 7)});
  return files;
}

TEST_F(Interop, OurSenderToRzEverySize) {
  auto files = SizeSet(true);
  auto status = SendToRz(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(status[i], send_status::kDone) << files[i].first;
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary, as EXPECT_EQ
    // would; the file name is printed instead.
    EXPECT_TRUE(ReadAll(peerDir + "/" + Lower(files[i].first)) == files[i].second) << files[i].first;
  }
}

TEST_F(Interop, SzToOurReceiverEverySize) {
  auto files = SizeSet(true);
  auto entries = ReceiveFromSz(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(entries[i].status, receive_status::kReceived) << files[i].first;
    EXPECT_EQ(entries[i].name, files[i].first);
    EXPECT_TRUE(ReadAll(doorDir + "/" + files[i].first) == files[i].second) << files[i].first;
  }
}

TEST_F(Interop, RzAskingForEscapedControls) {
  // With -e, rz asks the sender to escape all control characters. AllBytes holds each of them at
  // least four times.
  auto status = SendToRz({{"ALL.BIN", AllBytes()}}, Link::kSocket, {"-e"});
  EXPECT_EQ(status[0], send_status::kDone);
  EXPECT_EQ(ReadAll(peerDir + "/all.bin"), AllBytes());
}

TEST_F(Interop, SzEscapingEverythingAndCrc16) {
  for (const char* option : {"-e", "-o"}) {
    auto entries = ReceiveFromSz({{"ALL.BIN", AllBytes()}}, Link::kSocket, {option});
    EXPECT_EQ(entries[0].status, receive_status::kReceived) << option;
    EXPECT_TRUE(ReadAll(doorDir + "/ALL.BIN") == AllBytes()) << option;
    // Without this removal the second option would meet the finished file of the first, and its
    // result would no longer show a fresh transfer.
    std::filesystem::remove(doorDir + "/ALL.BIN");
  }
}

TEST_F(Interop, RzResumesAHalfReceivedFile) {
  std::string data = RandomBytes(300000, 11);
  // The first half is stored in lower case because that is the name rz will write to; under
  // another name rz would find nothing to resume.
  WriteAll(peerDir + "/half.bin", data.substr(0, 150000));
  auto status = SendToRz({{"HALF.BIN", data}});
  EXPECT_EQ(status[0], send_status::kDone);
  EXPECT_TRUE(ReadAll(peerDir + "/half.bin") == data);
}

// sz asking to resume (-r) a half file and a whole one already in the
// receive directory: neither is appended to or replaced; both are skipped
// and the new file after them arrives. Names that reach for the node's own
// files (its drop file, with a directory part) stay in the receive
// directory or are skipped, and the drop file keeps every byte.
TEST_F(Interop, OurReceiverKeepsToItsDirectoryAndNeverResumes) {
  std::string half = RandomBytes(300000, 12), whole = RandomBytes(5000, 13), drop = RandomBytes(2363, 14);
  WriteAll(peerDir + "/HALF.BIN", half);
  WriteAll(peerDir + "/WHOLE.BIN", whole);
  WriteAll(peerDir + "/NEW.BIN", "new");
  auto mtime = std::filesystem::last_write_time(peerDir + "/HALF.BIN");
  WriteAll(doorDir + "/HALF.BIN", half.substr(0, 100000));
  std::filesystem::last_write_time(doorDir + "/HALF.BIN", mtime);
  WriteAll(doorDir + "/WHOLE.BIN", whole);
  std::filesystem::last_write_time(doorDir + "/WHOLE.BIN",
                                   std::filesystem::last_write_time(peerDir + "/WHOLE.BIN"));
  const Received got = ReceiveNamedFromSz({"WHOLE.BIN", "HALF.BIN", "NEW.BIN"}, Link::kSocket, {"-r"});
  ASSERT_EQ(got.entries.size(), 3u);
  EXPECT_EQ(got.entries[0].status, receive_status::kSkipped);
  EXPECT_EQ(got.entries[1].status, receive_status::kSkipped);
  EXPECT_EQ(got.entries[2].status, receive_status::kReceived);
  EXPECT_TRUE(ReadAll(doorDir + "/HALF.BIN") == half.substr(0, 100000));
  EXPECT_TRUE(ReadAll(doorDir + "/WHOLE.BIN") == whole);
  EXPECT_EQ(ReadAll(doorDir + "/NEW.BIN"), "new");

  // The node directory holds the drop file; the receive directory is a
  // directory below it.
  const std::string node = doorDir;
  const pc::ScopedValue receiveDir(doorDir, node + "/_KELMAR");
  std::filesystem::create_directory(doorDir);
  WriteAll(node + "/EXITINFO.BBS", drop);
  WriteAll(doorDir + "/EXITINFO.BBS", "taken");
  std::filesystem::create_directory(peerDir + "/up");
  WriteAll(peerDir + "/up/exitinfo.bbs", "replaced?");
  WriteAll(peerDir + "/EXITINFO.BBS", "replaced?");
  struct Offer {
    const char* offered;
    bool nameTaken;
    std::uint16_t status;
    const char* left;  // what the receive directory's EXITINFO.BBS holds afterwards
  };
  const Offer offers[] = {
      {"up/exitinfo.bbs", true, receive_status::kSkipped, "taken"},          // never replaced
      {"up/../EXITINFO.BBS", false, receive_status::kReceived, "replaced?"},  // below the node directory
  };
  for (const Offer& o : offers) {
    SCOPED_TRACE(o.offered);
    if (!o.nameTaken) std::filesystem::remove(doorDir + "/EXITINFO.BBS");
    const Received upload = ReceiveNamedFromSz({o.offered}, Link::kSocket, {"-f"});
    ASSERT_EQ(upload.entries.size(), 1u);
    EXPECT_EQ(upload.entries[0].name, "EXITINFO.BBS");
    EXPECT_EQ(upload.entries[0].status, o.status);
    EXPECT_EQ(ReadAll(doorDir + "/EXITINFO.BBS"), o.left);
    EXPECT_TRUE(ReadAll(node + "/EXITINFO.BBS") == drop);
  }
}

// sz announces its file's modification time in UTC and rz dates its copy
// from what we announce: in a zone with daylight saving each file keeps the
// same moment both ways, in summer and in winter (even seconds: a DOS date
// holds no odd ones).
TEST_F(Interop, FileDatesKeepTheirMomentInALocalZone) {
  if (!test::HaveZone("Europe/Amsterdam")) GTEST_SKIP() << "no zoneinfo for Europe/Amsterdam";
  test::ZoneScope zone("Europe/Amsterdam");
  const std::pair<std::string, time_t> dates[] = {
      {"SUMMER.TXT", 1782907200},  // 2026-07-01 12:00:00 UTC, 14:00 local
      {"WINTER.TXT", 1768464002},  // 2026-01-15 08:00:02 UTC, 09:00:02 local
  };
  auto setTime = [](const std::string& path, time_t when) {
    utimbuf t{when, when};
    return utime(path.c_str(), &t) == 0;
  };
  auto modified = [](const std::string& path) {
    struct stat s {};
    stat(path.c_str(), &s);
    return s.st_mtime;
  };

  std::vector<std::string> names;
  for (const auto& [name, when] : dates) {
    WriteAll(peerDir + "/" + name, name);
    ASSERT_TRUE(setTime(peerDir + "/" + name, when));
    names.push_back(name);
  }
  ReceiveNamedFromSz(names);
  for (const auto& [name, when] : dates) EXPECT_EQ(modified(doorDir + "/" + name), when) << name;

  // Back to rz, from files dated again (whatever the receive made of them).
  for (const auto& [name, when] : dates) ASSERT_TRUE(setTime(doorDir + "/" + name, when));
  SendNamedToRz(names);
  for (const auto& [name, when] : dates)
    EXPECT_EQ(modified(peerDir + "/" + Lower(name)), when) << name;
}

TEST_F(Interop, EscOnTheLocalKeyboardCancelsBothWays) {
  std::string big = RandomBytes(8 << 20, 21);
  bool pressed = false;
  auto status = SendToRz({{"BIG.BIN", big}}, Link::kSocket, {}, [&](DoorSide& d) {
    if (!pressed && d.engine->progress().bytesThisRun > (1 << 20)) {
      pressed = true;
      d.keyboard.Type("\x1b");
    }
  });
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(ReadAll(peerDir + "/big.bin") == big);

  pressed = false;
  auto entries = ReceiveFromSz({{"UP.BIN", big}}, Link::kSocket, {}, [&](DoorSide& d, Child&) {
    if (!pressed && d.engine->progress().bytesThisRun > (1 << 20)) {
      pressed = true;
      d.keyboard.Type("\x1b");
    }
  });
  EXPECT_TRUE(pressed);
  EXPECT_EQ(entries[0].status, receive_status::kFailed);
  EXPECT_FALSE(ReadAll(doorDir + "/UP.BIN") == big);
}

// The peer gives up part way: after about 1 MiB its cancel sequence (eight
// CAN, ten backspaces) comes instead of the rest of its output.
std::function<void(bool, std::string&)> CancelAfter(bool fromPeerToDoor) {
  // Wire copies the hook into both relay directions, and std::function copies its captures. The
  // shared pointers make all copies work on the same count and flag.
  auto count = std::make_shared<std::size_t>(0);
  auto done = std::make_shared<bool>(false);
  return [=](bool toPeer, std::string& chunk) {
    // Lets the other direction through untouched. With fromPeerToDoor true, chunks with toPeer
    // true return here and those bound for the door are counted.
    if (toPeer == fromPeerToDoor) return;
    if (*done) {
      // Later output of the peer is swallowed, so nothing follows the cancel sequence.
      chunk.clear();
      return;
    }
    *count += chunk.size();
    if (*count > (1 << 20)) {
      *done = true;
      // The chunk that crosses the mark is replaced whole, so the door has received at most
      // 1048576 bytes of output before the 18 cancel bytes.
      chunk = std::string(8, '\x18') + std::string(10, '\x08');
    }
  };
}

TEST_F(Interop, PeerCancelling) {
  std::string big = RandomBytes(8 << 20, 22);
  auto entries = ReceiveFromSz({{"UP.BIN", big}}, Link::kDamage, {}, {}, CancelAfter(true));
  EXPECT_EQ(entries[0].status, receive_status::kFailed);
  // rz cancelling while our sender streams: the file is given up.
  std::size_t seen = 0;
  bool cancelled = false;
  auto status = SendToRz({{"DOWN.BIN", big}}, Link::kDamage, {}, {}, [&](bool toPeer, std::string& c) {
    if (!toPeer) return;
    seen += c.size();
    if (seen > (1 << 20) && !cancelled) {
      cancelled = true;
      // The hook sees traffic towards rz but the cancel must travel the other way, so it goes
      // through injectToDoor. The relay writes that out right after the hook returns, in the same
      // thread, so no lock is needed.
      relay->injectToDoor = std::string(8, '\x18') + std::string(10, '\x08');
    }
  });
  // Reading the flag is free of races: SendToRz has returned, and destroying its Wiring joined the
  // relay thread.
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(status[0], send_status::kBrokeOff);
  EXPECT_FALSE(ReadAll(peerDir + "/down.bin") == big);
}

TEST_F(Interop, OverAPty) {
  auto files = SizeSet(false);
  files.push_back({"MID.BIN", RandomBytes(1 << 20, 5)});
  auto entries = ReceiveFromSz(files, Link::kPty);
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_TRUE(ReadAll(doorDir + "/" + files[i].first) == files[i].second) << files[i].first;
  // The upper-case originals from the receive are still in peerDir. The lower-case lookup below
  // reads what rz wrote and not those.
  auto status = SendToRz(files, Link::kPty);
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_TRUE(ReadAll(peerDir + "/" + Lower(files[i].first)) == files[i].second) << files[i].first;
}

// ALL.BIN contains 0xFF, which telnet must double, and CR, which gets a NUL after it outside
// binary mode. Both directions therefore fail unless the engine's side codes and decodes them.
TEST_F(Interop, OverTelnet) {
  auto files = SizeSet(false);
  files.push_back({"MID.BIN", RandomBytes(1 << 20, 6)});
  auto entries = ReceiveFromSz(files, Link::kTelnet);
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_TRUE(ReadAll(doorDir + "/" + files[i].first) == files[i].second) << files[i].first;
  auto status = SendToRz(files, Link::kTelnet);
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_TRUE(ReadAll(peerDir + "/" + Lower(files[i].first)) == files[i].second) << files[i].first;
}

// Flips and drops bytes of the data direction now and then.
std::function<void(bool, std::string&)> Damage(bool dataToPeer, unsigned seed) {
  auto rng = std::make_shared<std::mt19937>(seed);
  auto count = std::make_shared<std::size_t>(0);
  return [=](bool toPeer, std::string& chunk) {
    // Only the data direction is hit; the receiver's replies pass whole. An empty chunk would make
    // the modulo below divide by zero.
    if (toPeer != dataToPeer || chunk.empty()) return;
    *count += chunk.size();
    // At least 20000 bytes pass between hits. With chunks of 8192 the count goes 8192, 16384,
    // 24576, so the third chunk is damaged and counting starts again from 0.
    if (*count < 20000) return;
    *count = 0;
    std::size_t at = (*rng)() % chunk.size();
    // Either one bit of one byte is flipped or one to three bytes are dropped; erase stops at the
    // chunk's end if fewer remain. The seed fixes the random numbers, but chunk boundaries depend
    // on timing, so the damaged places can differ between runs.
    if ((*rng)() % 2) chunk[at] = static_cast<char>(chunk[at] ^ (1 << ((*rng)() % 8)));
    else chunk.erase(at, 1 + (*rng)() % 3);
  };
}

TEST_F(Interop, DamagedLineCompletesOrCancelsNeverWrong) {
  std::string data = RandomBytes(1 << 20, 31);
  auto status = SendToRz({{"DMG.BIN", data}}, Link::kDamage, {}, {}, Damage(true, 1));
  std::string got = ReadAll(peerDir + "/dmg.bin");
  // Either outcome passes, so the status is recorded in the test report to show which one
  // occurred.
  RecordProperty("send_status", status[0]);
  if (status[0] == send_status::kDone) {
    EXPECT_TRUE(got == data);
  } else {
    // rz keeps what it had checked: a part of the file, never other bytes.
    EXPECT_TRUE(got.size() <= data.size() && data.compare(0, got.size(), got) == 0);
  }
  auto entries = ReceiveFromSz({{"DMG2.BIN", data}}, Link::kDamage, {}, {}, Damage(false, 2));
  // ReadAll gives an empty string for a missing file, which counts as a correct prefix below when
  // the receive failed.
  std::string got2 = ReadAll(doorDir + "/DMG2.BIN");
  RecordProperty("receive_status", entries[0].status);
  if (entries[0].status == receive_status::kReceived) {
    EXPECT_TRUE(got2 == data);
  } else {
    EXPECT_EQ(entries[0].status, receive_status::kFailed);
    EXPECT_TRUE(data.compare(0, got2.size(), got2) == 0);  // what was kept is right
  }
}

TEST_F(Interop, UploadLimit) {
  // The file of 20000 bytes exceeds the limit of 8192. The entry must fail and no partial file may
  // stay behind.
  auto entries = ReceiveFromSz({{"MSG.TXT", RandomBytes(20000, 41)}}, Link::kSocket, {}, {}, {}, 8192);
  EXPECT_EQ(entries[0].status, receive_status::kFailed);
  EXPECT_FALSE(std::filesystem::exists(doorDir + "/MSG.TXT"));
}

}  // namespace
}  // namespace kelmar::test
