// The frame encoders and decoders (see frame.h).
#include "zmodem/frame.h"

#include "zmodem/crc.h"

namespace kelmar::zmodem {

namespace {

// What the escaper does with each byte value: send it plain, always escape
// it, or escape it when it follows "@".
enum : std::uint8_t { kPlain = 0, kAlways = 1, kAfterAt = 2 };

consteval std::array<std::uint8_t, 256> MakeEscapeTable(bool controls) {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int low = b & 0x7F;
    // Bit 7 is ignored, so 0x91 is escaped like 0x11. These bytes are escaped in both tables, as
    // flow control or ZDLE itself would otherwise appear in the data.
    if (low == 0x10 || low == 0x11 || low == 0x13 || low == 0x18)
      table[b] = kAlways;
    else if (controls && (b & 0x60) == 0)
      table[b] = kAlways;  // ESCCTL: every control character, with or without bit 7
    else if (low == 0x0D)
      table[b] = kAfterAt;
  }
  return table;
}
constexpr auto kEscapeTable = MakeEscapeTable(false);
constexpr auto kEscapeControlsTable = MakeEscapeTable(true);

constexpr char kHexDigits[] = "0123456789abcdef";

// XON and XOFF, with or without bit 7.
constexpr bool IsFlowByte(std::uint8_t b) { return (b & 0x7F) == kXon || (b & 0x7F) == kXoff; }

// Bytes that a run of plain subpacket data ends at.
consteval std::array<bool, 256> MakeSpecialTable() {
  // Only the bytes that the unescaper does not pass on unchanged are marked: ZDLE, which opens an
  // escape, and flow control, which is dropped.
  std::array<bool, 256> t{};
  t[kZdle] = true;
  for (int b : {0x11, 0x13, 0x91, 0x93}) t[b] = true;
  return t;
}
constexpr auto kSpecialInData = MakeSpecialTable();

// The order on the wire, which is also the order the header's CRC runs over.
std::array<std::uint8_t, 5> HeaderBytes(const Header& header) {
  return {static_cast<std::uint8_t>(header.type), header.data[0], header.data[1], header.data[2],
          header.data[3]};
}

}  // namespace

// ---- Encoders ----

std::uint8_t* Escaper::Put(std::uint8_t byte, std::uint8_t* out) {
  // Writes one or two bytes and returns the position after them. Nothing checks the room, so the
  // caller's buffer must hold two bytes for each one put.
  const auto& table = controls_ ? kEscapeControlsTable : kEscapeTable;
  const std::uint8_t kind = table[byte];
  if (kind == kAlways || (kind == kAfterAt && (last_ & 0x7F) == '@')) {
    *out++ = kZdle;
    // Flipping bit 6 makes a printable byte of a control character: 0x18 goes out as 0x58, and the
    // unescaper flips it back.
    byte ^= 0x40;
  }
  *out++ = byte;
  // The byte as it went out, not as it came in: the "@" test is about what the line carries.
  last_ = byte;
  return out;
}

std::uint8_t* Escaper::PutAll(std::span<const std::uint8_t> data, std::uint8_t* out) {
  const auto& table = controls_ ? kEscapeControlsTable : kEscapeTable;
  // The common path of a transfer: the last byte in a local, so that stores
  // through `out` do not force it to be reloaded per byte.
  std::uint8_t last = last_;
  for (std::uint8_t b : data) {
    const std::uint8_t kind = table[b];
    if (kind == kAlways || (kind == kAfterAt && (last & 0x7F) == '@')) {
      *out++ = kZdle;
      b ^= 0x40;
    }
    *out++ = b;
    last = b;
  }
  // Stored back so that a carriage return at the start of the next call still sees an "@" that
  // ended this one.
  last_ = last;
  return out;
}

