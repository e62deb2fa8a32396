// A fake PC with the engine on it and a scripted peer on the caller's side
// of the FakeLink: every byte the engine sends is decoded, and the peer
// answers at once, as a Zmodem program on the caller's end would.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc/fakes/fake_system.h"
#include "tests/zmodem/peer.h"
#include "zmodem/engine.h"

namespace kelmar::test {

using namespace ::kelmar::zmodem;

struct Rig : ::testing::Test {
  pc::FakeSystem sys;
  TransferScreen screen{sys.video};
  Engine engine{sys.pc(), screen};
  Decoder decoder;
  std::vector<Event> seen;                  // everything the engine sent
  std::string wire;                         // the bytes themselves
  std::function<void(const Event&)> peer;   // the script

  std::vector<std::string> statuses;  // status texts as the window showed them
  std::map<std::pair<int, int>, std::string> cells;  // last text written at each place
  bool trickling = false;  // a script's trickle has begun (see Trickle)

  void SetUp() override {
    screen.SetSink([this](int column, int row, std::uint8_t, std::string_view text) {
      cells[{column, row}] = std::string(text);
      if (column == 30 && row == 15) {
        std::string t(text);
        while (!t.empty() && t.back() == ' ') t.pop_back();
        statuses.push_back(t);
      }
    });
    setenv("TZ", "UTC", 1);
    tzset();
    sys.link.Initialize(0);
    engine.settings().transferPort = 1;
    engine.settings().transferSpeed = 2400;
    sys.link.onSend = [this](std::string_view bytes) {
      wire += bytes;
      // Byte by byte, so that the peer's answer (and its hunt for the next
      // header after a resend request) happens where a real peer's would.
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (const Event& e : decoder.Feed(bytes.substr(i, 1))) {
          seen.push_back(e);
          if (peer) peer(e);
        }
      }
    };
  }
  void Reply(const std::string& bytes) { sys.link.CallerSends(bytes); }
  // The peer sends `bytes` (over and over) one at a time, one every
  // `everyMs`, from now for `forMs`.
  void Trickle(std::string_view bytes, std::uint64_t everyMs, std::uint64_t forMs) {
    const std::uint64_t now = sys.clock.MonotonicMs();
    std::size_t i = 0;
    for (std::uint64_t t = everyMs; t <= forMs; t += everyMs, ++i)
      sys.link.CallerSendsAt(now + t, bytes.substr(i % bytes.size(), 1));
  }
  // What one case of a table saw goes, before the next case runs.
  void NextCase() {
    seen.clear();
    wire.clear();
    statuses.clear();
    trickling = false;
  }
  bool CancelSent() const {
    return wire.find(std::string(8, '\x18') + std::string(10, '\x08')) != std::string::npos;
  }

  std::string Path(const std::string& name) const { return sys.root() + "/" + name; }
  void WriteFile(const std::string& name, const std::string& data, std::time_t mtime = 0) {
    std::ofstream(Path(name), std::ios::binary) << data;
    if (mtime != 0) {
      utimbuf t{mtime, mtime};
      utime(Path(name).c_str(), &t);
    }
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const {
    struct stat st{};
    return stat(Path(name).c_str(), &st) == 0;
  }
  std::time_t MTime(const std::string& name) const {
    struct stat st{};
    stat(Path(name).c_str(), &st);
    return st.st_mtime;
  }
  std::string Cell(int column, int row) { return cells[{column, row}]; }
  bool Showed(const std::string& status) const {
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
  }
  // Headers of a type the engine sent, in order.
  std::vector<Event> Headers(FrameType type) const {
    std::vector<Event> out;
    for (const auto& e : seen)
      if (e.kind != Event::kData && e.kind != Event::kRaw && e.type == type) out.push_back(e);
    return out;
  }
  std::string Raw() const {
    std::string out;
    for (const auto& e : seen)
      if (e.kind == Event::kRaw) out += e.data;
    return out + decoder.Pending();
  }
};

// A xorshift generator: the same length and seed give the same bytes, and a shorter string is the
// start of a longer one. A state of zero would stay zero, and the + 1 keeps seed 0 from leading
// there.
inline std::string RandomBytes(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& ch : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    ch = static_cast<char>(x);
  }
  return s;
}

// Plays a Zmodem receiver for the engine's sender.
struct ReceiverPeer {
  explicit ReceiverPeer(Rig& r) : rig(&r) {}
  Rig* rig;
  std::uint16_t bufferSize = 0;
  std::uint8_t flags = kCanFdx | kCanOvio | kCanFc32;
  std::vector<std::string> skipNames;        // answer ZSKIP to these
  std::map<std::string, std::uint32_t> resumeAt;
  int rposBudget = 0;  // answer the first subpacket of this many frames with ZRPOS
  std::size_t rposAdvance = 0;  // after taking this many of its bytes

  struct File {
    std::string info;
    std::string data;
    std::vector<std::pair<std::size_t, char>> blocks;  // length and frame end of each subpacket
  };
  std::vector<File> files;
  std::uint32_t expect = 0;  // position of the next byte
  // Set when a ZRPOS goes out: subpackets still arriving from the old stream are dropped until a
  // ZDATA header names the expected position.
  bool discarding = false;
  bool finished = false;
  int zfins = 0;

