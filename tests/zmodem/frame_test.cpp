// Frame layer and serial layer on the fake PC: escapes, headers, data
// subpackets, cancels, timeouts; no real time passes.
#include <gtest/gtest.h>

#include "pc/fake_system.h"
#include "tests/zmodem/peer.h"
#include "zmodem/crc.h"
#include "zmodem/engine.h"

namespace kelmar::zmodem {
namespace {

using testing::BinHeader;
using testing::Flags;
using testing::HexHeader;
using testing::Pos;
using testing::Subpacket;

// Fixture that drives the engine directly on the fake PC: caller bytes go in through sys.link,
// sent bytes come back from Sent(), and waits only move the fake clock. The link is initialised as
// port 0 while the engine's linkPort is 1 for the same line. The timeout of 180 is in timer ticks,
// just under ten seconds.
struct Line : ::testing::Test {
  pc::FakeSystem sys;
  TransferScreen screen{sys.video};
  Engine engine{sys.pc(), screen};
  void SetUp() override {
    sys.link.Initialize(0);
    engine.linkPort = 1;
    engine.linkSpeed = 2400;
    engine.receiveTimeout = 180;
  }
  // Output is buffered in the engine, so it is flushed before it is collected. Taking it also
  // empties the link, and each call therefore returns just what was sent since the previous one.
  std::string Sent() {
    engine.PortFlush();
    return sys.link.TakeSent();
  }
};

TEST(Crc, StandardCheckValues) {
  const std::string_view check = "123456789";
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(check.data()), check.size());
  EXPECT_EQ(Crc16(bytes), 0x31C3);
  // Crc32 returns the running register without the final inversion, so the standard check value
  // appears after complementing it.
  EXPECT_EQ(~Crc32(bytes), 0xCBF43926u);
  // Slicing-by-8 agrees with the byte-wise form on every length and offset.
  std::vector<std::uint8_t> data(1031);
  // 131 is odd, so the pattern runs through all 256 byte values before it repeats.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  // The lengths sit around the 8-byte step: nothing, less than one step, exactly one, one byte
  // over, 128 whole steps, and 128 steps with a tail of 7.
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 1024u, 1031u}) {
    std::uint32_t slow = kCrc32Start;
    for (std::size_t i = 0; i < n; ++i) slow = Crc32Update(slow, data[i]);
    EXPECT_EQ(Crc32(std::span<const std::uint8_t>(data.data(), n)), slow) << n;
  }
}

// An escaped byte goes out as CAN followed by the byte XOR 0x40, so 0x11 becomes CAN 'Q' (0x51). A
// carriage return is a special case: it is escaped after '@' or 0xC0 but passes unchanged after
// 'A'.
TEST_F(Line, EscapesTheChosenBytes) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::string out;
  } cases[] = {
      {{0x91}, "\x18\xd1"},
      {{0x10, 0x11, 0x13, 0x18}, "\x18P\x18Q\x18S\x18X"},
      {{0x90, 0x93, 0x98}, "\x18\xd0\x18\xd3\x18\xd8"},
      {{'@', 0x0D}, "@\x18M"},
      {{'@', 0x8D}, "@\x18\xcd"},
      {{0xC0, 0x0D}, "\xc0\x18M"},  // "@" with bit 7
      {{'A', 0x0D}, "A\r"},
      {{0x7F, 0xFF, 0x00, 0x1B}, std::string("\x7f\xff\x00\x1b", 4)},
  };
  for (const auto& c : cases) {
    // The carriage return rule looks at the byte sent before, so each case starts from a neutral
    // one instead of the end of the previous case.
    engine.lastSent = 0;
    for (auto b : c.in) engine.SendEscaped(b);
    EXPECT_EQ(Sent(), c.out);
  }
  // A receiver that asks for ESCCTL gets every control character escaped.
  engine.escapeControls = true;
  // With no '@' before it, the carriage return below can be escaped only because of
  // escapeControls. Space and 0x7F still pass as they are.
  engine.lastSent = 0;
  for (std::uint8_t b : {0x01, 0x0D, 0x1B, 0x81, 0x9F, 0x20, 0x7F}) engine.SendEscaped(b);
  EXPECT_EQ(Sent(), "\x18\x41\x18M\x18[\x18\xc1\x18\xdf \x7f");
}