// Writes at most 21 bytes: 4 of lead-in, 14 digits, CR, LF and XON. Hex digits need no escaping,
// so no escaper takes part.
std::size_t EncodeHexHeader(const Header& header, std::span<std::uint8_t> out) {
  std::uint8_t* p = out.data();
  *p++ = kZpad;
  *p++ = kZpad;
  *p++ = kZdle;
  *p++ = kZhex;
  const auto bytes = HeaderBytes(header);
  auto hex = [&p](std::uint8_t b) {
    *p++ = static_cast<std::uint8_t>(kHexDigits[b >> 4]);
    *p++ = static_cast<std::uint8_t>(kHexDigits[b & 0x0F]);
  };
  for (std::uint8_t b : bytes) hex(b);
  const std::uint16_t crc = Crc16(bytes);
  // High byte first, so that the receiver's CRC over all seven bytes comes to 0.
  hex(static_cast<std::uint8_t>(crc >> 8));
  hex(static_cast<std::uint8_t>(crc));
  *p++ = 0x0D;
  *p++ = 0x0A;
  // The XON restarts a peer that a stray XOFF has stopped.
  if (header.type != FrameType::kZFIN && header.type != FrameType::kZACK) *p++ = kXon;
  return static_cast<std::size_t>(p - out.data());
}

// Needs room for 21 bytes with CRC-32 (3 of lead-in and 9 that may all double) or 17 with CRC-16.
// The lead-in bypasses the escaper, since the receiver looks for it raw.
std::size_t EncodeBinaryHeader(const Header& header, bool crc32, Escaper& escaper,
                               std::span<std::uint8_t> out) {
  std::uint8_t* p = out.data();
  *p++ = kZpad;
  *p++ = kZdle;
  *p++ = crc32 ? kZbin32 : kZbin;
  const auto bytes = HeaderBytes(header);
  for (std::uint8_t b : bytes) p = escaper.Put(b, p);
  if (crc32) {
    const std::uint32_t crc = ~Crc32(bytes);
    for (int i = 0; i < 4; ++i) p = escaper.Put(static_cast<std::uint8_t>(crc >> (8 * i)), p);
  } else {
    const std::uint16_t crc = Crc16(bytes);
    p = escaper.Put(static_cast<std::uint8_t>(crc >> 8), p);
    p = escaper.Put(static_cast<std::uint8_t>(crc), p);
  }
  return static_cast<std::size_t>(p - out.data());
}

// In the worst case n data bytes take 2n + 11: all of them doubled, ZDLE and the end byte, four
// doubled CRC bytes and the XON. With 1024 bytes that is 2059.
std::size_t EncodeSubpacket(std::span<const std::uint8_t> data, FrameEnd end, bool crc32,
                            Escaper& escaper, std::span<std::uint8_t> out) {
  std::uint8_t* p = escaper.PutAll(data, out.data());
  const std::uint8_t endByte = Byte(end);
  *p++ = kZdle;
  *p++ = endByte;
  if (crc32) {
    // The CRC covers the data before escaping and then the end byte, but not the ZDLE between
    // them. Crc32 returns the raw register, so the end byte can be added before the complement.
    const std::uint32_t crc = ~Crc32Update(Crc32(data), endByte);
    for (int i = 0; i < 4; ++i) p = escaper.Put(static_cast<std::uint8_t>(crc >> (8 * i)), p);
  } else {
    const std::uint16_t crc = Crc16Update(Crc16(data), endByte);
    p = escaper.Put(static_cast<std::uint8_t>(crc >> 8), p);
    p = escaper.Put(static_cast<std::uint8_t>(crc), p);
  }
  // Comes after the CRC and is not part of it; the decoder has finished the subpacket by then.
  if (end == FrameEnd::kZcrcw) *p++ = kXon;
  return static_cast<std::size_t>(p - out.data());
}

// ---- ZDLE escapes ----

Unescaper::Out Unescaper::Feed(std::uint8_t byte) {
  switch (step_) {
    case Step::kPlain:
      // A sender escapes these in its data, so a raw one was put in by the line and is dropped.
      if (IsFlowByte(byte)) return {};
      if (byte == kZdle) {
        step_ = Step::kAfterZdle;
        return {};
      }
      return {Kind::kByte, byte};
    case Step::kAfterZdle:
      if (IsFlowByte(byte)) return {};
      if (byte == kCan) {
        step_ = Step::kCans;
        // ZDLE and CAN are the same byte, 0x18, but the count starts after the ZDLE. Cancel is
        // therefore reported on the fifth 0x18 in a row, when cans_ reaches 4.
        cans_ = 1;
        return {};
      }
      break;
    case Step::kCans:
      // No flow control is passed over here: after ZDLE CAN the next byte
      // is a CAN or the escaped byte.
      if (byte == kCan) {
        if (++cans_ < 4) return {};
        step_ = Step::kPlain;
        return {Kind::kCancel, 0};
      }
      break;
  }
  step_ = Step::kPlain;
  return Escaped(byte);
}

