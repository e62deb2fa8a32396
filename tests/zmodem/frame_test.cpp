// The layers under the sender and the receiver, each alone: the frame
// encoders and the byte-fed decoders as tables of bytes in and events out
// (split at every byte boundary too), frames over the line and the serial
// line on the fake PC (waits, cancels, timeouts; no real time passes), and
// the status window.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <vector>

#include "pc/fakes/fake_system.h"
#include "tests/zmodem/peer.h"
#include "zmodem/crc.h"
#include "zmodem/frame.h"
#include "zmodem/frame_io.h"
#include "zmodem/line.h"
#include "zmodem/window.h"
#include "tests/harness/bytes.h"

namespace kelmar::test {

using namespace ::kelmar::zmodem;
namespace {

using enum FrameType;
using pc::SignalEvent;

std::string Str(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }

TEST(Crc, StandardCheckValues) {
  const std::string_view check = "123456789";
  EXPECT_EQ(Crc16(AsBytes(check)), 0x31C3);
  EXPECT_EQ(~Crc32(AsBytes(check)), 0xCBF43926u);
  // Slicing-by-8 agrees with the byte-wise form on every length and offset.
  std::vector<std::uint8_t> data(1031);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 1024u, 1031u}) {
    std::uint32_t slow = kCrc32Start;
    for (std::size_t i = 0; i < n; ++i) slow = Crc32Update(slow, data[i]);
    EXPECT_EQ(Crc32(std::span<const std::uint8_t>(data.data(), n)), slow) << n;
  }
}

// ---- Encoders ----

std::string Escaped(Escaper& escaper, std::vector<std::uint8_t> in) {
  std::string out;
  std::uint8_t buffer[2];
  for (std::uint8_t b : in) {
    std::uint8_t* end = escaper.Put(b, buffer);
    out.append(buffer, end);
  }
  return out;
}

TEST(Encoder, EscapesTheChosenBytes) {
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
    Escaper escaper;
    EXPECT_EQ(Escaped(escaper, c.in), c.out);
    // The run form gives the same bytes.
    Escaper run;
    std::vector<std::uint8_t> out(2 * c.in.size());
    EXPECT_EQ(std::string(out.data(), run.PutAll(c.in, out.data())), c.out);
    EXPECT_EQ(run.last(), escaper.last());
  }
  // A receiver that asks for ESCCTL gets every control character escaped.
  Escaper escaper;
  escaper.EscapeControls(true);
  EXPECT_EQ(Escaped(escaper, {0x01, 0x0D, 0x1B, 0x81, 0x9F, 0x20, 0x7F}),
            "\x18\x41\x18M\x18[\x18\xc1\x18\xdf \x7f");
  // The "@" rule looks at the last byte sent, across calls.
  escaper.EscapeControls(false);
  escaper.SetLast('@');
  EXPECT_EQ(Escaped(escaper, {0x0D}), "\x18M");
}

std::string Encoded(std::size_t (*encode)(const Header&, std::span<std::uint8_t>), const Header& h) {
  std::array<std::uint8_t, kMaxHeaderBytes> out{};
  return Str(std::span<const std::uint8_t>(out.data(), encode(h, out)));
}

TEST(Encoder, HexHeadersAreLowerCaseWithLineEnd) {
  const std::string rpos = Encoded(EncodeHexHeader, {kZRPOS, PositionData(0x01020304)});
  EXPECT_EQ(rpos.substr(0, 14), "**\x18" "B0904030201");
  EXPECT_EQ(rpos.substr(18), "\r\n\x11");
  EXPECT_EQ(Encoded(EncodeHexHeader, {kZFIN, {}}).substr(18), "\r\n");  // no XON after ZFIN or ZACK
  EXPECT_EQ(Encoded(EncodeHexHeader, {kZACK, {}}).substr(18), "\r\n");
  // The test peer's decoder reads the header back.
  Decoder d;
  auto ev = d.Feed(rpos);
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(ev[0].crcOk);
  EXPECT_EQ(ev[0].pos(), 0x01020304u);
}

