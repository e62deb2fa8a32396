// The Zmodem frame layer, without I/O: encoders that turn headers (hex,
// binary with CRC-16, binary with CRC-32) and data subpackets into the bytes
// for the line, with the ZDLE escapes of a 256-entry table, and decoders
// that are fed the line's bytes one at a time and return what they make of
// them as events. The reader around them (frame_io.h) decides how long to
// wait for each byte, from what the decoder asks for.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "zmodem/countdown.h"
#include "zmodem/protocol.h"

namespace kelmar::zmodem {

// The four data bytes of a header: a file position (ZP0, the low byte,
// first) or flags (ZF3, ZF2, ZF1, ZF0 in that order).
using HeaderData = std::array<std::uint8_t, 4>;

constexpr HeaderData PositionData(std::uint32_t p) {
  return {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
          static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)};
}

struct Header {
  FrameType type = FrameType::kZRQINIT;
  HeaderData data{};
  constexpr std::uint32_t Position() const {
    return static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
           static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
  }
};

// ---- Encoders ----

// The ZDLE escapes of what is sent inside binary headers and subpackets:
// ZDLE, XON, XOFF and DLE with and without bit 7 always; CR (either form)
// after "@" (so that "@" CR never reaches a modem or packet switch as a
// command); and every control character when the receiver asked for ESCCTL.
// Remembers the last byte that went out escaped or plain, for the "@" rule.
class Escaper {
 public:
  void EscapeControls(bool on) { controls_ = on; }
  // The last byte written by Put or PutAll (in its escaped form).
  std::uint8_t last() const { return last_; }
  void SetLast(std::uint8_t byte) { last_ = byte; }

  // Writes `byte` escaped as needed at `out`; returns the end (1 or 2 on).
  std::uint8_t* Put(std::uint8_t byte, std::uint8_t* out);
  // The same for every byte of `data` (up to twice its size).
  std::uint8_t* PutAll(std::span<const std::uint8_t> data, std::uint8_t* out);

 private:
  bool controls_ = false;
  std::uint8_t last_ = 0;
};

// The most bytes a header takes on the line ("**" ZDLE "B", 14 hex digits,
// CR LF XON; or "*" ZDLE "C" and 9 bytes, each possibly escaped).
inline constexpr std::size_t kMaxHeaderBytes = 25;
// The most bytes a subpacket of `size` data bytes takes: every byte, the
// CRC-32 and its bytes escaped, ZDLE and the frame end, and XON.
constexpr std::size_t MaxSubpacketBytes(std::size_t size) { return 2 * size + 2 + 8 + 1; }

// A hex header: "**" ZDLE "B", type and data and CRC-16 in lower-case hex,
// CR LF, and XON except after ZFIN and ZACK. Writes into `out` (at least
// kMaxHeaderBytes); returns the length. Nothing in it is escaped.
std::size_t EncodeHexHeader(const Header& header, std::span<std::uint8_t> out);
// A binary header: "*" ZDLE "A" (CRC-16) or "C" (CRC-32), then type, data
// and CRC escaped.
std::size_t EncodeBinaryHeader(const Header& header, bool crc32, Escaper& escaper,
                               std::span<std::uint8_t> out);
// A data subpacket: the data escaped, ZDLE and the frame end, the CRC of
// data and frame end escaped, and XON after ZCRCW. `out` holds at least
// MaxSubpacketBytes(data.size()).
std::size_t EncodeSubpacket(std::span<const std::uint8_t> data, FrameEnd end, bool crc32,
                            Escaper& escaper, std::span<std::uint8_t> out);

// ---- Decoders ----

// ZDLE escapes undone, one byte at a time, as inside binary headers and
// subpackets. XON and XOFF (with and without bit 7) are dropped: every sender
// escapes them inside frames, so a raw one is flow control or the tail of a
// hex header's line end (sz puts one after ZSINIT).
class Unescaper {
 public:
  enum class Kind : std::uint8_t {
    kNone,      // nothing yet (a ZDLE, a flow control byte)
    kByte,      // a data byte: `value`
    kFrameEnd,  // ZDLE and a frame end: `value` is its byte
    kCancel,    // ZDLE and four CANs: five in a row
    kBad,       // ZDLE and a byte that escapes nothing
  };
  struct Out {
    Kind kind = Kind::kNone;
    std::uint8_t value = 0;
  };
  Out Feed(std::uint8_t byte);
  // True between escapes (the next byte may be plain data).
  bool plain() const { return step_ == Step::kPlain; }
  void Reset() { step_ = Step::kPlain; }

 private:
  static Out Escaped(std::uint8_t byte);
  enum class Step : std::uint8_t { kPlain, kAfterZdle, kCans } step_ = Step::kPlain;
  int cans_ = 0;  // CANs after the ZDLE
};