// The byte after ZDLE: a frame end, ZRUB0 or ZRUB1, or a byte with bit 6
// flipped.
Unescaper::Out Unescaper::Escaped(std::uint8_t byte) {
  switch (byte) {
    case Byte(FrameEnd::kZcrce):
    case Byte(FrameEnd::kZcrcg):
    case Byte(FrameEnd::kZcrcq):
    case Byte(FrameEnd::kZcrcw):
      return {Kind::kFrameEnd, byte};
    case kZrub0:
      return {Kind::kByte, 0x7F};
    case kZrub1:
      return {Kind::kByte, 0xFF};
    default:
      break;
  }
  // Only 0x40 to 0x5F and 0xC0 to 0xDF can be flipped control characters, so 0x58 gives 0x18,
  // while 0x20 is bad.
  if ((byte & 0x60) == 0x40) return {Kind::kByte, static_cast<std::uint8_t>(byte ^ 0x40)};
  return {Kind::kBad, byte};
}

// ---- Headers ----

void HeaderDecoder::Begin(int garbageAllowance) {
  // Needed before each header: once an event has finished the decoder, further bytes are ignored
  // until this call.
  step_ = Step::kSearch;
  await_ = Await::kSearch;
  garbage_ = Countdown(garbageAllowance);
  cans_ = Countdown(5);
  form_.reset();
  got_ = 0;
}

HeaderEvent HeaderDecoder::ToAfterPad() {
  // A pad breaks the run of CANs and gives their allowance back; the garbage already spent stays
  // spent.
  cans_ = Countdown(5);
  return More(Step::kAfterPad, Await::kByte);
}

HeaderEvent HeaderDecoder::OnCan() {
  // The allowance of five is spent here and in the kAfterCan step by turns, so the sixth CAN
  // without a pad or garbage between cancels.
  if (!cans_.Spend()) return Finish(HeaderEvent::kCancel);
  return More(Step::kAfterCan, Await::kAfterCan);
}

HeaderEvent HeaderDecoder::OnGarbage() {
  // With an allowance of n, n bytes are passed over and the next one ends the search. A header
  // that breaks off in its lead-in also costs one.
  if (!garbage_.Spend()) return Finish(HeaderEvent::kGarbage);
  cans_ = Countdown(5);
  return More(Step::kSearch, Await::kSearch);
}

HeaderEvent HeaderDecoder::Feed(std::uint8_t byte) {
  const bool flow = byte == kXon || byte == kXoff;
  switch (step_) {
    case Step::kSearch:
      // Flow control costs no garbage and asks for the same deadline instead of a fresh one.
      if (flow) return More(Step::kSearch, Await::kSameDeadline);
      if (byte == kZpad) return ToAfterPad();
      if (byte == kCan) return OnCan();
      return OnGarbage();
    case Step::kAfterPad:
      if (flow) return More(Step::kAfterPad, Await::kSameDeadline);
      if (byte == kZpad) return More(Step::kAfterPad, Await::kByte);
      // After a pad, 0x18 opens a header; in the search the same byte counts towards a cancel.
      if (byte == kZdle) return More(Step::kForm, Await::kByte);
      return OnGarbage();
    case Step::kForm:
      if (flow) return More(Step::kForm, Await::kSameDeadline);
      if (byte == kZhex || byte == kZbin || byte == kZbin32) {
        form_ = byte;
        got_ = 0;
        // An escape left open by an earlier broken header must not swallow this one's first byte.
        unescaper_.Reset();
        return More(byte == kZhex ? Step::kHex : Step::kBinary, Await::kByte);
      }
      if (byte == kCan) return OnCan();
      return OnGarbage();
    case Step::kAfterCan:
      // The CAN was really the ZDLE of a subpacket's end, the kind after which the sender waits
      // for an answer, so it is reported instead of searched past.
      if (byte == Byte(FrameEnd::kZcrcw)) return Finish(HeaderEvent::kCanThenZcrcw);
      if (byte == kCan) {
        if (!cans_.Spend()) return Finish(HeaderEvent::kCancel);
        return More(Step::kSearch, Await::kSearch);
      }
      return ToAfterPad();  // the byte is taken as a "*"
    case Step::kHex:
      if (flow) return More(Step::kHex, Await::kSameDeadline);
      return FeedHex(byte);
    case Step::kHexCr:
      if (byte == 0x0D) return More(Step::kHexLf, Await::kLineEnd);
      return Finish(HeaderEvent::kHeader);  // whatever came is taken
    case Step::kHexLf:
      // An XON after the line feed is left unread; the next search skips it.
      return Finish(HeaderEvent::kHeader);
    case Step::kBinary:
      return FeedBinary(byte);
    case Step::kDone:
      break;
  }
  return HeaderEvent::kNeedMore;
}