TEST(Encoder, BinaryHeadersAndSubpacketsRoundTrip) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  for (bool crc32 : {false, true}) {
    Escaper escaper;
    std::vector<std::uint8_t> out(kMaxHeaderBytes + 2 * MaxSubpacketBytes(256));
    std::size_t n = EncodeBinaryHeader({kZDATA, PositionData(0x18181818)}, crc32, escaper, out);
    n += EncodeSubpacket(all, FrameEnd::kZcrcg, crc32, escaper, std::span(out).subspan(n));
    n += EncodeSubpacket({}, FrameEnd::kZcrcw, crc32, escaper, std::span(out).subspan(n));
    const std::string wire(out.begin(), out.begin() + static_cast<long>(n));
    EXPECT_EQ(wire.back(), '\x11');  // XON after a ZCRCW subpacket
    Decoder d;
    auto ev = d.Feed(wire);
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].kind, crc32 ? Event::kBin32 : Event::kBin16);
    EXPECT_EQ(ev[0].pos(), 0x18181818u);  // every byte escaped
    EXPECT_EQ(ev[1].data, std::string(all.begin(), all.end()));
    EXPECT_EQ(ev[1].end, 'i');
    EXPECT_EQ(ev[2].data, "");
    EXPECT_EQ(ev[2].end, 'k');
    for (const auto& e : ev) EXPECT_TRUE(e.crcOk);
  }
}

// ---- The header decoder: bytes in, events out ----

std::string TypeName(FrameType t) {
  static const char* const names[] = {"ZRQINIT", "ZRINIT", "ZSINIT",  "ZACK",       "ZFILE",
                                      "ZSKIP",   "ZNAK",   "ZABORT",  "ZFIN",       "ZRPOS",
                                      "ZDATA",   "ZEOF",   "ZFERR",   "ZCRC",       "ZCHALLENGE",
                                      "ZCOMPL",  "ZCAN",   "ZFREECNT", "ZCOMMAND"};
  const auto n = static_cast<std::size_t>(t);
  return n < std::size(names) ? names[n] : "type" + std::to_string(n);
}

std::string Describe(HeaderEvent e, const HeaderDecoder& d) {
  switch (e) {
    case HeaderEvent::kHeader: {
      char data[16];
      const auto& h = d.header().data;
      std::snprintf(data, sizeof data, "%02x%02x%02x%02x", h[0], h[1], h[2], h[3]);
      return TypeName(d.header().type) + " " + data + " " + static_cast<char>(*d.form());
    }
    case HeaderEvent::kCancel: return "cancel";
    case HeaderEvent::kGarbage: return "garbage";
    case HeaderEvent::kBadCrc: return "bad-crc";
    case HeaderEvent::kBadHex: return "bad-hex";
    case HeaderEvent::kBadEscape: return "bad-escape";
    case HeaderEvent::kCanThenZcrcw: return "can-zcrcw";
    case HeaderEvent::kNeedMore: break;
  }
  return "?";
}

// Feeds `bytes` one at a time, searching again after each event; the end
// of the input is a timeout (which a wait for the byte after a CAN or a
// hex header's line end gives back to the decoder). Each event is shown
// with the count of bytes taken so far.
std::string Headers(std::string_view bytes, int garbage = 100) {
  HeaderDecoder d;
  d.Begin(garbage);
  std::string log;
  auto note = [&](HeaderEvent e, std::size_t at) {
    if (!log.empty()) log += "; ";
    log += Describe(e, d) + " @" + std::to_string(at);
    d.Begin(garbage);
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const HeaderEvent e = d.Feed(static_cast<std::uint8_t>(bytes[i]));
    if (e != HeaderEvent::kNeedMore) note(e, i + 1);
  }
  if (d.awaiting() == Await::kAfterCan || d.awaiting() == Await::kLineEnd) {
    const HeaderEvent e = d.Silence();
    if (e != HeaderEvent::kNeedMore) note(e, bytes.size());
  }
  return log;
}

