// The sample BBS's Hudson files as the writer's tests read them back: a
// snapshot of the five files, and the check that messages were appended
// exactly (old bytes untouched, every new record as the door must write it,
// lengths and counters in step).
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "messages/writer.h"
#include "msgbase/records.h"
#include "tests/harness/bytes.h"
#include "tests/harness/harness.h"
#include "tools/mkbbs/sample_bbs.h"

namespace kelmar::test {

struct HudsonFiles {
  std::string info, idx, hdr, toIdx, txt;
  bool operator==(const HudsonFiles&) const = default;
};

inline std::string BasePath(const char* name) { return std::string(mkbbs::kMsgBaseDir) + "/" + name; }

inline HudsonFiles ReadHudson(const Harness& h) {
  auto get = [&](const char* name) { return h.ReadFile(BasePath(name)).value_or(""); };
  return {get("MSGINFO.BBS"), get("MSGIDX.BBS"), get("MSGHDR.BBS"), get("MSGTOIDX.BBS"), get("MSGTXT.BBS")};
}

// The header at position `pos` of MSGHDR.BBS.
inline MsgHdrRecord HeaderAt(const HudsonFiles& f, std::size_t pos) {
  return DecodeMsgHdr(AsBytes(f.hdr).subspan(pos * kMsgHdrSize, kMsgHdrSize));
}

// A message's text from its blocks in MSGTXT.BBS, as far as the file holds
// them.
inline std::string MessageText(const HudsonFiles& f, const MsgHdrRecord& hdr) {
  std::string text;
  for (std::size_t b = 0; b < hdr.blockCount; ++b) {
    const std::size_t at = (hdr.firstBlock + b) * kTextBlockSize;
    if (at + kTextBlockSize > f.txt.size()) break;
    text += std::string(DecodeTextBlock(AsBytes(f.txt).subspan(at, kTextBlockSize)));
  }
  return text;
}

// A new message as the caller made it. The text is beforeBody, the MSGID
// serial (eight lowercase hexadecimal digits), CR,
// afterSerial, body.
struct ExpectedMessage {
  MsgHdrRecord header;  // board, names, subject, attributes, addresses, reply links
  std::string beforeBody, afterSerial, body;
};

// The text of the last message in the base.
inline std::string LastMessageText(const Harness& h) {
  const HudsonFiles f = ReadHudson(h);
  if (f.hdr.size() < kMsgHdrSize) return {};
  return MessageText(f, HeaderAt(f, f.hdr.size() / kMsgHdrSize - 1));
}

// Whether `serial` is a MSGID serial: eight lowercase hexadecimal digits.
inline bool IsSerial(const std::string& serial) {
  return serial.size() == 8 &&
         serial.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The base is `before` with `messages` appended, in order, by the writer.
inline void ExpectAppended(const Harness& h, const HudsonFiles& before, const std::vector<ExpectedMessage>& messages,
                           std::optional<std::pair<std::size_t, MsgHdrRecord>> rewritten = std::nullopt) {
  const HudsonFiles after = ReadHudson(h);
  const std::size_t n = messages.size();
  const std::size_t oldCount = before.idx.size() / kMsgIdxSize;
  ASSERT_EQ(after.idx.size(), before.idx.size() + n * kMsgIdxSize);
  ASSERT_EQ(after.hdr.size(), before.hdr.size() + n * kMsgHdrSize);
  ASSERT_EQ(after.toIdx.size(), before.toIdx.size() + n * kMsgToIdxSize);
  EXPECT_EQ(after.idx.substr(0, before.idx.size()), before.idx);
  EXPECT_EQ(after.toIdx.substr(0, before.toIdx.size()), before.toIdx);
  EXPECT_EQ(after.txt.substr(0, before.txt.size()), before.txt);
  std::string oldHeaders = before.hdr;
  if (rewritten) {
    const auto bytes = EncodeMsgHdr(rewritten->second);
    oldHeaders.replace(rewritten->first * kMsgHdrSize, kMsgHdrSize, std::string(bytes.begin(), bytes.end()));
  }
  EXPECT_EQ(after.hdr.substr(0, before.hdr.size()), oldHeaders);

  MsgInfoRecord info = DecodeMsgInfo(AsBytes(before.info));
  std::size_t block = before.txt.size() / kTextBlockSize;
  std::string expectedTxt = before.txt;
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const ExpectedMessage& m = messages[i];
    const std::size_t pos = oldCount + i;
    const MsgHdrRecord got = HeaderAt(after, pos);
    const std::uint16_t number = static_cast<std::uint16_t>(info.highNumber + 1);

    // The text: the serial is read from the file and checked for its form.
    const std::string text = MessageText(after, got);
    ASSERT_EQ(text.substr(0, m.beforeBody.size()), m.beforeBody);
    const std::string serial = text.substr(m.beforeBody.size(), 8);
    EXPECT_TRUE(IsSerial(serial)) << serial;
    const std::string expectedText = m.beforeBody + serial + "\r" + m.afterSerial + m.body;
    EXPECT_EQ(text, expectedText);

    MsgHdrRecord want = m.header;
    want.number = number;
    want.postDate = got.postDate;
    want.postTime = got.postTime;
    want.firstBlock = static_cast<std::uint16_t>(block);
    want.blockCount = static_cast<std::uint16_t>((expectedText.size() + 254) / 255);
    const auto wantBytes = EncodeMsgHdr(want);
    EXPECT_EQ(after.hdr.substr(pos * kMsgHdrSize, kMsgHdrSize), std::string(wantBytes.begin(), wantBytes.end()));
    EXPECT_EQ(got.postDate.size(), 8u);
    EXPECT_EQ(got.postTime.size(), 5u);

    const auto idx = EncodeMsgIdx({static_cast<std::int16_t>(number), m.header.board});
    EXPECT_EQ(after.idx.substr(pos * kMsgIdxSize, kMsgIdxSize), std::string(idx.begin(), idx.end()));
    MsgToIdxRecord to;
    to.toName = m.header.toName;
    const auto toBytes = EncodeMsgToIdx(to);
    EXPECT_EQ(after.toIdx.substr(pos * kMsgToIdxSize, kMsgToIdxSize), std::string(toBytes.begin(), toBytes.end()));
    for (std::size_t at = 0; at < expectedText.size(); at += 255) {
      const auto blockBytes = EncodeTextBlock(std::string_view(expectedText).substr(at, 255));
      expectedTxt += std::string(blockBytes.begin(), blockBytes.end());
    }
    block += want.blockCount;
    info.highNumber = static_cast<std::int16_t>(number);
    ++info.activeCount;
    ++info.boardCount[m.header.board - 1];
  }
  EXPECT_EQ(after.txt.size(), block * kTextBlockSize);
  EXPECT_EQ(after.txt, expectedTxt);
  const auto infoBytes = EncodeMsgInfo(info);
  EXPECT_EQ(after.info.substr(0, kMsgInfoSize), std::string(infoBytes.begin(), infoBytes.end()));
}

// The number at record 128 of a flag file (NETMAIL.BBS, ECHOMAIL.BBS); -1
// when it is not there.
inline int FlagFileNumber(const Harness& h, const char* name) {
  const std::string bytes = h.ReadFile(BasePath(name)).value_or("");
  if (bytes.size() < 258) return -1;
  return static_cast<std::uint8_t>(bytes[256]) | static_cast<std::uint8_t>(bytes[257]) << 8;
}

}  // namespace kelmar::test