TEST_F(Line, HexHeadersAreLowerCaseWithLineEnd) {
  engine.StorePosition(0x01020304);
  engine.SendHexHeader(kZRPOS);
  std::string rpos = Sent();
  // The position travels low byte first, so 0x01020304 reads 04030201 after the type 09. The
  // literal is split because the hex escape would otherwise swallow the digits after it.
  EXPECT_EQ(rpos.substr(0, 14), "**\x18" "B0904030201");
  // Four CRC digits follow the 14 characters checked above, which puts the line end at offset 18.
  EXPECT_EQ(rpos.substr(18), "\r\n\x11");
  engine.SendHexHeader(kZFIN);
  EXPECT_EQ(Sent().substr(18), "\r\n");  // no XON after ZFIN or ZACK
  engine.SendHexHeader(kZACK);
  EXPECT_EQ(Sent().substr(18), "\r\n");
  // Our own decoder reads the header back.
  testing::Decoder d;
  auto ev = d.Feed(rpos);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(ev[0].crcOk);
  EXPECT_EQ(ev[0].pos(), 0x01020304u);
}

TEST_F(Line, BinaryHeadersPauseExceptZdata) {
  for (bool crc32 : {false, true}) {
    engine.useCrc32 = crc32;
    engine.StorePosition(0x18181818);  // every byte needs an escape
    auto before = sys.clock.MonotonicMs();
    engine.SendBinaryHeader(kZEOF);
    EXPECT_EQ(sys.clock.MonotonicMs(), before + 500);
    engine.SendBinaryHeader(kZDATA);
    // The clock has not moved since the ZEOF header: ZDATA adds no pause, so file data can follow
    // at once.
    EXPECT_EQ(sys.clock.MonotonicMs(), before + 500);
    testing::Decoder d;
    auto ev = d.Feed(Sent());
    ASSERT_EQ(ev.size(), 2u);
    for (auto& e : ev) {
      EXPECT_TRUE(e.crcOk);
      EXPECT_EQ(e.kind, crc32 ? testing::Event::kBin32 : testing::Event::kBin16);
      EXPECT_EQ(e.pos(), 0x18181818u);
    }
  }
}

TEST_F(Line, DataSubpacketsRoundTripAndZcrcwPauses) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  for (bool crc32 : {false, true}) {
    engine.useCrc32 = crc32;
    engine.StorePosition(0);
    engine.SendBinaryHeader(kZDATA);
    auto before = sys.clock.MonotonicMs();
    engine.SendDataSubpacket(all, kZcrcg);
    // An empty subpacket still carries its terminator and CRC, so the decoder must report it as a
    // third event with no data.
    engine.SendDataSubpacket({}, kZcrce);
    EXPECT_EQ(sys.clock.MonotonicMs(), before);
    testing::Decoder d;
    auto ev = d.Feed(Sent());
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[1].data, std::string(all.begin(), all.end()));
    EXPECT_EQ(ev[1].end, 'i');
    EXPECT_TRUE(ev[1].crcOk);
    EXPECT_EQ(ev[2].data, "");
    EXPECT_TRUE(ev[2].crcOk);
  }
  engine.SendBinaryHeader(kZDATA);
  // The time is taken after the header, so the 500 ms measured below belongs to the subpacket
  // alone.
  auto before = sys.clock.MonotonicMs();
  engine.SendDataSubpacket(all, kZcrcw);
  EXPECT_EQ(sys.clock.MonotonicMs(), before + 500);
  EXPECT_EQ(Sent().back(), '\x11');  // XON after a ZCRCW subpacket
}

// The form letter is B for hex, A for binary with CRC-16 and C for binary with CRC-32. The
// position 0x18111318 consists of CAN, XON and XOFF bytes, which must survive as data, while the
// bare XON and XOFF in the noise are skipped.
TEST_F(Line, ReceivesEveryHeaderForm) {
  struct Case {
    std::string bytes;
    int type;
    char form;
  } cases[] = {
      {HexHeader(kZRINIT, Flags(0x23)), kZRINIT, 'B'},
      {BinHeader(kZRPOS, Pos(123456), false), kZRPOS, 'A'},
      {BinHeader(kZDATA, Pos(0x18111318), true), kZDATA, 'C'},
      {"noise\x11\x13" + HexHeader(kZACK, Pos(7)), kZACK, 'B'},
  };
  for (const auto& c : cases) {
    sys.link.CallerSends(c.bytes);
    EXPECT_EQ(engine.ReceiveHeader(), c.type);
    EXPECT_EQ(engine.frameKind, c.form);
  }
  EXPECT_EQ(engine.headerPosition, 7);
}

TEST_F(Line, RejectsBadHeaders) {
  std::string corrupt = BinHeader(kZRPOS, Pos(5), true);
  corrupt[5] ^= 0x01;
  std::string corrupt16 = BinHeader(kZRPOS, Pos(5), false);
  corrupt16[5] ^= 0x01;
  std::string badHex = HexHeader(kZRPOS, Pos(5));
  // The digit is swapped for another valid one, so the header still parses and just its CRC is
  // wrong.
  badHex[12] = badHex[12] == '0' ? '1' : '0';
  for (const std::string& bytes :
       {HexHeader(kZRINIT, Pos(0xAB), /*upper=*/true), corrupt, corrupt16, badHex}) {
    sys.link.CallerSends(bytes);
    EXPECT_EQ(engine.ReceiveHeader(), kError);
    // A rejected header can leave bytes unread, and these would otherwise run into the next case.
    engine.PortPurgeInput();
  }
}

