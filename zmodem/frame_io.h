// Frames over the line: the frame layer's encoders write into the line's
// send queue and its decoders are fed the line's bytes, with the waits the
// protocol gives each byte, the sysop's Esc looked at where a transfer can be
// cancelled, and the cancel sequence and the attention string. What a read
// brought is returned as a value; the words for it are the status window's.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "zmodem/frame.h"
#include "zmodem/line.h"

namespace kelmar::zmodem {

// BIOS ticks that `bytes` take on the line at `speed` bit/s (ten bits a
// byte), rounded up; 0 when the speed is not known.
std::uint32_t LineTicks(std::uint64_t bytes, std::uint32_t speed);

enum class HeaderOutcome : std::uint8_t {
  kHeader,         // a header with a right CRC (not ZCAN)
  kCancelled,      // the peer cancelled: its cancel sequence, or a ZCAN header
  kCancelledHere,  // Esc on the sysop's keyboard; the cancel sequence went out
  kTimeout,
  kCarrierLost,
  kGarbage,        // more bytes that are no header than the allowance
  kBad,            // a header with a wrong CRC, hex digit or escape
};

struct HeaderRead {
  HeaderOutcome outcome = HeaderOutcome::kTimeout;
  Header header;  // with kHeader
  bool ok() const { return outcome == HeaderOutcome::kHeader; }
  bool cancelled() const {
    return outcome == HeaderOutcome::kCancelled || outcome == HeaderOutcome::kCancelledHere;
  }
  // Cancelled (either way), timed out or the carrier lost.
  bool ended() const {
    return cancelled() || outcome == HeaderOutcome::kTimeout || outcome == HeaderOutcome::kCarrierLost;
  }
};

enum class SubpacketOutcome : std::uint8_t {
  kSubpacket,      // complete with a right CRC
  kBadCrc,
  kLongPacket,     // more data than the buffer holds
  kCancelled,      // the peer's cancel sequence
  kCancelledHere,  // Esc on the sysop's keyboard; the cancel sequence went out
  kDebris,         // a broken escape; both directions of the line were purged
  kTimeout,
  kCarrierLost,
};

struct SubpacketRead {
  SubpacketOutcome outcome = SubpacketOutcome::kTimeout;
  FrameEnd end = FrameEnd::kZcrce;  // with kSubpacket
  std::size_t count = 0;            // data bytes in the buffer
  bool ok() const { return outcome == SubpacketOutcome::kSubpacket; }
  bool cancelled() const {
    return outcome == SubpacketOutcome::kCancelled || outcome == SubpacketOutcome::kCancelledHere;
  }
  // A whole ZCRCW subpacket (file information, attention string, command).
  bool endsWithAck() const { return ok() && end == FrameEnd::kZcrcw; }
};

class FrameIo {
 public:
  explicit FrameIo(Line& line) : line_(line) {}
  FrameIo(const FrameIo&) = delete;
  FrameIo& operator=(const FrameIo&) = delete;

  // ---- Sending ----
  // The data of the headers sent from now on; it stays until set again (a
  // ZNAK or ZACK carries what the header before it carried).
  void SetHeaderData(const HeaderData& data) { txData_ = data; }
  void SetPosition(std::uint32_t position) { txData_ = PositionData(position); }
  // Binary headers and subpackets with CRC-32 (else CRC-16).
  void SetCrc32(bool on) { crc32_ = on; }
  bool crc32() const { return crc32_; }
  Escaper& escaper() { return escaper_; }

  void SendHexHeader(FrameType type);
  // Waits 500 ms after every type but ZDATA, whose subpackets follow.
  void SendBinaryHeader(FrameType type);
  // Handed to the driver whole, so that an answer from the receiver is seen
  // after the subpacket it answers, not blocks later; a ZCRCW one is
  // followed by a pause of 500 ms.
  void SendSubpacket(std::span<const std::uint8_t> data, FrameEnd end);
  // Eight CANs 100 ms apart and ten backspaces, after purging both ways.
  void SendCancel();
  // The attention string: 0xDD sends a break, 0xDE waits 2 s.
  void SendAttention();
  std::array<std::uint8_t, 1025>& attention() { return attention_; }
  const std::array<std::uint8_t, 1025>& attention() const { return attention_; }

  // ---- Receiving ----
  void SetReceiveTimeout(std::uint16_t ticks) { receiveTimeout_ = ticks; }
  std::uint16_t receiveTimeout() const { return receiveTimeout_; }
  // The next header; the bytes before it that are no header count against
  // an allowance of twice the line speed (at most 32767), and the search
  // takes at most as long as that allowance takes on the line (at least a
  // receive timeout). Esc on the sysop's keyboard is looked at while
  // searching.
  HeaderRead ReadHeader();
  // The last header that was read whole (of any type).
  const Header& lastHeader() const { return lastHeader_; }
  // Whether subpackets come with CRC-32: the form of the last header whose
  // form was read.
  bool receivingCrc32() const { return rxForm_ == kZbin32; }
  void SetReceivingForm(std::uint8_t form) { rxForm_ = form; }
  // One data subpacket into `buffer`, within a receive timeout more than
  // its longest form takes on the line. Esc is looked at when its data ends.
  SubpacketRead ReadSubpacket(std::span<std::uint8_t> buffer, Nap nap = Nap::kNone);

 private:
  HeaderRead SearchHeader(std::uint32_t limit);
  HeaderRead Decoded(HeaderEvent event);
  SubpacketRead Ended(SubpacketEvent event);
  SubpacketRead Silent(LineStatus status);

  Line& line_;
  HeaderData txData_{};
  bool crc32_ = false;
  Escaper escaper_;
  std::array<std::uint8_t, 1025> attention_{};

  std::uint16_t receiveTimeout_ = 180;
  HeaderDecoder headers_;
  SubpacketDecoder subpackets_;
  Header lastHeader_;
  std::uint8_t rxForm_ = kZhex;
};

}  // namespace kelmar::zmodem
