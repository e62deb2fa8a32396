// The records of the Hudson message base (MSGINFO.BBS, MSGIDX.BBS,
// MSGTOIDX.BBS, MSGHDR.BBS, MSGTXT.BBS) and of the host's board definition
// file MESSAGES.RA. Each record has one codec here: Decode reads the fields at
// their byte offsets (a short buffer reads as if padded with zeros), Encode
// writes a whole record. Every program that touches these files (the door,
// the sample-BBS generator, the tests' fixtures are the exception: they write
// their bytes by hand) uses these codecs.
//
// A record with bytes its codec does not decode (the host's reserved bytes,
// the bytes behind a string's characters) keeps the image it was decoded
// from, and Encode writes the fields over a copy of that image: the door
// rewrites headers and reads boards that other programs wrote, and whatever
// those programs keep in such bytes comes back exactly as it was read. A
// record built in memory has an all-zero image, so it encodes as zeros
// wherever no field was set. MSGINFO.BBS and MSGIDX.BBS records are fields
// from their first byte to their last and need no image.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/bytes.h"

namespace kelmar {

// The image of an N-byte record: the bytes it was decoded from, padded with
// zeros to N, or all zeros for a record built in memory. It takes no part in
// comparing records: two records are equal when their fields are, whatever
// file bytes stand behind them.
template <std::size_t N>
struct RecordImage {
  std::array<std::uint8_t, N> bytes{};
  bool operator==(const RecordImage&) const { return true; }
};

inline constexpr std::size_t kMsgInfoSize = 406;
inline constexpr std::size_t kMsgIdxSize = 3;
inline constexpr std::size_t kMsgToIdxSize = 36;
inline constexpr std::size_t kMsgHdrSize = 187;
inline constexpr std::size_t kTextBlockSize = 256;
inline constexpr std::size_t kTextBlockChars = 255;  // characters one block holds
inline constexpr std::size_t kMessageAreaSize = 224;
inline constexpr int kBoardCount = 200;  // boards are numbered 1..200

// Message attribute bits (MsgHdrRecord::attributes).
namespace msg_attr {
inline constexpr std::uint8_t kNetMail = 0x04;
inline constexpr std::uint8_t kPrivate = 0x08;
inline constexpr std::uint8_t kReceived = 0x10;
inline constexpr std::uint8_t kEchoMail = 0x20;  // set on every EchoMail message the door saves
inline constexpr std::uint8_t kLocalEntry = 0x40;  // set on every message the door saves
}  // namespace msg_attr

// Network attribute bits (MsgHdrRecord::netAttributes).
namespace net_attr {
inline constexpr std::uint8_t kKill = 0x01;
inline constexpr std::uint8_t kSent = 0x02;
inline constexpr std::uint8_t kFile = 0x04;
inline constexpr std::uint8_t kCrash = 0x08;  // set on every NetMail message the door saves
inline constexpr std::uint8_t kReqReceipt = 0x10;
inline constexpr std::uint8_t kAudReceipt = 0x20;
inline constexpr std::uint8_t kRtnReceipt = 0x40;
}  // namespace net_attr

// MSGINFO.BBS, one 406-byte record: the counters of the whole base.
struct MsgInfoRecord {
  std::int16_t lowNumber = 0;    // offset 0: lowest message number
  std::int16_t highNumber = 0;   // offset 2: highest message number
  std::int16_t activeCount = 0;  // offset 4: messages in the base
  // offset 6: messages per board; board b is boardCount[b - 1].
  std::array<std::int16_t, kBoardCount> boardCount{};

  // The count of board b (1..200); 0 for any other number.
  std::int16_t CountOf(int board) const {
    return board >= 1 && board <= kBoardCount ? boardCount[board - 1] : 0;
  }