TEST_F(Line, SixCansCancelAHeaderSearchFiveDoNot) {
  // Five CANs and then silence end as a timeout here, although five are enough to cancel inside a
  // data subpacket.
  sys.link.CallerSends(std::string(5, '\x18'));
  EXPECT_EQ(engine.ReceiveHeader(), kTimeout);
  sys.link.CallerSends(std::string(6, '\x18'));
  EXPECT_EQ(engine.ReceiveHeader(), kZCAN);
}

TEST_F(Line, GarbageAllowanceIsTwiceTheSpeed) {
  engine.linkSpeed = 2400;
  sys.link.CallerSends(std::string(4800, 'x') + HexHeader(kZACK, Pos(1)));
  EXPECT_EQ(engine.ReceiveHeader(), kZACK);
  // One byte over 2 * 2400 = 4800 ends the search before the valid header is reached.
  sys.link.CallerSends(std::string(4801, 'x') + HexHeader(kZACK, Pos(1)));
  EXPECT_EQ(engine.ReceiveHeader(), kError);
  EXPECT_EQ(engine.statusText, "Bad Header");
  engine.PortPurgeInput();
  engine.linkSpeed = 57600;  // above 16383: 32767
  sys.link.CallerSends(std::string(32767, 'x') + HexHeader(kZACK, Pos(1)));
  EXPECT_EQ(engine.ReceiveHeader(), kZACK);
}

TEST_F(Line, EscOnTheLocalKeyboardCancels) {
  sys.keyboard.Type("a\x1b");
  EXPECT_EQ(engine.ReceiveHeader(), kZCAN);
  EXPECT_EQ(engine.statusText, "Cancelled");
  // The cancel sequence is eight CANs, more than the six a header search needs, followed by ten
  // backspaces.
  EXPECT_EQ(Sent(), std::string(8, '\x18') + std::string(10, '\x08'));
}

TEST_F(Line, DataSubpacketLimitsAndErrors) {
  engine.frameKind = 'C';
  std::array<std::uint8_t, 1024> buf{};
  sys.link.CallerSends(Subpacket(std::string(1024, 'z'), 'i'));
  EXPECT_EQ(engine.ReceiveDataSubpacket(buf), kGotCrcG);
  EXPECT_EQ(engine.receivedCount, 1024);
  EXPECT_EQ(engine.crcText, "CRC-32");

  // One byte more than the 1024-byte limit is an error, not a truncated block.
  sys.link.CallerSends(Subpacket(std::string(1025, 'z'), 'i'));
  EXPECT_EQ(engine.ReceiveDataSubpacket(buf), kError);
  EXPECT_EQ(engine.statusText, "Long packet");
  engine.PortPurgeInput();

  struct Case {
    std::string bytes;
    int result;
    const char* status;
  } cases[] = {
      {"ab\x18\x18\x18\x18\x18", kZCAN, "Got cancelled"},
      {"ab", kTimeout, "Timeout"},
      {"ab\x18\x01", kError, "Debris"},
  };
  for (const auto& c : cases) {
    sys.link.CallerSends(c.bytes);
    EXPECT_EQ(engine.ReceiveDataSubpacket(buf), c.result) << c.status;
    EXPECT_EQ(engine.statusText, c.status);
    engine.PortPurgeInput();
  }

  std::string bad = Subpacket("hello", 'k');
  // The flipped bit leaves the terminator intact, so the CRC has to catch it. No purge follows:
  // the failed subpacket must have been read to its end for the next one to arrive whole.
  bad[1] ^= 0x02;
  sys.link.CallerSends(bad);
  EXPECT_EQ(engine.ReceiveDataSubpacket(buf), kError);

  // frameKind, normally set by the last header received, selects the CRC that ReceiveDataSubpacket
  // expects.
  engine.frameKind = 'A';
  sys.link.CallerSends(Subpacket("hello\x7f\xff", 'k', false));
  EXPECT_EQ(engine.ReceiveDataSubpacket(buf), kGotCrcW);
  EXPECT_EQ(engine.crcText, "CRC-16");
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + engine.receivedCount), "hello\x7f\xff");
}