TEST(HeaderDecoder, BytesInEventsOut) {
  const std::string zrpos16 = BinHeader(kZRPOS, Pos(123456), false);
  const std::string zrpos32 = BinHeader(kZRPOS, Pos(5), true);
  const std::string zdata = BinHeader(kZDATA, Pos(0x18111318), true);  // data to escape
  std::string corrupt32 = zrpos32, corrupt16 = zrpos16;
  corrupt32[5] ^= 0x01;
  corrupt16[5] ^= 0x01;
  std::string badHex = HexHeader(kZRPOS, Pos(5));
  badHex[12] = badHex[12] == '0' ? '1' : '0';
  const std::string zack = HexHeader(kZACK, Pos(7));  // ends in CR and 0x8A, no XON
  auto at = [](const std::string& s, std::size_t extra = 0) { return " @" + std::to_string(s.size() + extra); };
  struct Case {
    std::string bytes;
    std::string events;
  } cases[] = {
      // CR and its line feed are taken with a hex header; the XON is left.
      {HexHeader(kZRINIT, Flags(0x23)), "ZRINIT 00000023 B @20"},
      {zrpos16, "ZRPOS 40e20100 A" + at(zrpos16)},
      {zdata, "ZDATA 18131118 C" + at(zdata)},
      // Junk, flow control and padding before a header.
      {"noise\x11\x13***" + zack, "ZACK 07000000 B" + at(zack, 10)},
      // After a hex header any one byte is taken if it is not a CR.
      {zack.substr(0, 18) + "xy", "ZACK 07000000 B @19"},
      {HexHeader(kZRINIT, Pos(0xAB), /*upper=*/true), "bad-hex @7"},
      {badHex, "bad-crc @18"},
      {corrupt32, "bad-crc" + at(corrupt32)},
      {corrupt16, "bad-crc" + at(corrupt16)},
      // CANs: five in a row are passed over, six cancel.
      {std::string(5, '\x18'), ""},
      {std::string(6, '\x18'), "cancel @6"},
      // CAN and ZCRCW is an error; CAN and another byte counts as a "*".
      {"\x18k", "can-zcrcw @2"},
      {"\x18x" + zrpos32.substr(1), "ZRPOS 05000000 C" + at(zrpos32, 1)},
      // ZDLE and four CANs inside a binary header cancel; a frame end there
      // is an error.
      {"*\x18" "C\x09\x18\x18\x18\x18\x18", "cancel @9"},
      {"*\x18" "C\x09\x18h", "bad-escape @6"},
      // The decoder reports a ZCAN header like any other (the reader takes
      // it as a cancel).
      {HexHeader(kZCAN, Pos(0)), "ZCAN 00000000 B @20"},
  };
  for (const Case& c : cases) EXPECT_EQ(Headers(c.bytes), c.events) << c.events;
}

TEST(HeaderDecoder, GarbageAllowance) {
  const std::string zack = HexHeader(kZACK, Pos(1));
  EXPECT_EQ(Headers(std::string(10, 'x') + zack, 10), "ZACK 01000000 B @30");
  EXPECT_EQ(Headers(std::string(11, 'x') + zack, 10), "garbage @11; ZACK 01000000 B @31");
  EXPECT_EQ(Headers("*x" + zack, 0), "garbage @2; ZACK 01000000 B @22");
  // XON and XOFF are not garbage; their 0x80 forms are.
  EXPECT_EQ(Headers("\x11\x13\x11" + zack, 0), "ZACK 01000000 B @23");
  EXPECT_EQ(Headers("\x91" + zack, 0), "garbage @1; ZACK 01000000 B @21");
}

// What the decoder asks the reader for, byte by byte: S (search: keys
// first), b (a byte within the timeout), d (the same deadline), c (after a
// CAN), l (line end).
std::string Waits(std::string_view bytes) {
  HeaderDecoder d;
  d.Begin(100);
  auto code = [](Await a) {
    switch (a) {
      case Await::kSearch: return 'S';
      case Await::kByte: return 'b';
      case Await::kSameDeadline: return 'd';
      case Await::kAfterCan: return 'c';
      case Await::kLineEnd: return 'l';
    }
    return '?';
  };
  std::string out(1, code(d.awaiting()));
  for (char ch : bytes) {
    if (d.Feed(static_cast<std::uint8_t>(ch)) != HeaderEvent::kNeedMore) return out + "!";
    out += code(d.awaiting());
  }
  return out;
}

TEST(HeaderDecoder, AsksForTheWaitOfEachByte) {
  EXPECT_EQ(Waits("x\x11" "*\x11*\x18" "B0"), "SSdbdbbbb");
  EXPECT_EQ(Waits("\x18x"), "Scb");
  EXPECT_EQ(Waits("\x18\x18"), "ScS");
  EXPECT_EQ(Waits(HexHeader(kZACK, Pos(1)).substr(0, 19)), "S" + std::string(17, 'b') + "ll");
  // Inside a binary header flow control is dropped and the next byte gets
  // a fresh wait.
  EXPECT_EQ(Waits("*\x18" "C\x91\x11"), "Sbbbbb");
}

TEST(HeaderDecoder, SilenceAfterCanSearchesOnAndEndsAHexLineEnd) {
  HeaderDecoder d;
  d.Begin(100);
  EXPECT_EQ(d.Feed(kCan), HeaderEvent::kNeedMore);
  EXPECT_EQ(d.Silence(), HeaderEvent::kNeedMore);
  EXPECT_EQ(d.awaiting(), Await::kSearch);
  const std::string zack = HexHeader(kZACK, Pos(1));
  for (std::size_t i = 0; i < 18; ++i) ASSERT_EQ(d.Feed(static_cast<std::uint8_t>(zack[i])), HeaderEvent::kNeedMore);
  EXPECT_EQ(d.awaiting(), Await::kLineEnd);
  EXPECT_EQ(d.Silence(), HeaderEvent::kHeader);
  EXPECT_EQ(d.header().type, kZACK);
}