  void Attach() {
    rig->peer = [this](const Event& e) { On(e); };
  }
  void Send(const std::string& s) { rig->Reply(s); }
  void On(const Event& e) {
    if (e.kind == Event::kRaw) return;
    if (e.kind == Event::kData) {
      if (files.empty()) return;
      File& f = files.back();
      if (f.info.empty() && f.data.empty() && !inData_) {
        f.info = e.data;
        std::string name = e.data.substr(0, e.data.find('\0'));
        for (const auto& s : skipNames)
          if (s == name) {
            Send(HexHeader(kZSKIP, Pos(0)));
            return;
          }
        expect = resumeAt.count(name) ? resumeAt[name] : 0;
        f.data.resize(expect, '?');
        Send(HexHeader(kZRPOS, Pos(expect)));
        return;
      }
      if (discarding) return;
      f.blocks.push_back({e.data.size(), e.end});
      if (rposBudget > 0 && frameStart_) {
        --rposBudget;
        const std::size_t taken = std::min(rposAdvance, e.data.size());
        f.data += e.data.substr(0, taken);
        expect += static_cast<std::uint32_t>(taken);
        discarding = true;
        rig->decoder.Hunt();
        Send(HexHeader(kZRPOS, Pos(expect)));
        return;
      }
      frameStart_ = false;
      if (f.data.size() != expect) ADD_FAILURE() << "data position";
      f.data += e.data;
      expect += static_cast<std::uint32_t>(e.data.size());
      if (e.end == 'k' || e.end == 'j') Send(HexHeader(kZACK, Pos(expect)));
      return;
    }
    switch (e.type) {
      case kZRQINIT:
        Send(HexHeader(kZRINIT, {static_cast<std::uint8_t>(bufferSize),
                                 static_cast<std::uint8_t>(bufferSize >> 8), 0, flags}));
        return;
      case kZFILE:
        files.push_back({});
        inData_ = false;
        return;
      case kZDATA:
        inData_ = true;
        frameStart_ = true;
        if (e.pos() == expect) discarding = false;
        return;
      case kZEOF:
        if (e.pos() == expect)
          Send(HexHeader(kZRINIT, {0, 0, 0, flags}));
        return;
      case kZFIN:
        ++zfins;
        finished = true;
        Send(HexHeader(kZFIN, Pos(0)));
        return;
      default:
        return;
    }
  }

 private:
  bool inData_ = false;
  bool frameStart_ = false;
};

// Plays a Zmodem sender (like sz) for the engine's receiver.
struct SenderPeer {
  explicit SenderPeer(Rig& r) : rig(&r) {}
  Rig* rig;
  struct File {
    std::string info;  // name NUL size SP octal-time
    std::string data;
    std::uint8_t conversion = 0;
  };
  std::vector<File> files;
  bool crc32 = true;
  std::size_t next = 0;   // file being offered
  bool sentFin = false;
  int zrposCount = 0;
  std::vector<std::uint32_t> rposAt;
  std::function<std::string(std::uint32_t pos, const File&)> dataFor;  // override the data frame
  bool gotFin = false;

  // Size in decimal, time in octal: 8 seconds are written as 10. The closing fields announce one
  // file and its size as what is left to send.
  static std::string Info(const std::string& name, std::size_t size, unsigned long mtime) {
    std::ostringstream o;
    o << name << '\0' << size << ' ' << std::oct << mtime << " 100644 0 1 " << std::dec << size;
    return o.str();
  }
  void Attach() {
    rig->peer = [this](const Event& e) { On(e); };
  }
  void Send(const std::string& s) { rig->Reply(s); }
  // Sends all that is left from pos in one go: for 3000 bytes from 2000, one subpacket of 1000 and
  // a ZEOF at 3000. pos must not lie beyond the data, as the subtraction is unsigned.
  std::string DataFrame(std::uint32_t pos, const File& f) {
    // The override replaces the whole answer, so it must add its own ZEOF if the file is to end.
    if (dataFor) return dataFor(pos, f);
    std::string s = BinHeader(kZDATA, Pos(pos), crc32);
    std::size_t at = pos;
    // The loop runs at least once, so an empty file still gets a subpacket that closes its frame.
    do {
      std::size_t n = std::min<std::size_t>(1024, f.data.size() - at);
      bool last = at + n >= f.data.size();
      s += Subpacket(std::string_view(f.data).substr(at, n), last ? 'h' : 'i', crc32);
      at += n;
    } while (at < f.data.size());
    s += BinHeader(kZEOF, Pos(static_cast<std::uint32_t>(f.data.size())), crc32);
    return s;
  }
  // Also ends the batch: with no file left it sends ZFIN instead.
  void Offer() {
    if (next >= files.size()) {
      sentFin = true;
      Send(HexHeader(kZFIN, Pos(0)));
      return;
    }
    const File& f = files[next];
    Send(BinHeader(kZFILE, Flags(f.conversion), crc32) + Subpacket(f.info, 'k', crc32));
  }
  void On(const Event& e) {
    if (e.kind == Event::kRaw || e.kind == Event::kData) return;
    switch (e.type) {
      case kZRINIT:
        // ZRINIT has two meanings: at the start it invites the first offer, after a ZEOF it
        // confirms the file. One that comes in between is a repeat and is ignored, or a file would
        // be passed over.
        if (!offered_) {
          offered_ = true;
          Offer();
        } else if (eofSent_) {
          ++next;
          eofSent_ = false;
          Offer();
        }
        return;
      case kZSKIP:
        // A skipped file needs no ZRINIT; the next offer follows at once.
        ++next;
        eofSent_ = false;
        Offer();
        return;
      case kZRPOS:
        ++zrposCount;
        rposAt.push_back(e.pos());
        if (next < files.size()) Send(DataFrame(e.pos(), files[next]));
        // The data frame normally carries its ZEOF along, so the next ZRINIT can be taken as the
        // end of this file. A further ZRPOS simply sends again.
        eofSent_ = true;
        return;
      case kZFIN:
        gotFin = true;
        // The closing OO is sent if this side began the goodbye with its own ZFIN.
        if (sentFin) Send("OO");
        return;
      default:
        return;
    }
  }

 private:
  bool offered_ = false;
  bool eofSent_ = false;
};

}  // namespace kelmar::test
