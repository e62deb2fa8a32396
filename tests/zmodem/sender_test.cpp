// The sender against a scripted receiver on the fake PC.
#include "tests/zmodem/rig.h"

namespace kelmar::test {

using namespace ::kelmar::zmodem;
namespace {


// Written in octal this is 15312445040, the form in which the file information carries it.
constexpr std::time_t k20261222 = 1797933600;  // 2026-12-22 10:00:00 UTC

// Everything runs inside SendBatch: each byte the engine sends is decoded by the Rig, the
// resulting event goes to peer, and the answer is queued on the link before the engine reads
// again. A test therefore sets files, settings and rx first, calls SendFiles, and checks what rx,
// seen and the screen recorded once it returns. A test that installs its own peer must pass on to
// rx.On whatever it does not answer itself.
struct Sender : Rig {
  ReceiverPeer rx{*this};
  // Rig::SetUp has to run as well, since it installs the onSend hook; without that no event would
  // reach rx.
  void SetUp() override {
    Rig::SetUp();
    rx.Attach();
  }
  // Fills the list from entry 0, so after the call the status of names[i] is found at
  // transferList()[i]. A later call in the same test overwrites those entries.
  void SendFiles(const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) engine.transferList()[i].name = names[i];
    engine.SendBatch(static_cast<int>(names.size()));
  }
  // Lengths of the data subpackets rx looked at, including the one it refuses with a ZRPOS but not
  // those it discards afterwards. The file information is not among them. at() throws if no such
  // file was offered.
  std::vector<std::size_t> Lengths(std::size_t file = 0) const {
    std::vector<std::size_t> out;
    for (auto& b : rx.files.at(file).blocks) out.push_back(b.first);
    return out;
  }
  // Frame ends in the same order as Lengths: 'i' means more follows without an answer, 'k' waits
  // for a ZACK, 'h' closes the frame with no acknowledgement.
  std::string Ends(std::size_t file = 0) const {
    std::string out;
    for (auto& b : rx.files.at(file).blocks) out += b.second;
    return out;
  }
};

TEST_F(Sender, SendsAFileWithItsInformationAndEndsTheBatch) {
  std::string data = RandomBytes(2500);
  WriteFile("NOTE.ASC", data, k20261222);
  SendFiles({"C:\\NOTE.ASC"});

  EXPECT_EQ(Raw().substr(0, 3), "rz\r");
  ASSERT_EQ(Headers(kZRQINIT).size(), 1u);
  auto zfile = Headers(kZFILE);
  ASSERT_EQ(zfile.size(), 1u);
  EXPECT_EQ(zfile[0].kind, Event::kBin32);
  EXPECT_EQ(zfile[0].header[3], kZcresum);
  ASSERT_EQ(rx.files.size(), 1u);
  // The literal is split after \0 because "\02500" would read as the octal escape \025. The length
  // is given since the string holds a NUL: 8 for the name, 1 for the NUL, 6 for "2500 0". The name
  // goes out in lower case without drive or directory, and the time has a leading zero.
  EXPECT_EQ(rx.files[0].info, std::string("note.asc\0" "2500 0", 15) + "15312445040");
  EXPECT_EQ(rx.files[0].data, data);
  // 2500 = 1024 + 1024 + 452; the short last block closes the frame itself, so no empty subpacket
  // follows it.
  EXPECT_EQ(Lengths(), (std::vector<std::size_t>{1024, 1024, 452}));
  EXPECT_EQ(Ends(), "iih");
  auto eof = Headers(kZEOF);
  ASSERT_EQ(eof.size(), 1u);
  EXPECT_EQ(eof[0].pos(), 2500u);
  EXPECT_EQ(rx.zfins, 1);
  // The sign-off belongs to no frame, so it shows up as raw text. Raw() also adds what the decoder
  // still holds, which matters for bytes at the very end.
  EXPECT_EQ(Raw().substr(Raw().size() - 2), "OO");
  EXPECT_EQ(engine.transferList()[0].status, send_status::kDone);
  EXPECT_EQ(engine.frames().receiveTimeout(), 180);
  EXPECT_TRUE(Showed("Transfer complete"));
  EXPECT_EQ(Cell(30, 9).substr(0, 8), "NOTE.ASC");
  EXPECT_EQ(Cell(30, 11).substr(0, 6), "CRC-32");
}

// The disk gives local time, so the engine has to take the clock's offset off before announcing
// it: 1797933600 - 3600 = 1797930000.
TEST_F(Sender, AnnouncesTheUtcSecondsOfTheLocalFileDate) {
  sys.clock.SetUtcOffset(3600);
  WriteFile("NOTE.ASC", "x", k20261222);  // 10:00 on the door's disk (TZ is UTC here)
  SendFiles({"C:\\NOTE.ASC"});
  ASSERT_EQ(rx.files.size(), 1u);
  // 10:00 local one hour east of Greenwich is 09:00 UTC.
  EXPECT_EQ(rx.files[0].info, std::string("note.asc\0" "1 0", 12) + "15312436020");
  // The leading 0 makes this an octal literal, which ties the digits expected above to the
  // constant at compile time.
  static_assert(k20261222 - 3600 == 015312436020);
}

// For the three slower rows speed times timeout comes to about 341,000. At 2400 that would give
// 142, but 180 is expected, so the first row checks a value the proportion alone does not give.
TEST_F(Sender, BlockLengthAndTimeoutFollowTheSpeed) {
  struct Case {
    std::uint16_t speed;
    std::size_t block;
    std::uint16_t timeout;
  } cases[] = {{2400, 1024, 180}, {1200, 1024, 284}, {300, 256, 1137}, {110, 128, 3102}};
  for (const auto& c : cases) {
    seen.clear();
    // rx adds an entry for each ZFILE, so without this files[0] would still be the file of the
    // previous case.
    rx.files.clear();
    WriteFile("A.BIN", RandomBytes(2048));
    engine.settings().transferSpeed = c.speed;
    SendFiles({"A.BIN"});
    ASSERT_EQ(rx.files.size(), 1u) << c.speed;
    EXPECT_EQ(Lengths()[0], c.block) << c.speed;
    EXPECT_EQ(engine.frames().receiveTimeout(), c.timeout) << c.speed;
    EXPECT_EQ(rx.files[0].data, RandomBytes(2048)) << c.speed;
  }
}

// The sender must stop for a ZACK whenever the receiver's buffer is full. With 2048 that is after
// every second block of 1024, hence "ikik"; with 512 the block itself shrinks to 512 and each one
// waits; 0 means no limit. As 4096 is an exact multiple of the block length, an empty 'h'
// subpacket closes the data.
TEST_F(Sender, ReceiverBufferWindowsAskForAcknowledgements) {
  struct Case {
    std::uint16_t buffer;
    std::vector<std::size_t> lengths;
    std::string ends;
  } cases[] = {
      {2048, {1024, 1024, 1024, 1024, 0}, "ikikh"},
      {512, {512, 512, 512, 512, 512, 512, 512, 512, 0}, "kkkkkkkkh"},
      {0, {1024, 1024, 1024, 1024, 0}, "iiiih"},
  };
  for (const auto& c : cases) {
    rx.files.clear();
    // Must be set before sending: rx announces it only in its answer to ZRQINIT, low byte first,
    // so 2048 goes out as 0, 8.
    rx.bufferSize = c.buffer;
    WriteFile("W.BIN", RandomBytes(4096));
    SendFiles({"W.BIN"});
    ASSERT_EQ(rx.files.size(), 1u);
    EXPECT_EQ(Lengths(), c.lengths) << c.buffer;
    EXPECT_EQ(Ends(), c.ends) << c.buffer;
    EXPECT_EQ(rx.files[0].data, RandomBytes(4096));
  }
}

// rx refuses the first subpacket of three frames. Each refusal divides the length by four, but not
// below 32: 1024, 256, 64, then 32 instead of 16. The first three lengths are the refused blocks,
// the fourth is the first one taken.
TEST_F(Sender, ResendRequestsQuarterTheBlockLength) {
  rx.rposBudget = 3;
  std::string data = RandomBytes(65536, 3);
  WriteFile("R.BIN", data);
  SendFiles({"R.BIN"});
  ASSERT_EQ(rx.files.size(), 1u);
  auto lengths = Lengths();
  ASSERT_GE(lengths.size(), 5u);
  EXPECT_EQ(std::vector<std::size_t>(lengths.begin(), lengths.begin() + 5),
            (std::vector<std::size_t>{1024, 256, 64, 32, 32}));
  EXPECT_EQ(rx.files[0].data, data);
  // rposAdvance is 0, so the resend requests all name position 0.
  EXPECT_TRUE(Showed("0 : Bad CRC"));
  EXPECT_EQ(engine.transferList()[0].status, send_status::kDone);
}

// CRC-32 needs both sides: variant 0 takes it away from the receiver's flags, variant 1 from the
// engine's settings, and either must be enough to fall back to CRC-16.
TEST_F(Sender, Crc16WhenTheReceiverOrTheSettingsSaySo) {
  for (int variant = 0; variant < 2; ++variant) {
    seen.clear();
    rx.files.clear();
    rx.flags = variant == 0 ? (kCanFdx | kCanOvio) : (kCanFdx | kCanOvio | kCanFc32);
    engine.settings().allowCrc32 = variant != 0 ? false : true;
    WriteFile("C.BIN", RandomBytes(1500));
    SendFiles({"C.BIN"});
    ASSERT_EQ(rx.files.size(), 1u);
    EXPECT_EQ(rx.files[0].data, RandomBytes(1500));
    for (const auto& e : seen)
      if (e.kind == Event::kBin32) ADD_FAILURE() << "CRC-32 header of type " << static_cast<int>(e.type);
    EXPECT_EQ(Cell(30, 11).substr(0, 6), "CRC-16");
  }
}

// Each stage waits for the one right reaction to the reply before it: the challenge value echoed
// in a ZACK, a new ZRQINIT after ZCOMMAND, a ZNAK after ZFERR. A header out of turn falls through
// to rx and leaves stage short of 4.
TEST_F(Sender, HandshakeAnswersChallengeCommandAndBadHeaders) {
  WriteFile("H.TXT", "hello");
  int stage = 0;
  peer = [&](const Event& e) {
    if (e.kind == Event::kRaw || e.kind == Event::kData) return rx.On(e);
    if (stage == 0 && e.type == kZRQINIT) {
      stage = 1;
      return Reply(HexHeader(kZCHALLENGE, Pos(0xCAFE)));
    }
    if (stage == 1 && e.type == kZACK) {
      EXPECT_EQ(e.pos(), 0xCAFEu);
      stage = 2;
      return Reply(HexHeader(kZCOMMAND, Pos(0)));
    }
    if (stage == 2 && e.type == kZRQINIT) {
      stage = 3;
      return Reply(HexHeader(kZFERR, Pos(0)));
    }
    if (stage == 3 && e.type == kZNAK) {
      stage = 4;
      // The script kept both real ZRQINITs from rx, so it is handed a made-up one to get its
      // ZRINIT sent.
      return rx.On(HexEvent(kZRQINIT));  // now the receiver's ZRINIT
    }
    rx.On(e);
  };
  SendFiles({"H.TXT"});
  EXPECT_EQ(stage, 4);
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_EQ(rx.files[0].data, "hello");
}

TEST_F(Sender, AnswersAFileCrcRequest) {
  std::string data = RandomBytes(3000, 17);
  WriteFile("CRC.BIN", data);
  bool asked = false;
  std::uint32_t reported = 0;
  peer = [&](const Event& e) {
    // Empty info in the newest entry means this event is the file information itself, which rx has
    // not seen yet.
    if (e.kind == Event::kData && !asked && !rx.files.empty() && rx.files.back().info.empty()) {
      asked = true;
      // The offer comes again after the CRC answer and adds its own entry, so the first one is
      // taken out to leave one per file.
      rx.files.pop_back();
      return Reply(HexHeader(kZCRC, Pos(0)));
    }
    if (e.kind == Event::kHex && e.type == kZCRC) {
      reported = e.pos();
      return;
    }
    rx.On(e);
  };
  SendFiles({"CRC.BIN"});
  std::uint32_t expected = Crc32(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  EXPECT_EQ(reported, expected);  // not complemented
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_EQ(rx.files[0].data, data);
}

TEST_F(Sender, DriverCallsArePerBlockNotPerByte) {
  std::string data = RandomBytes(256 * 1024, 23);
  WriteFile("BULK", data);
  SendFiles({"BULK"});
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_EQ(rx.files[0].data, data);
  EXPECT_EQ(sys.link.CallsOf(0x01), 0u);  // no byte-wise sends
  // The limit allows about eleven calls a block; one call per byte would need 262,144.
  EXPECT_LT(sys.link.Calls(), 3000u);     // 256 blocks of 1024 bytes
}

TEST_F(Sender, EmptyFileIsOneEmptyFrame) {
  WriteFile("EMPTY", "");
  SendFiles({"EMPTY"});
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_EQ(Lengths(), (std::vector<std::size_t>{0}));
  EXPECT_EQ(Ends(), "h");
  ASSERT_EQ(Headers(kZEOF).size(), 1u);
  EXPECT_EQ(Headers(kZEOF)[0].pos(), 0u);
  EXPECT_EQ(engine.transferList()[0].status, send_status::kDone);
}

// A skipped file still has its entry in rx.files, because ZFILE creates it before the name is
// known. Each file opens with its own ZRQINIT, but the batch ends with a single ZFIN.
TEST_F(Sender, SkippedFirstFileThenTheSecond) {
  WriteFile("ONE", "first");
  WriteFile("TWO", "second");
  // Names are compared as they arrive on the line, in lower case.
  rx.skipNames = {"one"};
  SendFiles({"ONE", "TWO"});
  EXPECT_EQ(engine.transferList()[0].status, send_status::kSkipped);
  EXPECT_EQ(engine.transferList()[1].status, send_status::kDone);
  ASSERT_EQ(rx.files.size(), 2u);
  EXPECT_EQ(rx.files[1].data, "second");
  EXPECT_EQ(rx.zfins, 1);
  EXPECT_EQ(Headers(kZRQINIT).size(), 2u);
}

TEST_F(Sender, ResumesWhereTheReceiverAsks) {
  std::string data = RandomBytes(3000, 9);
  WriteFile("HALF", data);
  rx.resumeAt["half"] = 1500;
  SendFiles({"HALF"});
  ASSERT_EQ(rx.files.size(), 1u);
  // rx fills the first 1500 bytes with '?' to stand for the part it already had, so only the rest
  // can be compared.
  EXPECT_EQ(rx.files[0].data.substr(1500), data.substr(1500));
  EXPECT_EQ(Headers(kZDATA).at(0).pos(), 1500u);
}

TEST_F(Sender, EscDuringTheDataPhaseAbortsThatFileOnly) {
  WriteFile("BIG", RandomBytes(20000));
  WriteFile("SMALL", "small");
  bool pressed = false;
  std::function<void(const Event&)> hook = [&](const Event& e) {
    if (e.kind == Event::kData && !pressed && !rx.files.empty() && !rx.files[0].info.empty()) {
      pressed = true;
      sys.keyboard.Type("\x1b");
    }
  };
  peer = [&](const Event& e) {
    // The hook must come before rx.On. The file information then still finds info empty, and Esc
    // is pressed at the first block of data; the other way round it would be pressed during the
    // offer.
    hook(e);
    rx.On(e);
  };
  SendFiles({"BIG", "SMALL"});
  EXPECT_TRUE(Showed("Aborted"));
  EXPECT_NE(Raw().find(std::string(8, '\x18') + std::string(10, '\x08')), std::string::npos);
  ASSERT_EQ(rx.files.size(), 2u);
  EXPECT_LT(rx.files[0].data.size(), 20000u);
  EXPECT_EQ(rx.files[1].data, "small");
  EXPECT_EQ(engine.transferList()[0].status, send_status::kBrokeOff);
  EXPECT_EQ(engine.transferList()[1].status, send_status::kDone);
}

// A row with an empty text checks the status only.
TEST_F(Sender, FailuresBeforeTheData) {
  WriteFile("HERE", "x");
  struct Case {
    const char* name;
    std::uint16_t port;
    bool carrier;
    bool silent;
    std::uint16_t status;
    const char* text;
  } cases[] = {
      {"HERE", 0, true, false, send_status::kNoPort, "No serial port"},
      {"HERE", 1, false, false, send_status::kNoCarrier, "Lost carrier"},
      {"MISSING", 1, true, false, send_status::kNotFound, "Unable to find/open file"},
      {"HERE", 1, true, true, send_status::kNoReceiver, ""},
  };
  for (const auto& c : cases) {
    statuses.clear();
    engine.settings().transferPort = c.port;
    // Carrier is set both ways, since the row that drops it would otherwise spoil those after it.
    if (!c.carrier) sys.link.DropCarrier(); else sys.link.RaiseCarrier();
    // With an empty function the Rig calls no peer, so the engine hears nothing at all.
    peer = c.silent ? std::function<void(const Event&)>() : [this](const Event& e) { rx.On(e); };
    SendFiles({c.name});
    EXPECT_EQ(engine.transferList()[0].status, c.status) << c.name;
    if (*c.text) {
      EXPECT_TRUE(Showed(c.text)) << c.text;
    }
  }
}

TEST_F(Sender, EscapesControlCharactersForAnEscctlReceiver) {
  rx.flags = kCanFdx | kCanOvio | kCanFc32 | kEscCtl;
  std::string data(300, '\x01');
  WriteFile("CTL", data);
  sys.link.TakeSent();
  std::string all;
  auto inner = peer;
  // This replaces the Rig's hook, so it must do the decoding and answering itself; it passes
  // events straight to rx.
  sys.link.onSend = [&, inner](std::string_view bytes) {
    all += bytes;
    for (const Event& e : decoder.Feed(bytes)) {
      seen.push_back(e);
      rx.On(e);
    }
  };
  SendFiles({"CTL"});
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_EQ(rx.files[0].data, data);
  // The file is 300 bytes of 0x01, so a single one left unescaped anywhere on the line would be
  // found.
  EXPECT_EQ(all.find('\x01'), std::string::npos);
}

// Receivers that keep a download going without taking any of the file.
// Each ends it as a failed transfer once the retry budget is spent with no
// new data confirmed, and the next file of the batch is not offered. The
// line runs at 2400 bit/s, where a header search may take 20 s (its
// garbage allowance on the line): ten of them are the longest a stalled
// file can take.
TEST_F(Sender, AReceiverThatConfirmsNothingEndsTheBatch) {
  const std::string znak = HexHeader(kZNAK, Pos(0));
  struct Case {
    const char* what;
    std::function<void(Sender&, const Event&)> answer;  // to each event after the ZRINIT
    std::uint64_t withinMs;
  } cases[] = {
      {"ZNAK to everything",
       [&](Sender& t, const Event& e) {
         if (e.kind != Event::kRaw) t.Reply(znak);
       },
       30000},
      {"ZRINIT over and over to the offer",
       [](Sender& t, const Event& e) {
         if (e.kind != Event::kData) return;
         // Thirty answers to one offer, against a budget of ten, so waiting ZRINITs alone can use
         // it up.
         for (int i = 0; i < 30; ++i) t.Reply(HexHeader(kZRINIT, {0, 0, 0, kCanFdx | kCanFc32}));
       },
       30000},
      {"ZRPOS 0 to every frame",
       [](Sender& t, const Event& e) {
         if (e.kind == Event::kData && e.end != 'g') {  // the offer, then each frame's first subpacket
           t.decoder.Hunt();
           t.Reply(HexHeader(kZRPOS, Pos(0)));
         } else if (e.kind != Event::kData && e.kind != Event::kRaw && e.type == kZEOF) {
           t.Reply(HexHeader(kZRPOS, Pos(0)));
         }
       },
       60000},
      {"ZACK of nothing to every frame",
       [](Sender& t, const Event& e) {
         if (e.kind == Event::kData) t.Reply(HexHeader(e.data.find('\0') != std::string::npos && t.rx.files.empty()
                                                     ? kZRPOS : kZACK, Pos(0)));
         if (e.kind != Event::kData && e.kind != Event::kRaw && e.type == kZEOF) t.Reply(HexHeader(kZACK, Pos(0)));
       },
       60000},
      {"one byte a second",
       [](Sender& t, const Event& e) {
         if (e.kind == Event::kData && !t.trickling) {
           // Without this flag every further data event would start another trickle on top of the
           // first.
           t.trickling = true;
           // The trickle lasts 600 s, far beyond the 250 s allowed, so the engine has to give up
           // by itself and cannot just outlast the noise.
           t.Trickle("x", 1000, 600000);
         }
       },
       250000},
      {"fifty pads a second",
       [](Sender& t, const Event& e) {
         if (e.kind == Event::kData && !t.trickling) {
           t.trickling = true;
           // '*' is the pad that opens a Zmodem header, so each byte looks like the start of one
           // that never comes.
           t.Trickle("*", 20, 600000);
         }
       },
       250000},
      {"ZNAK headers at fifty bytes a second",
       [&](Sender& t, const Event& e) {
         if (e.kind == Event::kData && !t.trickling) {
           t.trickling = true;
           t.Trickle(znak, 20, 600000);
         }
       },
       60000},
  };
  WriteFile("ONE", RandomBytes(3000, 51));
  WriteFile("TWO", "second");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NextCase();
    // NextCase leaves rx alone, so its files, position and counters are renewed here.
    rx = ReceiverPeer(*this);
    peer = [this, &c](const Event& e) {
      // Only ZRQINIT reaches rx, which gets the session as far as the offer; all later events
      // belong to the case.
      if (e.kind != Event::kRaw && e.kind != Event::kData && e.type == kZRQINIT) return rx.On(e);
      c.answer(*this, e);
    };
    // This is the fake PC's clock, so the limits are in simulated time.
    const std::uint64_t start = sys.clock.MonotonicMs();
    SendFiles({"ONE", "TWO"});
    const std::uint64_t took = sys.clock.MonotonicMs() - start;
    EXPECT_LT(took, c.withinMs);
    EXPECT_EQ(engine.transferList()[0].status, send_status::kBrokeOff);
    // The second file gets the failed status too, although it was never offered.
    EXPECT_EQ(engine.transferList()[1].status, send_status::kBrokeOff);
    EXPECT_EQ(Headers(kZRQINIT).size(), 1u);  // the second file was not offered
    EXPECT_TRUE(Showed("No progress"));
    EXPECT_TRUE(CancelSent());
    RecordProperty(c.what, std::to_string(took));
    // Whatever was still to come of the script is dropped.
    sys.link.Deliver(~std::uint64_t{0});
    // Deliver has brought in the bytes scheduled for later, and this throws them away. Purging
    // alone would leave the rest of a 600 s trickle to run into the next case.
    sys.link.PurgeInput(0);
  }
}

// A receiver that confirms a little each time still makes progress: the
// file goes on (the caller's time limit is what bounds such a peer).
TEST_F(Sender, ProgressGivesTheBudgetBack) {
  std::string data = RandomBytes(8192, 52);
  WriteFile("SLOW", data);
  // Thirty frames in a row, three times the retry budget, are cut after
  // their first subpacket with a resend request from the end of it.
  rx.rposBudget = 30;
  // This is at least a full block, so rx keeps the whole subpacket and asks for the byte after it.
  // With 0 nothing would be confirmed and the budget would run out.
  rx.rposAdvance = 1024;
  SendFiles({"SLOW"});
  ASSERT_EQ(rx.files.size(), 1u);
  EXPECT_EQ(rx.files[0].data, data);
  // All thirty cuts must have happened. If blocks shrink as in the resend test, they use 1024 +
  // 256 + 64 + 27 * 32 = 2208 of the 8192 bytes; at a steady 1024 the file would end after eight.
  EXPECT_EQ(rx.rposBudget, 0);
  EXPECT_EQ(engine.transferList()[0].status, send_status::kDone);
  EXPECT_FALSE(Showed("No progress"));
}

// The file arrived; a receiver that then answers the batch's ZFIN with
// anything but its own ZFIN is left after the retry budget.
TEST_F(Sender, EndOfBatchIsBounded) {
  WriteFile("LAST", "last");
  bool confirmed = false;
  peer = [&](const Event& e) {
    if (confirmed && e.kind != Event::kRaw && e.kind != Event::kData && e.type == kZFIN)
      return Reply(HexHeader(kZNAK, Pos(0)));
    // Set before rx answers the ZEOF with its ZRINIT, so the file counts as delivered and only the
    // ZFIN that follows is refused.
    if (e.kind != Event::kRaw && e.kind != Event::kData && e.type == kZEOF) confirmed = true;
    rx.On(e);
  };
  const std::uint64_t start = sys.clock.MonotonicMs();
  SendFiles({"LAST"});
  EXPECT_LT(sys.clock.MonotonicMs() - start, 20000u);
  EXPECT_EQ(engine.transferList()[0].status, send_status::kDone);
  // The first ZFIN and ten repeats.
  EXPECT_EQ(Headers(kZFIN).size(), 11u);
}

}  // namespace
}  // namespace kelmar::test