// ---- The subpacket decoder ----

struct Decoded {
  std::string events;
  std::string data;
  bool operator==(const Decoded&) const = default;
};

std::string Describe(SubpacketEvent e, const SubpacketDecoder& d) {
  switch (e) {
    case SubpacketEvent::kFrameEnd: return std::string("frame-end ") + static_cast<char>(Byte(d.end()));
    case SubpacketEvent::kEnd:
      return std::string("end ") + static_cast<char>(Byte(d.end())) + " " + std::to_string(d.count());
    case SubpacketEvent::kBadCrc: return "bad-crc";
    case SubpacketEvent::kLongPacket: return "long " + std::to_string(d.count());
    case SubpacketEvent::kCancel: return d.inCrc() ? "cancel-in-crc" : "cancel";
    case SubpacketEvent::kDebris: return d.inCrc() ? "debris-in-crc" : "debris";
    case SubpacketEvent::kNeedMore: break;
  }
  return "?";
}

// Feeds `bytes` in the pieces `cuts` makes (each a span fed whole), starting
// a new subpacket after each one that ended; `byteWise` feeds one byte at a
// time instead. The data of every subpacket is kept, ended by "|".
Decoded Subpackets(std::string_view bytes, bool crc32, std::vector<std::size_t> cuts = {},
                   bool byteWise = false, std::size_t capacity = 1024) {
  std::vector<std::uint8_t> buffer(capacity);
  SubpacketDecoder d;
  d.Begin(crc32, buffer);
  Decoded out;
  auto note = [&](SubpacketEvent e, std::size_t at) {
    if (!out.events.empty()) out.events += "; ";
    out.events += Describe(e, d) + " @" + std::to_string(at);
    if (e == SubpacketEvent::kFrameEnd) return;
    out.data += std::string(buffer.begin(), buffer.begin() + static_cast<long>(d.count())) + "|";
    d.Begin(crc32, buffer);
  };
  cuts.push_back(bytes.size());
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    while (at < cut) {
      if (byteWise) {
        const SubpacketEvent e = d.Feed(static_cast<std::uint8_t>(bytes[at++]));
        if (e != SubpacketEvent::kNeedMore) note(e, at);
        continue;
      }
      const auto fed = d.Feed(AsBytes(bytes.substr(at, cut - at)));
      at += fed.used;
      if (fed.event != SubpacketEvent::kNeedMore) note(fed.event, at);
    }
  }
  return out;
}

TEST(SubpacketDecoder, BytesInEventsOut) {
  const std::string hello = Subpacket("hello", 'k');
  const std::string hello16 = Subpacket("hello\x7f\xff", 'i', false);
  std::string bad = hello;
  bad[1] ^= 0x02;
  // ZRUB0 and ZRUB1 for 0x7F and 0xFF, and raw flow control (dropped).
  const std::string rubs = "a\x18l\x11\x91\x13\x93" "b\x18m" + Subpacket("a\x7f" "b\xff", 'h').substr(4);
  const std::string full = Subpacket(std::string(1024, 'z'), 'i');
  auto at = [](const std::string& s) { return " @" + std::to_string(s.size()); };
  struct Case {
    std::string bytes;
    bool crc32;
    std::string events;
    std::string data;
  } cases[] = {
      {hello, true, "frame-end k @7; end k 5" + at(hello), "hello|"},
      {hello16, false, "frame-end i @9; end i 7" + at(hello16), "hello\x7f\xff|"},
      {rubs, true, "frame-end h @12; end h 4" + at(rubs), "a\x7f" "b\xff|"},
      {bad, true, "frame-end k @7; bad-crc" + at(bad), "hgllo|"},
      {full, true, "frame-end i @1026; end i 1024" + at(full), std::string(1024, 'z') + "|"},
      // The byte past the buffer is taken; what follows is read as the next
      // subpacket.
      {Subpacket(std::string(1025, 'z'), 'i'), true, "long 1024 @1025; frame-end i @1027; bad-crc @1031",
       std::string(1024, 'z') + "||"},
      // Five CANs (ZDLE and four), a bad escape, a frame end inside the CRC.
      {"ab\x18\x18\x18\x18\x18", true, "cancel @7", "ab|"},
      {"ab\x18\x01", true, "debris @4", "ab|"},
      {"ab\x18h\x18\x18\x18\x18\x18", true, "frame-end h @4; cancel-in-crc @9", "ab|"},
      {"ab\x18h\x18i", true, "frame-end h @4; debris-in-crc @6", "ab|"},
  };
  for (const Case& c : cases) {
    const Decoded got = Subpackets(c.bytes, c.crc32);
    EXPECT_EQ(got.events, c.events) << c.events;
    EXPECT_EQ(got.data, c.data) << c.events;
  }
  // After ZDLE, fewer than four CANs are dropped before the escaped byte.
  std::vector<std::uint8_t> buffer(8);
  SubpacketDecoder d;
  d.Begin(true, buffer);
  EXPECT_EQ(d.Feed(AsBytes("a\x18\x18\x18" "A")).event, SubpacketEvent::kNeedMore);
  EXPECT_EQ(Str(std::span<const std::uint8_t>(buffer.data(), d.count())), "a\x01");
}

