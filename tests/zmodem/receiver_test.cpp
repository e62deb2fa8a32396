// The receiver against a scripted sender on the fake PC.
#include "tests/zmodem/rig.h"
#include "zmodem/dos_time.h"

namespace kelmar::test {

using namespace ::kelmar::zmodem;
namespace {


constexpr std::time_t k20261222 = 1797933600;  // 2026-12-22 10:00:00 UTC

struct Receiver : Rig {
  SenderPeer tx{*this};
  void SetUp() override {
    Rig::SetUp();
    tx.Attach();
    engine.settings().receiveDirectory = "C:\\IN";
    std::filesystem::create_directory(Path("IN"));
  }
  void Offer(const std::string& name, const std::string& data, unsigned long mtime = k20261222,
             std::uint8_t conversion = 0) {
    tx.files.push_back({SenderPeer::Info(name, data.size(), mtime), data, conversion});
  }
  std::string In(const std::string& name) const { return ReadFile("IN/" + name); }
};

TEST_F(Receiver, ReceivesABatchWithNamesAndDates) {
  // At 1024 bytes a subpacket, 3000 bytes travel as 1024, 1024 and 952, and 1025 bytes leave a
  // last subpacket of a single byte.
  std::string one = RandomBytes(3000, 4), two = RandomBytes(1025, 5);
  Offer("notes.txt", one);
  // The times must be even: a DOS date counts in steps of two seconds, and an odd one would not
  // compare equal after the transfer.
  Offer("Two.Bin", two, k20261222 + 3600);
  engine.ReceiveBatch();

  auto init = Headers(kZRINIT);
  ASSERT_FALSE(init.empty());
  EXPECT_EQ(init[0].kind, Event::kHex);
  EXPECT_EQ(init[0].header[3], 0x27);  // full duplex, overlapped I/O, break, CRC-32
  EXPECT_EQ(init[0].pos() & 0xFFFF, 0u);  // buffer size 0: stream
  EXPECT_EQ(In("NOTES.TXT"), one);
  EXPECT_EQ(In("TWO.BIN"), two);
  EXPECT_EQ(MTime("IN/NOTES.TXT"), k20261222);
  EXPECT_EQ(MTime("IN/TWO.BIN"), k20261222 + 3600);
  EXPECT_EQ(engine.transferList()[0].name, "NOTES.TXT");
  EXPECT_EQ(engine.transferList()[0].status, receive_status::kReceived);
  EXPECT_EQ(engine.transferList()[1].name, "TWO.BIN");
  EXPECT_EQ(engine.transferList()[1].status, receive_status::kReceived);
  EXPECT_TRUE(tx.gotFin);
  EXPECT_TRUE(Showed("Transfer complete"));
  EXPECT_EQ(Raw().find('\x18'), std::string::npos);  // no cancel
}

TEST_F(Receiver, DriverCallsArePerBlockNotPerByte) {
  std::string data = RandomBytes(256 * 1024, 24);
  Offer("bulk", data);
  engine.ReceiveBatch();
  EXPECT_EQ(In("BULK"), data);
  EXPECT_EQ(sys.link.CallsOf(0x02), 0u);  // no byte-wise receives
  // The data fills 256 subpackets, so the limit allows a little under 12 driver calls for each.
  // One call per byte would need more than 262144.
  EXPECT_LT(sys.link.Calls(), 3000u);
}

// Offers one file whose data frame arrives in `pieces` equal parts 20 ms
// apart (subpackets of 1024 bytes, ZCRCG until the last), then the ZEOF
// header 20 ms after the last part.
void StreamInPieces(Receiver& t, const std::string& data, std::size_t pieces) {
  t.Offer("gaps", data);
  t.tx.dataFor = [&t, pieces](std::uint32_t pos, const SenderPeer::File& f) {
    // The schedule below covers the whole file from its start, so a request for a resend at a
    // later position would not fit it.
    EXPECT_EQ(pos, 0u);
    std::vector<std::string> parts(pieces);
    const std::size_t blocks = f.data.size() / 1024;
    for (std::size_t b = 0; b < blocks; ++b) {
      // With 8 blocks and 4 pieces, blocks 0 and 1 go to part 0, blocks 2 and 3 to part 1, and so
      // on. The data must be a multiple of 1024 bytes, as a shorter tail would get no subpacket
      // while ZEOF still counted it.
      parts[b * pieces / blocks] += Subpacket(std::string_view(f.data).substr(1024 * b, 1024),
                                              b + 1 == blocks ? 'h' : 'i');
    }
    // Read once, when the position request is answered, so that the parts are spaced from one
    // origin: for 4 pieces at 20, 40 and 60 ms, with ZEOF at 80 ms.
    const std::uint64_t now = t.sys.clock.MonotonicMs();
    for (std::size_t k = 1; k < pieces; ++k) t.sys.link.CallerSendsAt(now + 20 * k, parts[k]);
    t.sys.link.CallerSendsAt(now + 20 * pieces, BinHeader(kZEOF, Pos(static_cast<std::uint32_t>(f.data.size()))));
    // Part 0 is the immediate answer and follows the ZDATA header without a gap.
    return BinHeader(kZDATA, Pos(0)) + parts[0];
  };
}

TEST_F(Receiver, AStreamThatRunsDryIsNappedOnOncePerGapAndAHeaderWaitIsNot) {
  // Three gaps inside the stream, one before the ZEOF header. Parts of a
  // kilobyte are far below a batch: every nap is the longest.
  std::string data = RandomBytes(4096, 31);
  StreamInPieces(*this, data, 4);
  engine.ReceiveBatch();
  EXPECT_EQ(In("GAPS"), data);
  EXPECT_EQ(sys.waiter.Naps(), 3u);
  EXPECT_EQ(sys.waiter.NappedUs(), 3u * engine.settings().streamNapUs);
  EXPECT_TRUE(Showed("Transfer complete"));
}

TEST_F(Receiver, NapsShortenWhenTheyCollectMoreThanABatch) {
  // Parts of two batches each: every nap after the first is half the one
  // before, so the sender is not left to fill the link's buffer.
  std::string data = RandomBytes(4 * 2 * Line::kStreamBatch, 32);
  StreamInPieces(*this, data, 4);
  engine.ReceiveBatch();
  EXPECT_EQ(In("GAPS"), data);
  EXPECT_EQ(sys.waiter.Naps(), 3u);
  // 250 us, then about 125 and 62 (a part's wire bytes are a little more
  // than its data, with the escapes and the subpacket ends).
  EXPECT_GT(sys.waiter.NappedUs(), 250u + 110u + 50u);
  EXPECT_LE(sys.waiter.NappedUs(), 250u + 125u + 62u);
}

TEST_F(Receiver, CrcSixteenSender) {
  // The sender chooses the check: the receiver has to follow the form of the arriving headers,
  // although its own ZRINIT offers CRC-32.
  tx.crc32 = false;
  // The data holds the Zmodem escape byte 0x18 and XON 0x11, which must come out of the transfer
  // as plain data again.
  Offer("a", "abc\x18\x11\x7f\xff");
  engine.ReceiveBatch();
  EXPECT_EQ(In("A"), "abc\x18\x11\x7f\xff");
}

TEST_F(Receiver, NamesLoseTheirDirectoryAndUnsafeNamesAreRefused) {
  struct Case {
    std::string offered;
    std::string stored;  // empty: refused, nothing created
  } cases[] = {
      {"/tmp/Notes.txt", "NOTES.TXT"}, {"C:\\UP\\NOTES2.TXT", "NOTES2.TXT"},
      {"..", ""},                      {"up/..", ""},
      {"a/", ""},                      {".", ""},
      {"bad\x01name", ""},             {"*.*", ""},
      {"d:x.y", "X.Y"},                {"nul", ""},
      {"CON.TXT", ""},                 {"/dev/lpt1", ""},
      {"com9.log", ""},                {"clock$", ""},
      {"c:\\up\\prn", ""},           {"COM10", "COM10"},
      {"../EXITINFO.BBS", "EXITINFO.BBS"},
  };
  for (const auto& c : cases) Offer(c.offered, "data");
  engine.ReceiveBatch();
  std::size_t i = 0;
  for (const auto& c : cases) {
    const auto& entry = engine.transferList()[i++];
    if (c.stored.empty()) {
      EXPECT_EQ(entry.status, receive_status::kSkipped) << c.offered;
      EXPECT_EQ(entry.name, "") << c.offered;
    } else {
      EXPECT_EQ(entry.status, receive_status::kReceived) << c.offered;
      EXPECT_EQ(In(c.stored), "data") << c.offered;
    }
  }
  std::size_t count = 0;
  for (auto& e : std::filesystem::directory_iterator(Path("IN"))) {
    ++count;
    EXPECT_TRUE(e.is_regular_file());
  }
  EXPECT_EQ(count, 5u);  // NOTES.TXT, NOTES2.TXT, X.Y, COM10 and EXITINFO.BBS
  EXPECT_FALSE(Exists("x.y"));
  EXPECT_FALSE(Exists("EXITINFO.BBS"));
  EXPECT_EQ(Headers(kZSKIP).size(), 12u);
}

// A name that is taken in the receive directory is never appended to,
// resumed or replaced, whatever the offer says: the file is skipped with
// ZSKIP and the next one follows. A link of that name is not followed, not
// even when it points nowhere yet.
TEST_F(Receiver, ATakenNameIsSkippedNeverResumedOrReplaced) {
  const std::string full = RandomBytes(5000, 8);
  struct Case {
    const char* what;
    std::string existing;
    std::time_t existingTime;
    std::uint8_t conversion;
  } cases[] = {
      {"half, same date, resume asked", full.substr(0, 2000), k20261222, kZcresum},
      {"half, same date", full.substr(0, 2000), k20261222, 0},
      {"whole, same date, resume asked", full, k20261222, kZcresum},
      {"other date", "older", k20261222 + 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    tx = SenderPeer(*this);
    tx.Attach();
    WriteFile("IN/F.DAT", c.existing, c.existingTime);
    Offer("f.dat", full, k20261222, c.conversion);
    Offer("next.dat", "next");
    engine.ReceiveBatch();
    EXPECT_EQ(engine.transferList()[0].status, receive_status::kSkipped);
    EXPECT_TRUE(In("F.DAT") == c.existing);
    EXPECT_EQ(MTime("IN/F.DAT"), c.existingTime);
    EXPECT_TRUE(Showed("File exists"));
    EXPECT_EQ(Headers(kZSKIP).size(), 1u);
    EXPECT_EQ(tx.rposAt.size(), 1u);  // for the next file only
    EXPECT_EQ(In("NEXT.DAT"), "next");
    std::filesystem::remove(Path("IN/NEXT.DAT"));
  }

  tx = SenderPeer(*this);
  tx.Attach();
  std::filesystem::create_symlink(Path("TARGET"), Path("IN/LINK.TXT"));
  Offer("link.txt", "through the link");
  engine.ReceiveBatch();
  EXPECT_EQ(engine.transferList()[0].status, receive_status::kSkipped);
  EXPECT_FALSE(Exists("TARGET"));
}

// Three data frames are needed. The first is at the wrong position, so 0 is asked for again; the
// second delivers 1024 good bytes and then a damaged subpacket, so 1024 is asked for; the third
// runs from there to the end.
TEST_F(Receiver, RecoversFromBadDataAndWrongPositions) {
  std::string data = RandomBytes(4000, 2);
  Offer("r.bin", data);
  int calls = 0;
  tx.dataFor = [&](std::uint32_t pos, const SenderPeer::File& f) {
    ++calls;
    std::string s;
    if (calls == 1) {
      // A data frame at a position the receiver did not ask for.
      s = BinHeader(kZDATA, Pos(pos + 100)) + Subpacket("junk", 'h');
      return s;
    }
    s = BinHeader(kZDATA, Pos(pos));
    std::size_t at = pos;
    while (at < f.data.size()) {
      std::size_t n = std::min<std::size_t>(1024, f.data.size() - at);
      std::string sub = Subpacket(std::string_view(f.data).substr(at, n), at + n >= f.data.size() ? 'h' : 'i');
      // The answer stops here without a ZEOF, so the receiver has to notice the damage and ask
      // again by itself.
      if (calls == 2 && at == 1024) {
        sub[10] ^= 0x20;  // a damaged subpacket: the rest of the frame is lost
        s += sub;
        return s;
      }
      s += sub;
      at += n;
    }
    return s + BinHeader(kZEOF, Pos(static_cast<std::uint32_t>(f.data.size())));
  };
  engine.ReceiveBatch();
  EXPECT_EQ(In("R.BIN"), data);
  EXPECT_EQ(engine.transferList()[0].status, receive_status::kReceived);
  EXPECT_TRUE(Showed("Bad position"));
  // The status may count the damaged subpacket (1024 + 1024) or stop at the last good byte; both
  // are accepted.
  EXPECT_TRUE(Showed("2048 : Bad CRC") || Showed("1024 : Bad CRC"));
  ASSERT_GE(tx.rposAt.size(), 3u);
  EXPECT_EQ(tx.rposAt[0], 0u);
  EXPECT_EQ(tx.rposAt[1], 0u);
  EXPECT_EQ(tx.rposAt[2], 1024u);
}

TEST_F(Receiver, FreeSpaceSinitAndCommandAreAnsweredCommandsNotRun) {
  int stage = 0;
  std::uint32_t free = 0;
  peer = [&](const Event& e) {
    if (e.kind == Event::kRaw || e.kind == Event::kData) return;
    if (stage == 0 && e.type == kZRINIT) {
      stage = 1;
      return Reply(HexHeader(kZFREECNT, Pos(0)));
    }
    if (stage == 1 && e.type == kZACK) {
      free = e.pos();
      stage = 2;
      return Reply(BinHeader(kZSINIT, Pos(0)) + Subpacket(std::string("\xDD", 1), 'k'));
    }
    if (stage == 2 && e.type == kZACK) {
      stage = 3;
      return Reply(BinHeader(kZCOMMAND, Pos(0)) + Subpacket(std::string("rm -rf /\0", 9), 'k'));
    }
    if (stage == 3 && e.type == kZCOMPL) {
      stage = 4;
      return Reply(HexHeader(kZFIN, Pos(0)));
    }
  };
  engine.ReceiveBatch();
  EXPECT_EQ(stage, 4);
  EXPECT_GT(free, 0u);
  EXPECT_EQ(engine.frames().attention()[0], 0xDD);
  EXPECT_EQ(sys.programs.Calls().size(), 0u);
}

TEST_F(Receiver, WrongPositionSendsTheAttentionString) {
  Offer("a.txt", "attention");
  bool sinit = false, offered = false;
  int frames = 0;
  tx.dataFor = [&](std::uint32_t pos, const SenderPeer::File& f) {
    // The first frame is 5 bytes off, which makes the receiver send the attention string before it
    // asks again. Later frames start where they were asked to.
    if (++frames == 1) return BinHeader(kZDATA, Pos(pos + 5)) + Subpacket("x", 'h');
    return BinHeader(kZDATA, Pos(pos)) + Subpacket(f.data, 'h') +
           BinHeader(kZEOF, Pos(static_cast<std::uint32_t>(f.data.size())));
  };
  // Wraps tx to slip a ZSINIT in before the first file. The first ZRINIT is kept from tx; once the
  // ZSINIT is acknowledged, tx is handed a made-up ZRINIT and makes its offer as usual. From then
  // on events pass straight through.
  peer = [&](const Event& e) {
    if (!sinit && e.kind == Event::kHex && e.type == kZRINIT) {
      sinit = true;
      // In a Zmodem attention string the byte 0xDD stands for a break signal, not for a character
      // to send.
      return Reply(BinHeader(kZSINIT, Pos(0)) + Subpacket(std::string("\xDD", 1), 'k'));
    }
    if (sinit && !offered && e.kind == Event::kHex && e.type == kZACK) {
      offered = true;
      return tx.On(HexEvent(kZRINIT));
    }
    tx.On(e);
  };
  engine.ReceiveBatch();
  EXPECT_EQ(In("A.TXT"), "attention");
  EXPECT_TRUE(Showed("Bad position"));
  ASSERT_EQ(sys.link.Breaks().size(), 2u);  // a break of 100 ms
}

TEST_F(Receiver, SenderWithNothingToSend) {
  // With an empty queue tx answers the first ZRINIT with ZFIN, so the batch ends without a file
  // header.
  engine.ReceiveBatch();
  EXPECT_TRUE(tx.gotFin);
  EXPECT_EQ(Headers(kZFIN).size(), 1u);
  EXPECT_EQ(engine.transferList()[0].name, "");
}

TEST_F(Receiver, SizeLimitCancelsAndRemovesTheFile) {
  Offer("big.txt", RandomBytes(9000));
  engine.ReceiveBatch(8192);
  // The cancel sequence is no frame, so it is looked for in the bytes on the wire: eight CANs,
  // then ten backspaces.
  EXPECT_NE(wire.find(std::string(8, '\x18') + std::string(10, '\x08')), std::string::npos);
  EXPECT_FALSE(Exists("IN/BIG.TXT"));
  EXPECT_EQ(engine.transferList()[0].status, receive_status::kFailed);
  EXPECT_TRUE(Showed("File too large"));
  // Within the limit the same file arrives.
  seen.clear();
  tx = SenderPeer(*this);
  tx.Attach();
  // Exactly the limit, which must still be accepted. RandomBytes gives the same bytes for the same
  // arguments, so the check below can simply call it again.
  Offer("big.txt", RandomBytes(8192));
  engine.ReceiveBatch(8192);
  EXPECT_EQ(In("BIG.TXT"), RandomBytes(8192));
}

// The last of a file's data is written as the file is closed: when that
// write fails the file has not arrived. It is not reported received, the
// sender gets the cancel sequence instead of the next ZRINIT, and nothing
// of it is left.
TEST_F(Receiver, AFailedLastWriteIsAFailedFile) {
  sys.faults.Fail({.op = pc::FileOp::kWrite, .error = pc::dos::kWriteFault});
  Offer("small.txt", "fits in the write buffer");
  engine.ReceiveBatch();
  EXPECT_EQ(engine.transferList()[0].status, receive_status::kFailed);
  EXPECT_TRUE(Showed("Disk write error"));
  EXPECT_TRUE(CancelSent());
  EXPECT_EQ(Headers(kZRINIT).size(), 1u);
  EXPECT_FALSE(Exists("IN/SMALL.TXT"));
}

// What the peer of a batch sent as it ended (here a second ZFIN, taken in
// during the sender's last pause) is not the next batch's: an upload after
// a download still gets its file.
TEST_F(Receiver, ANewBatchStartsWithoutTheLastOnesBytes) {
  WriteFile("NOTE.ASC", "note");
  ReceiverPeer rx(*this);
  peer = [&](const Event& e) {
    if (e.kind == Event::kRaw && e.data == "OO") return Reply(HexHeader(kZFIN, Pos(0)));
    rx.On(e);
  };
  engine.transferList()[0].name = "C:\\NOTE.ASC";
  engine.SendBatch(1);
  ASSERT_EQ(engine.transferList()[0].status, send_status::kDone);
  ASSERT_EQ(rx.zfins, 1);
  tx.Attach();
  Offer("up.txt", "upload");
  engine.ReceiveBatch();
  EXPECT_EQ(In("UP.TXT"), "upload");
}

// The list takes 20 files, F1 in entry 0 to F20 in entry 19. The 21st gets a ZSKIP, after which
// the sender has nothing left and closes with ZFIN, so the batch still ends in the normal way.
TEST_F(Receiver, TwentyFirstFileIsRefused) {
  for (int i = 1; i <= 21; ++i) Offer("f" + std::to_string(i), "x" + std::to_string(i));
  engine.ReceiveBatch();
  for (int i = 1; i <= 20; ++i) {
    EXPECT_EQ(engine.transferList()[i - 1].name, "F" + std::to_string(i));
    EXPECT_EQ(In("F" + std::to_string(i)), "x" + std::to_string(i));
  }
  EXPECT_FALSE(Exists("IN/F21"));
  EXPECT_EQ(Headers(kZSKIP).size(), 1u);
  EXPECT_TRUE(tx.gotFin);
}

// Senders that keep an upload going without sending any new data. Each
// ends it as a failed transfer (the cancel sequence, nothing left in the
// receive directory) once the retry budget is spent without new data
// written: a trickle within at most eleven header searches of 20 s at
// 2400 bit/s.
TEST_F(Receiver, ASenderThatSendsNoNewDataIsEnded) {
  const std::string znak = HexHeader(kZNAK, Pos(0));
  auto onRpos = [](std::function<void(Receiver&, const Event&)> answer) {
    return [answer](Receiver& t, const Event& e) {
      if (e.kind != Event::kRaw && e.kind != Event::kData && e.type == kZRPOS) answer(t, e);
    };
  };
  auto once = [](std::function<void(Receiver&)> start) {
    return [start](Receiver& t, const Event& e) {
      if (e.kind != Event::kRaw && e.kind != Event::kData && e.type == kZRPOS && !t.trickling) {
        t.trickling = true;
        start(t);
      }
    };
  };
  struct Case {
    const char* what;
    std::function<void(Receiver&, const Event&)> answer;  // to each event after the offer
    std::uint64_t withinMs;
    std::uint16_t status = receive_status::kFailed;
  } cases[] = {
      {"ZNAK to every ZRPOS", onRpos([&](Receiver& t, const Event&) { t.Reply(znak); }), 30000},
      {"empty subpackets",
       [](Receiver& t, const Event& e) {
         if (e.kind == Event::kRaw || e.kind == Event::kData) return;
         if (e.type == kZRPOS || e.type == kZACK) t.Reply(BinHeader(kZDATA, Pos(0)) + Subpacket("", 'k'));
       },
       30000},
      {"the offer again", onRpos([](Receiver& t, const Event&) { t.tx.Offer(); }), 30000},
      {"ZEOF elsewhere",
       once([](Receiver& t) {
         for (int i = 0; i < 40; ++i) t.Reply(BinHeader(kZEOF, Pos(999)));
       }),
       30000},
      {"one byte a second", once([](Receiver& t) { t.Trickle("x", 1000, 600000); }), 250000},
      {"fifty pads a second", once([](Receiver& t) { t.Trickle("*", 20, 600000); }), 250000},
      {"ZNAK headers at fifty bytes a second", once([&](Receiver& t) { t.Trickle(znak, 20, 600000); }),
       30000},
      {"data subpackets at a byte a second",
       [](Receiver& t, const Event& e) {
         if (e.kind == Event::kRaw || e.kind == Event::kData || e.type != kZRPOS) return;
         t.Reply(BinHeader(kZDATA, Pos(0)));
         if (!t.trickling) t.Trickle("a", 1000, 600000);
         t.trickling = true;
       },
       250000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NextCase();
    tx = SenderPeer(*this);
    Offer("stall.txt", RandomBytes(3000, 62));
    peer = [this, &c](const Event& e) {
      if (e.kind != Event::kRaw && e.kind != Event::kData && e.type == kZRINIT && !tx.files.empty() &&
          tx.next == 0 && tx.zrposCount == 0 && !trickling) {
        ++tx.zrposCount;  // offered once
        return tx.Offer();
      }
      c.answer(*this, e);
    };
    const std::uint64_t start = sys.clock.MonotonicMs();
    engine.ReceiveBatch();
    const std::uint64_t took = sys.clock.MonotonicMs() - start;
    EXPECT_LT(took, c.withinMs);
    EXPECT_EQ(engine.transferList()[0].status, c.status);
    EXPECT_TRUE(CancelSent());
    EXPECT_TRUE(std::filesystem::is_empty(Path("IN")));
    RecordProperty(c.what, std::to_string(took));
    // Whatever was still to come of the script is dropped.
    sys.link.Deliver(~std::uint64_t{0});
    sys.link.PurgeInput(0);
  }
}

// Senders that keep the handshake or the batch going without a file the
// receiver can take: answers in place (ZFREECNT, ZSINIT) count as tries,
// and files refused or skipped in a row against the retry budget.
TEST_F(Receiver, HandshakesAndRefusedFilesAreBounded) {
  int answered = 0;
  peer = [&](const Event& e) {
    if (e.kind == Event::kRaw || e.kind == Event::kData) return;
    if (e.type == kZRINIT || e.type == kZACK) {
      ++answered;
      Reply(answered % 2 ? HexHeader(kZFREECNT, Pos(0))
                         : BinHeader(kZSINIT, Pos(0)) + Subpacket(std::string("\0", 1), 'k'));
    }
  };
  engine.ReceiveBatch();
  EXPECT_EQ(answered, 10);
  EXPECT_TRUE(Showed("No progress"));
  EXPECT_TRUE(CancelSent());

  wire.clear();
  statuses.clear();
  tx = SenderPeer(*this);
  tx.Attach();
  for (int i = 0; i < 30; ++i) Offer(i % 2 ? "nul" : "../", "x");
  engine.ReceiveBatch();
  EXPECT_EQ(tx.next, 10u);  // the eleventh offer ended it
  EXPECT_TRUE(Showed("No progress"));
  EXPECT_TRUE(CancelSent());
  EXPECT_TRUE(std::filesystem::is_empty(Path("IN")));
}

// Builds the DOS form: the date in the upper 16 bits (year from 1980, month, day), the time in the
// lower 16 with the seconds halved. 2026-12-22 10:00:00 gives 0x5D965000, and 59 seconds become
// 58.
constexpr pc::PackedTime Packed(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi,
                                unsigned s) {
  return (pc::PackedTime{(y - 1980) << 9 | mo << 5 | d} << 16) | (h << 11 | mi << 5 | s / 2);
}

// Wire seconds are UTC and packed dates local, in the clock's zone; the DOS
// limits apply to the local date and time.
TEST(DosTime, WireSecondsAreUtcAndPackedDatesLocal) {
  constexpr std::uint64_t k1980 = 315532800;         // 1980-01-01 00:00 UTC
  constexpr std::uint64_t kLast = 4354817400;        // 2107-12-31 23:30 UTC
  // Dates outside 1980 to 2107 are moved to the nearest limit after the zone offset is added:
  // 23:30 UTC on the last day is still in range an hour to the west, but past the end an hour to
  // the east.
  struct Case {
    std::int64_t offset;
    std::uint64_t wire;
    pc::PackedTime packed;
    bool roundTrip;  // the packed date announces the same seconds again
  } cases[] = {
      {0, k20261222, Packed(2026, 12, 22, 10, 0, 0), true},
      {3600, k20261222, Packed(2026, 12, 22, 11, 0, 0), true},
      {19800, k20261222, Packed(2026, 12, 22, 15, 30, 0), true},
      {-18000, k20261222 - 6 * 3600, Packed(2026, 12, 21, 23, 0, 0), true},  // the day before
      {0, k20261222 + 1, Packed(2026, 12, 22, 10, 0, 0), false},  // odd seconds round down
      {-3600, k1980 + 1800, Packed(1980, 1, 1, 0, 0, 0), false},  // local 1979-12-31 23:30
      {3600, k1980 - 1800, Packed(1980, 1, 1, 0, 30, 0), true},   // local 1980-01-01 00:30
      {3600, 0, Packed(1980, 1, 1, 0, 0, 0), false},
      {3600, kLast, Packed(2107, 12, 31, 23, 59, 58), false},     // local 2108-01-01 00:30
      {-3600, kLast, Packed(2107, 12, 31, 22, 30, 0), true},
      {0, std::uint64_t{1} << 62, Packed(2107, 12, 31, 23, 59, 58), false},
  };
  pc::FakeClock clock;
  for (const Case& c : cases) {
    clock.SetUtcOffset(c.offset);
    EXPECT_EQ(WireSecondsToPacked(clock, c.wire), c.packed) << c.offset << " " << c.wire;
    // Rounding and the limits lose seconds, so the way back is tested just where nothing was lost.
    if (c.roundTrip) {
      EXPECT_EQ(PackedToWireSeconds(clock, c.packed), c.wire) << c.offset;
    }
  }
}

TEST_F(Receiver, AnnouncedUtcDateBecomesTheLocalDate) {
  sys.clock.SetUtcOffset(7200);
  Offer("zone.txt", "twelve o'clock");  // 10:00 UTC
  engine.ReceiveBatch();
  auto found = sys.files.Find("C:\\IN\\ZONE.TXT", pc::attr::kArchive);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found.value.size(), 1u);
  EXPECT_EQ(found.value[0].time, Packed(2026, 12, 22, 12, 0, 0));
}

TEST_F(Receiver, DatesBefore1980BecomeTheFirstDosDate) {
  // Zero seconds is 1970, ten years before the first date DOS can store.
  Offer("old", "x", 0);
  engine.ReceiveBatch();
  auto found = sys.files.Find("C:\\IN\\OLD", pc::attr::kArchive);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found.value.size(), 1u);
  EXPECT_EQ(found.value[0].time, Packed(1980, 1, 1, 0, 0, 0));
}

TEST_F(Receiver, EmptyDirectoryIsTheCurrentOne) {
  engine.settings().receiveDirectory = "";
  Offer("here.txt", "hello");
  engine.ReceiveBatch();
  EXPECT_EQ(ReadFile("HERE.TXT"), "hello");
}

TEST_F(Receiver, PeerCancelEndsTheBatch) {
  Offer("c.bin", RandomBytes(5000));
  tx.dataFor = [](std::uint32_t pos, const SenderPeer::File& f) {
    // The subpacket ends with 'i', which promises more data, so the cancel arrives in the middle
    // of the stream. CAN is also the Zmodem escape byte, and the run of them must not be read as
    // escaped data.
    return BinHeader(kZDATA, Pos(pos)) + Subpacket(f.data.substr(0, 1024), 'i') +
           std::string(8, '\x18') + std::string(10, '\x08');
  };
  engine.ReceiveBatch();
  EXPECT_EQ(engine.transferList()[0].status, receive_status::kFailed);
  EXPECT_TRUE(Showed("Got cancelled"));
}

}  // namespace
}  // namespace kelmar::test