  bool operator==(const MsgInfoRecord&) const = default;
};
MsgInfoRecord DecodeMsgInfo(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kMsgInfoSize> EncodeMsgInfo(const MsgInfoRecord& record);

// MSGIDX.BBS, 3 bytes per message.
struct MsgIdxRecord {
  std::int16_t number = 0;  // offset 0: -1 marks a deleted message; only > 0 is live
  std::uint8_t board = 0;   // offset 2: 1..200

  bool operator==(const MsgIdxRecord&) const = default;
};
// Inline: a save and a board scan decode the whole index.
inline MsgIdxRecord DecodeMsgIdx(std::span<const std::uint8_t> bytes) {
  RecordReader in(bytes);
  return MsgIdxRecord{in.S16(0), in.U8(2)};
}
std::array<std::uint8_t, kMsgIdxSize> EncodeMsgIdx(const MsgIdxRecord& record);

// MSGTOIDX.BBS, 36 bytes per message: the recipient's name.
struct MsgToIdxRecord {
  std::string toName;  // offset 0: at most 35 characters
  RecordImage<kMsgToIdxSize> raw{};

  bool operator==(const MsgToIdxRecord&) const = default;
};
MsgToIdxRecord DecodeMsgToIdx(std::span<const std::uint8_t> bytes);
// The name with its length byte over the image: a new entry (the door's,
// for every message it saves) is zero-filled behind the name.
std::array<std::uint8_t, kMsgToIdxSize> EncodeMsgToIdx(const MsgToIdxRecord& record);

// MSGHDR.BBS, 187 bytes per message.
struct MsgHdrRecord {
  std::uint16_t number = 0;        // 0
  std::uint16_t prevReply = 0;     // 2: the message this one answers; 0 none
  std::uint16_t nextReply = 0;     // 4: the first answer to this one; 0 none
  std::uint16_t timesRead = 0;     // 6
  std::uint16_t firstBlock = 0;    // 8: first MSGTXT.BBS block
  std::uint16_t blockCount = 0;    // 10: number of MSGTXT.BBS blocks
  std::uint16_t destNet = 0;       // 12
  std::uint16_t destNode = 0;      // 14
  std::uint16_t origNet = 0;       // 16
  std::uint16_t origNode = 0;      // 18
  std::uint8_t destZone = 0;       // 20
  std::uint8_t origZone = 0;       // 21
  std::uint16_t cost = 0;          // 22
  std::uint8_t attributes = 0;     // 24: msg_attr bits
  std::uint8_t netAttributes = 0;  // 25: net_attr bits
  std::uint8_t board = 0;          // 26
  std::string postTime;            // 27: at most 5 characters, "HH:MM"
  std::string postDate;            // 33: at most 8 characters, "MM-DD-YY"
  std::string toName;              // 42: at most 35 characters
  std::string fromName;            // 78: at most 35 characters
  std::string subject;             // 114: at most 72 characters
  RecordImage<kMsgHdrSize> raw{};

  bool operator==(const MsgHdrRecord&) const = default;
};
MsgHdrRecord DecodeMsgHdr(std::span<const std::uint8_t> bytes);
// The fields over the image: the bytes behind each string's characters
// are the image's (zero in a new header), also when the string got shorter.
std::array<std::uint8_t, kMsgHdrSize> EncodeMsgHdr(const MsgHdrRecord& header);

// MSGTXT.BBS, 256 bytes per block: a length byte and up to 255 characters.
// The characters of a block as stored (its own length byte decides).
std::string_view DecodeTextBlock(std::span<const std::uint8_t> block);
// One block holding the first 255 characters of `piece`; the bytes behind
// them are zero.
std::array<std::uint8_t, kTextBlockSize> EncodeTextBlock(std::string_view piece);

// MESSAGES.RA, 224 bytes per board (record k, from 1, is board k): the
// fields the door uses. Every other byte (the host's reserved ranges 0..3,
// 48..51, 58..61, 68..71, 74..81 and 144..223, and the bytes behind the two
// strings) is the image's.
struct MessageAreaRecord {
  std::string name;                  // 4: at most 40 characters
  std::uint8_t type = 0;             // 45: 0 Local, 1 NetMail, 2 EchoMail
  std::uint8_t kind = 0;             // 46: 0 Both, 1 Private, 2 Public, 3 ReadOnly
  std::uint8_t attributes = 0;       // 47: bit 5 (0x20) signs with the caller's alias
  std::uint16_t readLevel = 0;       // 52
  std::array<std::uint8_t, 4> listFlags{};   // 54
  std::uint16_t writeLevel = 0;      // 62
  std::array<std::uint8_t, 4> writeFlags{};  // 64
  std::uint16_t sysopLevel = 0;      // 72
  std::string originLine;            // 82: at most 60 characters; empty: the system's
  std::uint8_t addressNumber = 0;    // 143: 0..9
  RecordImage<kMessageAreaSize> raw{};

  bool operator==(const MessageAreaRecord&) const = default;
};
MessageAreaRecord DecodeMessageArea(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kMessageAreaSize> EncodeMessageArea(const MessageAreaRecord& area);

}  // namespace kelmar