TEST(SubpacketDecoder, SameEventsWhereverTheBytesAreSplit) {
  // Subpackets of every kind of byte, both CRC forms, a bad one, a cancel.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (bool crc32 : {true, false}) {
    std::string bad = Subpacket("xyz", 'j', crc32);
    bad[0] ^= 0x04;
    const std::string stream = Subpacket(all, 'i', crc32) + Subpacket("@\r@\x8d", 'j', crc32) + bad +
                               Subpacket(std::string(300, '\x18'), 'k', crc32) + "\x11\x13" +
                               Subpacket("", 'h', crc32) + "q\x18\x18\x18\x18\x18";
    const Decoded whole = Subpackets(stream, crc32);
    EXPECT_EQ(whole.data, all + "|@\r@\x8d||yz|" + std::string(300, '\x18') + "||q|");
    EXPECT_NE(whole.events.find("; bad-crc @"), std::string::npos);
    EXPECT_TRUE(whole.events.ends_with("; cancel @" + std::to_string(stream.size())));
    EXPECT_EQ(Subpackets(stream, crc32, {}, /*byteWise=*/true), whole);
    for (std::size_t cut = 0; cut <= stream.size(); ++cut)
      ASSERT_EQ(Subpackets(stream, crc32, {cut}), whole) << "split at " << cut;
    for (std::size_t cut = 1; cut + 1 < stream.size(); cut += 7)
      ASSERT_EQ(Subpackets(stream, crc32, {cut, cut + 1}), whole) << "one byte alone at " << cut;
  }
}

TEST(SubpacketDecoder, ALongPacketIsSeenAtTheSameByteWhateverTheSplit) {
  const std::string stream = Subpacket(std::string(40, 'a'), 'i');
  const Decoded whole = Subpackets(stream, true, {}, false, 32);
  EXPECT_TRUE(whole.events.starts_with("long 32 @33; frame-end i @42; ")) << whole.events;
  for (std::size_t cut = 0; cut <= stream.size(); ++cut)
    ASSERT_EQ(Subpackets(stream, true, {cut}, false, 32), whole) << cut;
  EXPECT_EQ(Subpackets(stream, true, {}, true, 32), whole);
}

// ---- Frames over the line and the line, on the fake PC ----

struct OnTheLine : ::testing::Test {
  pc::FakeSystem sys;
  Line line{sys.link, sys.clock, sys.waiter, sys.keyboard};
  FrameIo frames{line};
  void SetUp() override {
    sys.link.Initialize(0);
    line.Attach(1);
    line.SetSpeed(2400);
  }
  std::string Sent() {
    line.Flush();
    return sys.link.TakeSent();
  }
};

TEST_F(OnTheLine, HeadersCarryTheirDataUntilItIsSetAgain) {
  frames.SetPosition(0x01020304);
  frames.SendHexHeader(kZRPOS);
  frames.SendHexHeader(kZNAK);
  Decoder d;
  auto ev = d.Feed(Sent());
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].type, kZRPOS);
  EXPECT_EQ(ev[1].type, kZNAK);
  EXPECT_EQ(ev[1].pos(), 0x01020304u);
}

TEST_F(OnTheLine, BinaryHeadersPauseExceptZdata) {
  for (bool crc32 : {false, true}) {
    frames.SetCrc32(crc32);
    frames.SetPosition(0x18181818);
    auto before = sys.clock.MonotonicMs();
    frames.SendBinaryHeader(kZEOF);
    EXPECT_EQ(sys.clock.MonotonicMs(), before + 500);
    frames.SendBinaryHeader(kZDATA);
    EXPECT_EQ(sys.clock.MonotonicMs(), before + 500);
    Decoder d;
    auto ev = d.Feed(Sent());
    ASSERT_EQ(ev.size(), 2u);
    for (auto& e : ev) {
      EXPECT_TRUE(e.crcOk);
      EXPECT_EQ(e.kind, crc32 ? Event::kBin32 : Event::kBin16);
    }
  }
}