TEST_F(Line, ReadsTimeOutOnTicksAcrossMidnight) {
  // The tick count starts again at midnight, half a second into this wait, so a plain difference
  // of ticks would go wrong.
  sys.clock.SetTimeOfDay(23, 59, 59, 500);
  auto before = sys.clock.MonotonicMs();
  EXPECT_EQ(engine.PortReadTimed(180), kTimeout);
  auto waited = sys.clock.MonotonicMs() - before;
  EXPECT_GE(waited, 9800u);  // 180 ticks are 9.89 s
  EXPECT_LE(waited, 10100u);
  sys.link.DropCarrier();
  EXPECT_EQ(engine.PortReadTimed(180), kCarrierLost);
}

TEST_F(Line, AttentionStringCodes) {
  // The string ends at the first zero byte, so older contents must not remain behind it.
  engine.attentionString.fill(0);
  const std::uint8_t att[] = {'a', 0xDD, 'b', 0xDE, 'c'};
  std::copy(std::begin(att), std::end(att), engine.attentionString.begin());
  auto before = sys.clock.MonotonicMs();
  engine.SendAttention();
  // 0xDD and 0xDE are acted on as a break and a pause and do not go out as bytes.
  EXPECT_EQ(Sent(), "abc");
  EXPECT_EQ(sys.clock.MonotonicMs() - before, 2100u);
  ASSERT_EQ(sys.link.Breaks().size(), 2u);
  EXPECT_TRUE(sys.link.Breaks()[0].on);
  EXPECT_EQ(sys.link.Breaks()[1].ms - sys.link.Breaks()[0].ms, 100u);
}

// Reads characters without their colours; columns and rows count from 1.
std::string Text(const pc::VideoMemory& video, int column, int row, int length) {
  std::string s;
  for (int c = column; c < column + length; ++c) s += static_cast<char>(video.At(c, row).ch);
  return s;
}

TEST_F(Line, WindowValuesStatusFieldAndGrid) {
  engine.OpenTransferScreen();
  engine.receiveMode = true;
  engine.DrawTransferWindow();
  // The corners and the right edge checked here place the window at columns 12 to 69 and rows 7 to
  // 16.
  EXPECT_EQ(Text(sys.video, 12, 7, 21), "\xC9\xCD\xB5 Zmodem receive - ");
  EXPECT_EQ(Text(sys.video, 12, 16, 1), "\xC8");
  EXPECT_EQ(Text(sys.video, 69, 15, 1), "\xBA");

  engine.statusText = std::string(40, 'A');
  engine.RefreshTransferWindow();
  EXPECT_EQ(Text(sys.video, 30, 15, 40), std::string(40, 'A'));  // shown whole
  EXPECT_TRUE(engine.statusText.empty());                         // shown once
  engine.statusText = "short";
  engine.RefreshTransferWindow();
  // A status text is padded to 32 columns but not cut. "short" clears columns 30 to 61, and the
  // last eight letters of the longer text stay in 62 to 69.
  EXPECT_EQ(Text(sys.video, 30, 15, 40), "short" + std::string(27, ' ') + std::string(8, 'A'));

  const std::uint32_t now = sys.clock.Ticks();
  struct Case {
    std::uint32_t seconds;
    const char* shown;
  } times[] = {{61, "01:01"}, {3600, "60:00"}, {0, "00:00"}};
  for (const auto& t : times) {
    // Elapsed time counts 18 ticks to the second, so 61 seconds are 1098 ticks. Minutes do not
    // carry into hours: 3600 seconds show as 60:00.
    engine.startTicks = now - t.seconds * 18;
    engine.RefreshTransferWindow();
    EXPECT_EQ(Text(sys.video, 30, 13, 5), t.shown);
  }

  // The list counts from 0 and the grid from 1, so index 6 is entry 7. The grid shows the file
  // name without its path.
  engine.transferList()[6].name = "C:\\NOTES\\SEVEN.TXT";
  engine.transferList()[19].name = "TWENTY";
  engine.DrawFileGrid();
  engine.WriteGridEntry(7, 0x70);
  engine.WriteGridEntry(20, 0x1E);
  // Both positions fit five entries to a row, 14 columns apart, from column 6 of row 20. Entry 7
  // is second in the second row (column 20, row 21); entry 20 is fifth in the fourth (column 62,
  // row 23).
  EXPECT_EQ(Text(sys.video, 20, 21, 9), "SEVEN.TXT");
  EXPECT_EQ(sys.video.At(20, 21).attr, 0x70);
  EXPECT_EQ(Text(sys.video, 62, 23, 6), "TWENTY");
  EXPECT_EQ(sys.video.At(62, 23).attr, 0x1E);
  EXPECT_EQ(Text(sys.video, 1, 19, 1), "\xC9");

  // The grid lies below the window, so what OpenTransferScreen saved must cover more than the
  // window area.
  engine.CloseTransferScreen();  // the screen as it was
  EXPECT_EQ(Text(sys.video, 20, 21, 9), std::string(9, ' '));
}

}  // namespace
}  // namespace kelmar::zmodem