// How the reader is to wait for the next byte a header decoder asks for.
enum class Await : std::uint8_t {
  // Within the receive timeout, from now. When searching for a header, the
  // reader first looks at the sysop's keyboard (kSearch).
  kSearch,
  kByte,
  // Within the receive timeout of the byte before, which was an XON or XOFF
  // passed over.
  kSameDeadline,
  // The byte after a CAN, within 2 ticks; a timeout goes back to the
  // decoder (Silence), a lost line ends the read.
  kAfterCan,
  // The line end after a hex header: a byte within 2 ticks, and when it
  // was CR one more; a timeout or a lost line goes back to the decoder.
  kLineEnd,
};

enum class HeaderEvent : std::uint8_t {
  kNeedMore,     // feed the next byte (as awaiting() says)
  kHeader,       // header() has a header whose CRC is right
  kCancel,       // six CANs before the header, or ZDLE and four CANs in it
  kGarbage,      // more bytes that belong to no header than the allowance
  kBadCrc,
  kBadHex,       // a byte that is no lower-case hex digit in a hex header
  kBadEscape,    // an escape in a binary header that is no data byte
  kCanThenZcrcw, // CAN followed by ZCRCW before a header
};

// Finds and reads one header. Before it: bytes that are no header count
// against the garbage allowance; CAN is read with the byte after it (a
// second CAN counts with it, another byte is taken as a "*"); six CANs in a
// row cancel. XON and XOFF are passed over.
class HeaderDecoder {
 public:
  void Begin(int garbageAllowance);
  HeaderEvent Feed(std::uint8_t byte);
  // The wait for the byte asked for ended without one (kAfterCan, kLineEnd).
  HeaderEvent Silence();
  Await awaiting() const { return await_; }
  const Header& header() const { return header_; }
  // The header form ('A', 'B' or 'C') once this search read one.
  std::optional<std::uint8_t> form() const { return form_; }

 private:
  enum class Step : std::uint8_t {
    kSearch, kAfterPad, kForm, kAfterCan, kHex, kHexCr, kHexLf, kBinary, kDone
  };
  HeaderEvent More(Step step, Await await) {
    step_ = step;
    await_ = await;
    return HeaderEvent::kNeedMore;
  }
  HeaderEvent Finish(HeaderEvent event) {
    step_ = Step::kDone;
    return event;
  }
  HeaderEvent ToAfterPad();
  HeaderEvent OnCan();
  HeaderEvent OnGarbage();
  HeaderEvent FeedHex(std::uint8_t byte);
  HeaderEvent FeedBinary(std::uint8_t byte);
  HeaderEvent Decoded();

  Step step_ = Step::kSearch;
  Await await_ = Await::kSearch;
  Countdown garbage_;
  Countdown cans_;
  std::optional<std::uint8_t> form_;
  Unescaper unescaper_;
  std::array<std::uint8_t, 9> raw_{};  // type, data, CRC
  std::size_t got_ = 0;                // hex digits or bytes of raw_
  Header header_;
};

enum class SubpacketEvent : std::uint8_t {
  kNeedMore,
  kFrameEnd,    // a frame end was read; its CRC follows
  kEnd,         // the subpacket is complete and its CRC right: end(), count()
  kBadCrc,
  kLongPacket,  // a data byte beyond the buffer
  kCancel,      // ZDLE and four CANs
  kDebris,      // an escape that is no data byte (or a frame end in the CRC)
};

// Reads one data subpacket into a buffer.
class SubpacketDecoder {
 public:
  void Begin(bool crc32, std::span<std::uint8_t> buffer);
  SubpacketEvent Feed(std::uint8_t byte);
  // Feeds bytes until an event other than kNeedMore (or the end of
  // `bytes`): the same events as byte by byte, with runs of plain data
  // copied straight into the buffer.
  struct Fed {
    std::size_t used = 0;
    SubpacketEvent event = SubpacketEvent::kNeedMore;
  };
  Fed Feed(std::span<const std::uint8_t> bytes);
  // Data bytes in the buffer so far.
  std::size_t count() const { return count_; }
  // Reading the CRC after the frame end (else the data).
  bool inCrc() const { return inCrc_; }
  FrameEnd end() const { return static_cast<FrameEnd>(tail_[0]); }

 private:
  SubpacketEvent CheckCrc() const;

  bool crc32_ = true;
  std::span<std::uint8_t> buffer_;
  std::size_t count_ = 0;
  bool inCrc_ = false;
  Unescaper unescaper_;
  std::array<std::uint8_t, 5> tail_{};  // frame end, CRC
  std::size_t tailLength_ = 0;
};

}  // namespace kelmar::zmodem