TEST_F(OnTheLine, SubpacketsGoOutWholeAndZcrcwPauses) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  frames.SetCrc32(true);
  frames.SendBinaryHeader(kZDATA);
  auto before = sys.clock.MonotonicMs();
  frames.SendSubpacket(all, FrameEnd::kZcrcg);
  EXPECT_EQ(sys.clock.MonotonicMs(), before);
  EXPECT_NE(sys.link.TakeSent(), "");  // handed to the driver at once
  frames.SendSubpacket(all, FrameEnd::kZcrcw);
  EXPECT_EQ(sys.clock.MonotonicMs(), before + 500);
  EXPECT_EQ(Sent().back(), '\x11');
}

TEST_F(OnTheLine, ReadsEveryHeaderFormAndKeepsTheForm) {
  struct Case {
    std::string bytes;
    FrameType type;
    bool crc32;
  } cases[] = {
      {HexHeader(kZRINIT, Flags(0x23)), kZRINIT, false},
      {BinHeader(kZRPOS, Pos(123456), false), kZRPOS, false},
      {BinHeader(kZDATA, Pos(0x18111318), true), kZDATA, true},
      {"noise\x11\x13" + HexHeader(kZACK, Pos(7)), kZACK, false},
  };
  for (const auto& c : cases) {
    sys.link.CallerSends(c.bytes);
    const HeaderRead read = frames.ReadHeader();
    EXPECT_EQ(read.outcome, HeaderOutcome::kHeader);
    EXPECT_EQ(read.header.type, c.type);
    EXPECT_EQ(frames.receivingCrc32(), c.crc32);
  }
  EXPECT_EQ(frames.lastHeader().Position(), 7u);
  // A header that fails after its form still sets the form.
  std::string bad = BinHeader(kZRPOS, Pos(5), true);
  bad[5] ^= 0x01;
  sys.link.CallerSends(bad);
  EXPECT_EQ(frames.ReadHeader().outcome, HeaderOutcome::kBad);
  EXPECT_TRUE(frames.receivingCrc32());
  EXPECT_EQ(frames.lastHeader().Position(), 7u);
}

TEST_F(OnTheLine, CancelsTimeoutsAndGarbage) {
  sys.link.CallerSends(std::string(5, '\x18'));
  EXPECT_EQ(frames.ReadHeader().outcome, HeaderOutcome::kTimeout);
  sys.link.CallerSends(std::string(6, '\x18'));
  EXPECT_EQ(frames.ReadHeader().outcome, HeaderOutcome::kCancelled);
  sys.link.CallerSends(HexHeader(kZCAN, Pos(0)));
  EXPECT_EQ(frames.ReadHeader().outcome, HeaderOutcome::kCancelled);
  line.PurgeInput();

  // Twice the speed in bytes before a header, at most 32767.
  sys.link.CallerSends(std::string(4800, 'x') + HexHeader(kZACK, Pos(1)));
  EXPECT_EQ(frames.ReadHeader().outcome, HeaderOutcome::kHeader);
  sys.link.CallerSends(std::string(4801, 'x') + HexHeader(kZACK, Pos(1)));
  EXPECT_EQ(frames.ReadHeader().outcome, HeaderOutcome::kGarbage);
  line.PurgeInput();
  line.SetSpeed(57600);
  sys.link.CallerSends(std::string(32767, 'x') + HexHeader(kZACK, Pos(1)));
  EXPECT_EQ(frames.ReadHeader().outcome, HeaderOutcome::kHeader);

  sys.link.DropCarrier();
  EXPECT_EQ(frames.ReadHeader().outcome, HeaderOutcome::kCarrierLost);
}

TEST_F(OnTheLine, WaitsOfAHeaderRead) {
  // The timeout runs on past XON and XOFF: 180 ticks (9.89 s) from the start.
  auto start = sys.clock.MonotonicMs();
  sys.link.CallerSendsAt(start + 5000, "\x11");
  EXPECT_EQ(frames.ReadHeader().outcome, HeaderOutcome::kTimeout);
  EXPECT_NEAR(static_cast<double>(sys.clock.MonotonicMs() - start), 9890, 60);
  // Any other byte gives a fresh timeout.
  start = sys.clock.MonotonicMs();
  sys.link.CallerSendsAt(start + 5000, "*");
  EXPECT_EQ(frames.ReadHeader().outcome, HeaderOutcome::kTimeout);
  EXPECT_NEAR(static_cast<double>(sys.clock.MonotonicMs() - start), 14890, 60);
  // The byte after a CAN is given 2 ticks; a hex header's line end too.
  start = sys.clock.MonotonicMs();
  sys.link.CallerSends("\x18");
  sys.link.CallerSendsAt(start + 1000, HexHeader(kZACK, Pos(1)).substr(0, 18));
  EXPECT_EQ(frames.ReadHeader().outcome, HeaderOutcome::kHeader);
  EXPECT_NEAR(static_cast<double>(sys.clock.MonotonicMs() - start), 1110, 60);
}