// For a wait that ran out. A lone CAN goes back to the search with its allowance still spent, and
// a hex header whose CRC held is complete without its line end. In the other steps nothing changes
// and the caller decides.
HeaderEvent HeaderDecoder::Silence() {
  switch (step_) {
    case Step::kAfterCan:
      return More(Step::kSearch, Await::kSearch);
    case Step::kHexCr:
    case Step::kHexLf:
      return Finish(HeaderEvent::kHeader);
    default:
      return HeaderEvent::kNeedMore;
  }
}

HeaderEvent HeaderDecoder::FeedHex(std::uint8_t byte) {
  int digit = byte - '0';
  if (digit > 9) digit -= 39;  // "a".."f"; upper case lands outside 0..15
  if (digit < 0 || digit > 15) return Finish(HeaderEvent::kBadHex);
  std::uint8_t& value = raw_[got_ / 2];
  // The high digit comes first: "1" then "8" gives 1, then 1 * 16 + 8 = 0x18.
  value = static_cast<std::uint8_t>(got_ % 2 == 0 ? digit : value * 16 + digit);
  // Fourteen digits are seven bytes: the type, four data bytes and the CRC-16.
  if (++got_ < 14) return More(Step::kHex, Await::kByte);
  if (Crc16(std::span<const std::uint8_t>(raw_.data(), 7)) != 0) return Finish(HeaderEvent::kBadCrc);
  Decoded();
  // The line end after a hex header: CR, then its line feed.
  return More(Step::kHexCr, Await::kLineEnd);
}

HeaderEvent HeaderDecoder::FeedBinary(std::uint8_t byte) {
  const Unescaper::Out out = unescaper_.Feed(byte);
  switch (out.kind) {
    case Unescaper::Kind::kNone:
      return More(Step::kBinary, Await::kByte);
    case Unescaper::Kind::kByte:
      break;
    case Unescaper::Kind::kCancel:
      return Finish(HeaderEvent::kCancel);
    case Unescaper::Kind::kFrameEnd:
    case Unescaper::Kind::kBad:
      return Finish(HeaderEvent::kBadEscape);
  }
  raw_[got_++] = out.value;
  const bool crc32 = form_ == kZbin32;
  // Counted after unescaping: five header bytes plus a CRC of four or two.
  if (got_ < (crc32 ? 9u : 7u)) return More(Step::kBinary, Await::kByte);
  const bool good = crc32 ? Crc32(std::span<const std::uint8_t>(raw_.data(), 9)) == kCrc32Residue
                          : Crc16(std::span<const std::uint8_t>(raw_.data(), 7)) == 0;
  if (!good) return Finish(HeaderEvent::kBadCrc);
  return Finish(Decoded());
}

// Called only once the CRC has held, so a damaged header leaves header_ as it was.
HeaderEvent HeaderDecoder::Decoded() {
  header_.type = static_cast<FrameType>(raw_[0]);
  header_.data = {raw_[1], raw_[2], raw_[3], raw_[4]};
  return HeaderEvent::kHeader;
}

