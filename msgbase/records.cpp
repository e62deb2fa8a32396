/*
 * Translates between the fixed-size byte records of the message base and structs with named
 * fields. Each decoder picks fields out at fixed offsets, and its encoder puts them back at the
 * same offsets, so an offset changed in one must be changed in the other. Where a struct carries
 * an image, the decoder stores the whole record in it and the encoder starts from a copy, which
 * lets undecoded bytes survive a read and rewrite. Text blocks have no struct: they pass as a view
 * when read and as a filled array when written.
 */
#include "msgbase/records.h"

#include <algorithm>

#include "config/bytes.h"

namespace kelmar {

MsgInfoRecord DecodeMsgInfo(std::span<const std::uint8_t> bytes) {
  RecordReader in(bytes);
  MsgInfoRecord r;
  r.lowNumber = in.S16(0);
  r.highNumber = in.S16(2);
  r.activeCount = in.S16(4);
  // Board 1 is element 0 at offset 6, and board 200 is element 199 at offset 404, which ends the
  // record at 406.
  for (int b = 0; b < kBoardCount; ++b) r.boardCount[b] = in.S16(6 + 2 * static_cast<std::size_t>(b));
  return r;
}

std::array<std::uint8_t, kMsgInfoSize> EncodeMsgInfo(const MsgInfoRecord& r) {
  std::array<std::uint8_t, kMsgInfoSize> bytes{};
  RecordWriter out(bytes);
  out.S16(0, r.lowNumber);
  out.S16(2, r.highNumber);
  out.S16(4, r.activeCount);
  for (int b = 0; b < kBoardCount; ++b) out.S16(6 + 2 * static_cast<std::size_t>(b), r.boardCount[b]);
  return bytes;
}

std::array<std::uint8_t, kMsgIdxSize> EncodeMsgIdx(const MsgIdxRecord& r) {
  std::array<std::uint8_t, kMsgIdxSize> bytes{};
  RecordWriter out(bytes);
  out.S16(0, r.number);
  out.U8(2, r.board);
  return bytes;
}

MsgToIdxRecord DecodeMsgToIdx(std::span<const std::uint8_t> bytes) {
  return MsgToIdxRecord{RecordReader(bytes).PString(0, 35), {Image<kMsgToIdxSize>(bytes)}};
}

std::array<std::uint8_t, kMsgToIdxSize> EncodeMsgToIdx(const MsgToIdxRecord& r) {
  std::array<std::uint8_t, kMsgToIdxSize> bytes = r.raw.bytes;
  // The length byte and 35 characters span all 36 bytes, so the image matters only behind a
  // shorter name.
  RecordWriter(bytes).PString(0, 35, r.toName);
  return bytes;
}

MsgHdrRecord DecodeMsgHdr(std::span<const std::uint8_t> bytes) {
  RecordReader in(bytes);
  MsgHdrRecord h;
  h.raw = {Image<kMsgHdrSize>(bytes)};
  // Unsigned here but signed in the index record: the two bytes that read as -1 there read as
  // 65535 here.
  h.number = in.U16(0);
  h.prevReply = in.U16(2);
  h.nextReply = in.U16(4);
  h.timesRead = in.U16(6);
  h.firstBlock = in.U16(8);
  h.blockCount = in.U16(10);
  h.destNet = in.U16(12);
  h.destNode = in.U16(14);
  h.origNet = in.U16(16);
  h.origNode = in.U16(18);
  h.destZone = in.U8(20);
  h.origZone = in.U8(21);
  h.cost = in.U16(22);
  h.attributes = in.U8(24);
  h.netAttributes = in.U8(25);
  h.board = in.U8(26);
  // A string's offset is that of its length byte, so it takes one byte more than its maximum. 27 +
  // 1 + 5 gives 33, where the date starts, and the subject at 114 ends at 114 + 1 + 72 = 187, the
  // record size.
  h.postTime = in.PString(27, 5);
  h.postDate = in.PString(33, 8);
  h.toName = in.PString(42, 35);
  h.fromName = in.PString(78, 35);
  h.subject = in.PString(114, 72);
  return h;
}

std::array<std::uint8_t, kMsgHdrSize> EncodeMsgHdr(const MsgHdrRecord& h) {
  // Copying the image must come before the field writes, or old values would overwrite the new
  // ones.
  std::array<std::uint8_t, kMsgHdrSize> bytes = h.raw.bytes;
  RecordWriter out(bytes);
  out.U16(0, h.number);
  out.U16(2, h.prevReply);
  out.U16(4, h.nextReply);
  out.U16(6, h.timesRead);
  out.U16(8, h.firstBlock);
  out.U16(10, h.blockCount);
  out.U16(12, h.destNet);
  out.U16(14, h.destNode);
  out.U16(16, h.origNet);
  out.U16(18, h.origNode);
  out.U8(20, h.destZone);
  out.U8(21, h.origZone);
  out.U16(22, h.cost);
  out.U8(24, h.attributes);
  out.U8(25, h.netAttributes);
  out.U8(26, h.board);
  out.PString(27, 5, h.postTime);
  out.PString(33, 8, h.postDate);
  out.PString(42, 35, h.toName);
  out.PString(78, 35, h.fromName);
  out.PString(114, 72, h.subject);
  return bytes;
}

std::string_view DecodeTextBlock(std::span<const std::uint8_t> block) {
  // Without this check, size() - 1 below would wrap around and block[0] would read past the end.
  if (block.empty()) return {};
  // A block cut short by the end of the file holds only what is there.
  std::size_t length = std::min<std::size_t>(block[0], block.size() - 1);
  // The view points into the caller's buffer and is valid only while that buffer lives unchanged.
  // With a length byte of 200 and 101 bytes present, it covers 100 characters.
  return std::string_view(reinterpret_cast<const char*>(block.data() + 1), length);
}

std::array<std::uint8_t, kTextBlockSize> EncodeTextBlock(std::string_view piece) {
  std::array<std::uint8_t, kTextBlockSize> bytes{};
  // An empty piece gives a block with length byte 0, which decodes to an empty view.
  RecordWriter(bytes).PString(0, kTextBlockChars, piece);
  return bytes;
}

MessageAreaRecord DecodeMessageArea(std::span<const std::uint8_t> bytes) {
  RecordReader in(bytes);
  MessageAreaRecord a;
  // The image carries the gaps between the fields read below, such as 48..51 between attributes
  // and readLevel.
  a.raw = {Image<kMessageAreaSize>(bytes)};
  a.name = in.PString(4, 40);
  a.type = in.U8(45);
  a.kind = in.U8(46);
  a.attributes = in.U8(47);
  a.readLevel = in.U16(52);
  // The four flag bytes fill 54..57; writeLevel follows only at 62, after a reserved range.
  for (std::size_t i = 0; i < 4; ++i) a.listFlags[i] = in.U8(54 + i);
  a.writeLevel = in.U16(62);
  for (std::size_t i = 0; i < 4; ++i) a.writeFlags[i] = in.U8(64 + i);
  a.sysopLevel = in.U16(72);
  a.originLine = in.PString(82, 60);
  a.addressNumber = in.U8(143);
  return a;
}

std::array<std::uint8_t, kMessageAreaSize> EncodeMessageArea(const MessageAreaRecord& a) {
  std::array<std::uint8_t, kMessageAreaSize> bytes = a.raw.bytes;
  RecordWriter out(bytes);
  out.PString(4, 40, a.name);
  out.U8(45, a.type);
  out.U8(46, a.kind);
  out.U8(47, a.attributes);
  out.U16(52, a.readLevel);
  for (std::size_t i = 0; i < 4; ++i) out.U8(54 + i, a.listFlags[i]);
  out.U16(62, a.writeLevel);
  for (std::size_t i = 0; i < 4; ++i) out.U8(64 + i, a.writeFlags[i]);
  out.U16(72, a.sysopLevel);
  // The length byte at 82 and 60 characters reach 142, directly before addressNumber at 143.
  out.PString(82, 60, a.originLine);
  out.U8(143, a.addressNumber);
  return bytes;
}

}  // namespace kelmar