TEST_F(OnTheLine, EscOnTheLocalKeyboardCancels) {
  sys.keyboard.Type("a\x1b");
  EXPECT_EQ(frames.ReadHeader().outcome, HeaderOutcome::kCancelledHere);
  EXPECT_EQ(Sent(), std::string(8, '\x18') + std::string(10, '\x08'));
  // In a subpacket, when its data ends.
  sys.link.CallerSends(Subpacket("data", 'i'));
  sys.keyboard.Type("\x1b");
  std::array<std::uint8_t, 1024> buf{};
  const SubpacketRead read = frames.ReadSubpacket(buf);
  EXPECT_EQ(read.outcome, SubpacketOutcome::kCancelledHere);
  EXPECT_EQ(read.count, 4u);
  EXPECT_EQ(Sent(), std::string(8, '\x18') + std::string(10, '\x08'));
}

TEST_F(OnTheLine, SubpacketOutcomes) {
  frames.SetReceivingForm(kZbin32);
  std::array<std::uint8_t, 1024> buf{};
  sys.link.CallerSends(Subpacket(std::string(1024, 'z'), 'i'));
  SubpacketRead read = frames.ReadSubpacket(buf);
  EXPECT_TRUE(read.ok());
  EXPECT_EQ(read.end, FrameEnd::kZcrcg);
  EXPECT_EQ(read.count, 1024u);

  struct Case {
    std::string bytes;
    SubpacketOutcome outcome;
  } cases[] = {
      {Subpacket(std::string(1025, 'z'), 'i'), SubpacketOutcome::kLongPacket},
      {"ab\x18\x18\x18\x18\x18", SubpacketOutcome::kCancelled},
      {"ab", SubpacketOutcome::kTimeout},
      {"ab\x18\x01", SubpacketOutcome::kDebris},
      {Subpacket("hello", 'k').replace(1, 1, "x"), SubpacketOutcome::kBadCrc},
  };
  for (const auto& c : cases) {
    sys.link.CallerSends(c.bytes);
    EXPECT_EQ(frames.ReadSubpacket(buf).outcome, c.outcome);
    line.PurgeInput();
  }
  // Debris purges the line both ways.
  sys.link.CallerSends("ab\x18\x01" "rest");
  EXPECT_EQ(frames.ReadSubpacket(buf).outcome, SubpacketOutcome::kDebris);
  EXPECT_TRUE(line.Buffered().empty());

  frames.SetReceivingForm(kZbin);
  sys.link.CallerSends(Subpacket("hello\x7f\xff", 'k', false));
  read = frames.ReadSubpacket(buf);
  EXPECT_TRUE(read.endsWithAck());
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + static_cast<long>(read.count)), "hello\x7f\xff");
}

TEST_F(OnTheLine, ReadsTimeOutOnTicksAcrossMidnight) {
  sys.clock.SetTimeOfDay(23, 59, 59, 500);
  auto before = sys.clock.MonotonicMs();
  EXPECT_EQ(line.Read(180).status, LineStatus::kTimeout);
  auto waited = sys.clock.MonotonicMs() - before;
  EXPECT_GE(waited, 9800u);  // 180 ticks are 9.89 s
  EXPECT_LE(waited, 10100u);
  sys.link.DropCarrier();
  EXPECT_EQ(line.Read(180).status, LineStatus::kCarrierLost);
}

TEST_F(OnTheLine, ASignalLosesTheLineUntilTheNextBatch) {
  EXPECT_TRUE(line.Carrier());
  sys.events.RaiseAt(sys.clock.MonotonicMs() + 100, SignalEvent::kHangup);
  EXPECT_EQ(line.Read(180).status, LineStatus::kCarrierLost);
  EXPECT_FALSE(line.Carrier());
  line.StartBatch();
  EXPECT_TRUE(line.Carrier());
}

