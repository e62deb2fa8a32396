// Frames over the line: encoders into the send queue, the line into the decoders (see frame_io.h).
#include "zmodem/frame_io.h"

#include <algorithm>

namespace kelmar::zmodem {

std::uint32_t LineTicks(std::uint64_t bytes, std::uint32_t speed) {
  if (speed == 0) return 0;
  // Ten bits a byte; 1193180 / 65536 BIOS ticks a second.
  const std::uint64_t den = static_cast<std::uint64_t>(speed) * 65536;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>((bytes * 10 * 1193180 + den - 1) / den, 0xFFFFFFFFu));
}

// ---- Sending ----

void FrameIo::SendHexHeader(FrameType type) {
  std::array<std::uint8_t, kMaxHeaderBytes> bytes;
  const std::size_t length = EncodeHexHeader({type, txData_}, bytes);
  line_.Send(std::span<const std::uint8_t>(bytes.data(), length));
}

void FrameIo::SendBinaryHeader(FrameType type) {
  std::array<std::uint8_t, kMaxHeaderBytes> bytes;
  const std::size_t length = EncodeBinaryHeader({type, txData_}, crc32_, escaper_, bytes);
  line_.Send(std::span<const std::uint8_t>(bytes.data(), length));
  if (type != FrameType::kZDATA) line_.Pause(500);
}

void FrameIo::SendSubpacket(std::span<const std::uint8_t> data, FrameEnd end) {
  // Escaped straight into the send queue.
  const std::span<std::uint8_t> space = line_.SendSpace(MaxSubpacketBytes(data.size()));
  line_.Commit(EncodeSubpacket(data, end, crc32_, escaper_, space));
  if (end == FrameEnd::kZcrcw) line_.Pause(500);
  line_.Flush();
}

void FrameIo::SendCancel() {
  line_.PurgeOutput();
  line_.PurgeInput();
  for (int i = 0; i < 8; ++i) {
    line_.Send(kCan);
    line_.Pause(100);
  }
  for (int i = 0; i < 10; ++i) line_.Send(0x08);
  line_.Flush();
}

void FrameIo::SendAttention() {
  for (std::size_t i = 0; i < 1024 && attention_[i] != 0; ++i) {
    const std::uint8_t b = attention_[i];
    if (b == 0xDD)
      line_.Break(100);
    else if (b == 0xDE)
      line_.Pause(2000);
    else
      line_.Send(b);
  }
  line_.Flush();
}

// ---- Headers ----

HeaderRead FrameIo::ReadHeader() {
  const std::uint32_t speed = line_.speed();
  const int allowance = speed > 16383 ? 32767 : static_cast<int>(2 * speed);
  headers_.Begin(allowance);
  // Each byte gets its own receive timeout, so a peer that trickles bytes
  // (or an endless run of "*", which the allowance does not count) would
  // keep one search going for ever: the whole search takes at most as long
  // as its garbage allowance takes on the line, or one receive timeout when
  // that is longer.
  const HeaderRead read =
      SearchHeader(std::max<std::uint32_t>(receiveTimeout_, LineTicks(static_cast<std::uint32_t>(allowance), speed)));
  if (const auto form = headers_.form()) rxForm_ = *form;
  return read;
}

HeaderRead FrameIo::SearchHeader(std::uint32_t limit) {
  // When the wait of the byte before began (for a wait that goes on past
  // an XON or XOFF).
  std::uint32_t start = line_.Ticks();
  const std::uint32_t begun = start;
  bool heardAny = false;
  for (;;) {
    const Await await = headers_.awaiting();
    std::uint32_t ticks = 2;
    switch (await) {
      case Await::kSearch:
        if (line_.EscapePressed()) {
          SendCancel();
          return {HeaderOutcome::kCancelledHere, {}};
        }
        [[fallthrough]];
      case Await::kByte:
        start = line_.Ticks();
        ticks = receiveTimeout_;
        break;
      case Await::kSameDeadline: {
        const std::uint32_t elapsed = line_.TicksSince(start);
        ticks = elapsed >= receiveTimeout_ ? 0 : receiveTimeout_ - elapsed;
        break;
      }
      case Await::kAfterCan:
      case Await::kLineEnd:
        break;
    }
    // The search's own limit: what came in it was no header in time.
    const std::uint32_t spent = line_.TicksSince(begun);
    if (spent >= limit) {
      if (await == Await::kLineEnd) return Decoded(headers_.Silence());  // read whole
      return {heardAny ? HeaderOutcome::kGarbage : HeaderOutcome::kTimeout, {}};
    }
    const bool capped = ticks > limit - spent;
    if (capped) ticks = limit - spent;
    const LineRead in = line_.Read(ticks);
    HeaderEvent event;
    if (in.ok()) {
      heardAny = true;
      event = headers_.Feed(in.byte);
    } else if (await == Await::kLineEnd ||
               (await == Await::kAfterCan && in.status == LineStatus::kTimeout)) {
      event = headers_.Silence();
    } else if (capped && in.status == LineStatus::kTimeout) {
      return {heardAny ? HeaderOutcome::kGarbage : HeaderOutcome::kTimeout, {}};
    } else {
      return {in.status == LineStatus::kTimeout ? HeaderOutcome::kTimeout : HeaderOutcome::kCarrierLost,
              {}};
    }
    if (event != HeaderEvent::kNeedMore) return Decoded(event);
  }
}