// ---- Data subpackets ----

void SubpacketDecoder::Begin(bool crc32, std::span<std::uint8_t> buffer) {
  // The buffer is borrowed: data is written straight into it and the CRC check reads it again, so
  // it must stay in place until the subpacket ends.
  crc32_ = crc32;
  buffer_ = buffer;
  count_ = 0;
  inCrc_ = false;
  tailLength_ = 0;
  unescaper_.Reset();
}

SubpacketEvent SubpacketDecoder::Feed(std::uint8_t byte) {
  const Unescaper::Out out = unescaper_.Feed(byte);
  if (!inCrc_) {
    switch (out.kind) {
      case Unescaper::Kind::kNone:
        return SubpacketEvent::kNeedMore;
      case Unescaper::Kind::kByte:
        // Data may fill the buffer exactly; only a further data byte is too long, while a frame
        // end is still accepted.
        if (count_ >= buffer_.size()) return SubpacketEvent::kLongPacket;
        buffer_[count_++] = out.value;
        return SubpacketEvent::kNeedMore;
      case Unescaper::Kind::kFrameEnd:
        // The end byte heads the tail because the CRC covers it right after the data.
        tail_[0] = out.value;
        tailLength_ = 1;
        inCrc_ = true;
        // Not the end yet: the caller must keep feeding until the CRC bytes give kEnd or kBadCrc.
        return SubpacketEvent::kFrameEnd;
      case Unescaper::Kind::kCancel:
        return SubpacketEvent::kCancel;
      case Unescaper::Kind::kBad:
        return SubpacketEvent::kDebris;
    }
  }
  switch (out.kind) {
    case Unescaper::Kind::kNone:
      return SubpacketEvent::kNeedMore;
    case Unescaper::Kind::kByte:
      tail_[tailLength_++] = out.value;
      // The end byte plus four CRC bytes, or plus two.
      if (tailLength_ < (crc32_ ? 5u : 3u)) return SubpacketEvent::kNeedMore;
      return CheckCrc();
    case Unescaper::Kind::kCancel:
      return SubpacketEvent::kCancel;
    case Unescaper::Kind::kFrameEnd:
    case Unescaper::Kind::kBad:
      break;
  }
  return SubpacketEvent::kDebris;
}

// Stops at the first event and returns how many bytes were used, so the caller must feed the rest
// again from there, also after kFrameEnd.
SubpacketDecoder::Fed SubpacketDecoder::Feed(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* in = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  while (at < size) {
    if (!inCrc_ && unescaper_.plain()) {
      // A run of plain bytes is copied straight into the buffer (with the
      // positions in locals: stores through a byte pointer could otherwise
      // alias them and force a reload per byte), up to its end.
      const std::size_t room = buffer_.size() - count_;
      // In a full buffer the run is empty, and the byte-wise Feed below reports the long packet.
      const std::size_t stop = size - at < room ? size : at + room;
      std::uint8_t* out = buffer_.data() + count_;
      const std::size_t from = at;
      while (at < stop && !kSpecialInData[in[at]]) *out++ = in[at++];
      count_ += at - from;
      if (at == size) break;
    }
    // Takes the byte that ended the run, and every byte of an escape or of the CRC.
    const SubpacketEvent event = Feed(in[at++]);
    if (event != SubpacketEvent::kNeedMore) return {at, event};
  }
  return {at, SubpacketEvent::kNeedMore};
}

SubpacketEvent SubpacketDecoder::CheckCrc() const {
  const std::span<const std::uint8_t> data(buffer_.data(), count_);
  const std::span<const std::uint8_t> rest(tail_.data(), tailLength_);
  // Data and tail are chained as one block. Including the sent CRC makes the result a constant, so
  // the received value need not be put together and compared.
  const bool good = crc32_ ? Crc32(rest, Crc32(data)) == kCrc32Residue : Crc16(rest, Crc16(data)) == 0;
  return good ? SubpacketEvent::kEnd : SubpacketEvent::kBadCrc;
}

}  // namespace kelmar::zmodem