TEST_F(OnTheLine, AttentionStringCodes) {
  const std::uint8_t att[] = {'a', 0xDD, 'b', 0xDE, 'c'};
  std::copy(std::begin(att), std::end(att), frames.attention().begin());
  auto before = sys.clock.MonotonicMs();
  frames.SendAttention();
  EXPECT_EQ(Sent(), "abc");
  EXPECT_EQ(sys.clock.MonotonicMs() - before, 2100u);
  ASSERT_EQ(sys.link.Breaks().size(), 2u);
  EXPECT_TRUE(sys.link.Breaks()[0].on);
  EXPECT_EQ(sys.link.Breaks()[1].ms - sys.link.Breaks()[0].ms, 100u);
}

// ---- The status window ----

std::string Text(const pc::VideoMemory& video, int column, int row, int length) {
  std::string s;
  for (int c = column; c < column + length; ++c) s += static_cast<char>(video.At(c, row).ch);
  return s;
}

struct StatusWindow : ::testing::Test {
  pc::FakeSystem sys;
  TransferScreen screen{sys.video};
  TransferList list{};
  Window window{screen, sys.clock, list};
};

TEST_F(StatusWindow, ValuesStatusFieldAndGrid) {
  window.Open();
  window.progress().receiveMode = true;
  window.Draw();
  EXPECT_EQ(Text(sys.video, 12, 7, 21), "\xC9\xCD\xB5 Zmodem receive - ");
  EXPECT_EQ(Text(sys.video, 12, 16, 1), "\xC8");
  EXPECT_EQ(Text(sys.video, 69, 15, 1), "\xBA");

  window.Status(std::string(40, 'A'));
  window.Refresh();
  EXPECT_EQ(Text(sys.video, 30, 15, 40), std::string(40, 'A'));  // shown whole
  EXPECT_TRUE(window.progress().statusText.empty());              // shown once
  window.Status("short");
  window.Refresh();
  EXPECT_EQ(Text(sys.video, 30, 15, 40), "short" + std::string(27, ' ') + std::string(8, 'A'));

  const std::uint32_t now = sys.clock.Ticks();
  struct Case {
    std::uint32_t seconds;
    const char* shown;
  } times[] = {{61, "01:01"}, {3600, "60:00"}, {0, "00:00"}};
  for (const auto& t : times) {
    window.progress().startTicks = now - t.seconds * 18;
    window.Refresh();
    EXPECT_EQ(Text(sys.video, 30, 13, 5), t.shown);
  }

  list[6].name = "C:\\NOTES\\SEVEN.TXT";
  list[19].name = "TWENTY";
  window.DrawFileGrid();
  window.WriteGridEntry(7, 0x70);
  window.WriteGridEntry(20, 0x1E);
  EXPECT_EQ(Text(sys.video, 20, 21, 9), "SEVEN.TXT");
  EXPECT_EQ(sys.video.At(20, 21).attr, 0x70);
  EXPECT_EQ(Text(sys.video, 62, 23, 6), "TWENTY");
  EXPECT_EQ(sys.video.At(62, 23).attr, 0x1E);
  EXPECT_EQ(Text(sys.video, 1, 19, 1), "\xC9");

  window.Close();  // the screen as it was
  EXPECT_EQ(Text(sys.video, 20, 21, 9), std::string(9, ' '));
}

TEST_F(StatusWindow, WordsForWhatTheFrameLayerReported) {
  struct HeaderCase {
    HeaderOutcome outcome;
    const char* text;
  } headers[] = {
      {HeaderOutcome::kHeader, ""},         {HeaderOutcome::kCancelled, ""},
      {HeaderOutcome::kCancelledHere, "Cancelled"}, {HeaderOutcome::kTimeout, ""},
      {HeaderOutcome::kCarrierLost, ""},    {HeaderOutcome::kGarbage, "Bad Header"},
      {HeaderOutcome::kBad, ""},
  };
  for (const auto& c : headers) {
    window.progress().statusText.clear();
    window.Note(c.outcome);
    EXPECT_EQ(window.progress().statusText, c.text);
  }
  struct SubpacketCase {
    SubpacketOutcome outcome;
    const char* text;
  } subpackets[] = {
      {SubpacketOutcome::kSubpacket, ""},          {SubpacketOutcome::kBadCrc, ""},
      {SubpacketOutcome::kLongPacket, "Long packet"}, {SubpacketOutcome::kCancelled, "Got cancelled"},
      {SubpacketOutcome::kCancelledHere, "Cancelled"}, {SubpacketOutcome::kDebris, "Debris"},
      {SubpacketOutcome::kTimeout, "Timeout"},      {SubpacketOutcome::kCarrierLost, "Lost carrier"},
  };
  for (const auto& c : subpackets) {
    window.progress().statusText.clear();
    window.Note(c.outcome);
    EXPECT_EQ(window.progress().statusText, c.text);
  }
}

}  // namespace
}  // namespace kelmar::test