HeaderRead FrameIo::Decoded(HeaderEvent event) {
  switch (event) {
    case HeaderEvent::kHeader:
      lastHeader_ = headers_.header();
      // A ZCAN header cancels as the cancel sequence does.
      if (lastHeader_.type == FrameType::kZCAN) return {HeaderOutcome::kCancelled, lastHeader_};
      return {HeaderOutcome::kHeader, lastHeader_};
    case HeaderEvent::kCancel:
      return {HeaderOutcome::kCancelled, {}};
    case HeaderEvent::kGarbage:
      return {HeaderOutcome::kGarbage, {}};
    default:
      return {HeaderOutcome::kBad, {}};
  }
}

// ---- Data subpackets ----

SubpacketRead FrameIo::ReadSubpacket(std::span<std::uint8_t> buffer, Nap nap) {
  subpackets_.Begin(receivingCrc32(), buffer);
  // As a header search: a subpacket whose bytes trickle in is given up once
  // it has taken a receive timeout more than its longest form takes on the
  // line.
  const std::uint32_t begun = line_.Ticks();
  const std::uint32_t limit =
      receiveTimeout_ + LineTicks(MaxSubpacketBytes(buffer.size()), line_.speed());
  for (;;) {
    const std::span<const std::uint8_t> in = line_.Buffered();
    if (in.empty()) {
      const std::uint32_t spent = line_.TicksSince(begun);
      if (spent >= limit) return Silent(LineStatus::kTimeout);
      const LineStatus status = line_.Await(std::min<std::uint32_t>(receiveTimeout_, limit - spent), nap);
      if (status != LineStatus::kOk) return Silent(status);
      continue;
    }
    const SubpacketDecoder::Fed fed = subpackets_.Feed(in);
    line_.Consume(fed.used);
    switch (fed.event) {
      case SubpacketEvent::kNeedMore:
        continue;
      case SubpacketEvent::kFrameEnd:
        // The sysop is listened to once per subpacket, when its data ends.
        if (line_.EscapePressed()) {
          SendCancel();
          return {SubpacketOutcome::kCancelledHere, FrameEnd::kZcrce, subpackets_.count()};
        }
        continue;
      default:
        return Ended(fed.event);
    }
  }
}

SubpacketRead FrameIo::Ended(SubpacketEvent event) {
  const std::size_t count = subpackets_.count();
  switch (event) {
    case SubpacketEvent::kEnd:
      return {SubpacketOutcome::kSubpacket, subpackets_.end(), count};
    case SubpacketEvent::kBadCrc:
      return {SubpacketOutcome::kBadCrc, subpackets_.end(), count};
    case SubpacketEvent::kLongPacket:
      return {SubpacketOutcome::kLongPacket, FrameEnd::kZcrce, count};
    default:
      break;
  }
  // A cancel or debris in the data (not in the CRC) ends the data: the
  // sysop is listened to first.
  if (!subpackets_.inCrc() && line_.EscapePressed()) {
    SendCancel();
    return {SubpacketOutcome::kCancelledHere, FrameEnd::kZcrce, count};
  }
  if (event == SubpacketEvent::kCancel) return {SubpacketOutcome::kCancelled, FrameEnd::kZcrce, count};
  line_.PurgeOutput();
  line_.PurgeInput();
  return {SubpacketOutcome::kDebris, FrameEnd::kZcrce, count};
}

SubpacketRead FrameIo::Silent(LineStatus status) {
  const std::size_t count = subpackets_.count();
  if (!subpackets_.inCrc() && line_.EscapePressed()) {
    SendCancel();
    return {SubpacketOutcome::kCancelledHere, FrameEnd::kZcrce, count};
  }
  return {status == LineStatus::kTimeout ? SubpacketOutcome::kTimeout : SubpacketOutcome::kCarrierLost,
          FrameEnd::kZcrce, count};
}

}  // namespace kelmar::zmodem
