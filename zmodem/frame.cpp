// The Zmodem frame layer: headers (hex, binary with CRC-16, binary with
// CRC-32) and data subpackets to bytes on the line and back, the ZDLE escapes,
// the cancel sequence and the attention string.
#include <array>

#include "zmodem/crc.h"
#include "zmodem/engine.h"

namespace kelmar::zmodem {

namespace {

// What SendEscaped does with each byte value: send it plain, always escape
// it, or escape it when it follows "@" (CR, so that "@" CR never reaches a
// modem or packet switch as a command).
enum : std::uint8_t { kPlain = 0, kAlways = 1, kAfterAt = 2 };

consteval std::array<std::uint8_t, 256> MakeEscapeTable(bool controls) {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int low = b & 0x7F;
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

constexpr bool IsFlowByte(int c) { return c >= 0 && ((c & 0x7F) == kXon || (c & 0x7F) == kXoff); }

// Bytes that the data fast path must not take as plain data.
consteval std::array<bool, 256> MakeSpecialTable() {
  std::array<bool, 256> t{};
  t[kZdle] = true;
  for (int b : {0x11, 0x13, 0x91, 0x93}) t[b] = true;
  return t;
}
constexpr auto kSpecialInData = MakeSpecialTable();

}  // namespace

void Engine::StorePosition(std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  txHeader = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
              static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

void Engine::SendEscaped(std::uint8_t byte) {
  const auto& table = escapeControls ? kEscapeControlsTable : kEscapeTable;
  std::uint8_t kind = table[byte];
  if (kind == kAlways || (kind == kAfterAt && (lastSent & 0x7F) == '@')) {
    QueueByte(kZdle);
    byte ^= 0x40;
  }
  QueueByte(byte);
  lastSent = byte;
}

void Engine::SendHexHeader(int type) {
  PortSend(kZpad);
  PortSend(kZpad);
  PortSend(kZdle);
  PortSend(kZhex);
  std::array<std::uint8_t, 5> bytes{static_cast<std::uint8_t>(type), txHeader[0], txHeader[1],
                                    txHeader[2], txHeader[3]};
  auto hex = [this](std::uint8_t b) {
    PortSend(static_cast<std::uint8_t>(kHexDigits[b >> 4]));
    PortSend(static_cast<std::uint8_t>(kHexDigits[b & 0x0F]));
  };
  for (std::uint8_t b : bytes) hex(b);
  std::uint16_t crc = Crc16(bytes);
  hex(static_cast<std::uint8_t>(crc >> 8));
  hex(static_cast<std::uint8_t>(crc));
  PortSend(0x0D);
  PortSend(0x0A);
  if (type != kZFIN && type != kZACK) PortSend(kXon);
}

void Engine::SendBinaryHeader(int type) {
  PortSend(kZpad);
  PortSend(kZdle);
  std::array<std::uint8_t, 5> bytes{static_cast<std::uint8_t>(type), txHeader[0], txHeader[1],
                                    txHeader[2], txHeader[3]};
  if (useCrc32) {
    PortSend(kZbin32);
    for (std::uint8_t b : bytes) SendEscaped(b);
    std::uint32_t crc = ~Crc32(bytes);
    for (int i = 0; i < 4; ++i) SendEscaped(static_cast<std::uint8_t>(crc >> (8 * i)));
  } else {
    PortSend(kZbin);
    for (std::uint8_t b : bytes) SendEscaped(b);
    std::uint16_t crc = Crc16(bytes);
    SendEscaped(static_cast<std::uint8_t>(crc >> 8));
    SendEscaped(static_cast<std::uint8_t>(crc));
  }
  if (type != kZDATA) Pause(500);
}

void Engine::SendDataSubpacket(std::span<const std::uint8_t> data, int frameEnd) {
  const auto& table = escapeControls ? kEscapeControlsTable : kEscapeTable;
  // The common path: escape straight into the send queue.
  std::uint8_t last = lastSent;
  for (std::uint8_t b : data) {
    if (txLen_ + 2 > tx_.size()) PortFlush();
    std::uint8_t kind = table[b];
    if (kind == kAlways || (kind == kAfterAt && (last & 0x7F) == '@')) {
      tx_[txLen_++] = kZdle;
      b ^= 0x40;
    }
    tx_[txLen_++] = b;
    last = b;
  }
  lastSent = last;
  auto end = static_cast<std::uint8_t>(frameEnd);
  PortSend(kZdle);
  PortSend(end);
  if (useCrc32) {
    std::uint32_t crc = ~Crc32Update(Crc32(data), end);
    for (int i = 0; i < 4; ++i) SendEscaped(static_cast<std::uint8_t>(crc >> (8 * i)));
  } else {
    std::uint16_t crc = Crc16Update(Crc16(data), end);
    SendEscaped(static_cast<std::uint8_t>(crc >> 8));
    SendEscaped(static_cast<std::uint8_t>(crc));
  }
  if (end == kZcrcw) {
    PortSend(kXon);
    Pause(500);
  }
  // Each subpacket goes to the driver whole, so that an answer from the
  // receiver is seen after the subpacket it answers, not blocks later.
  PortFlush();
}

int Engine::ReadHexByte() {
  int value = 0;
  for (int i = 0; i < 2; ++i) {
    int c = PortReadSkipFlow();
    if (c < 0) return c;
    int digit = c - '0';
    if (digit > 9) digit -= 39;  // "a".."f"; upper case lands outside 0..15
    if (digit < 0 || digit > 15) return kError;
    value = value * 16 + digit;
  }
  return value;
}

int Engine::ReadEscaped() {
  // Every sender escapes XON and XOFF (with and without bit 7) inside
  // frames, so a raw one is flow control or the tail of a hex header's line
  // end (sz puts one after ZSINIT): it is dropped.
  int c;
  do c = PortRead();
  while (IsFlowByte(c));
  if (c != kZdle) return c;
  do c = PortRead();
  while (IsFlowByte(c));
  for (int more = 0; c == kCan && more < 3; ++more) c = PortRead();
  if (c == kCan) return kGotCan;  // ZDLE and four CAN: five in a row
  if (c < 0) return c;
  switch (c) {
    case kZcrce:
    case kZcrcg:
    case kZcrcq:
    case kZcrcw:
      return c | kFrameEndFlag;
    case kZrub0:
      return 0x7F;
    case kZrub1:
      return 0xFF;
    default:
      break;
  }
  if ((c & 0x60) == 0x40) return c ^ 0x40;
  return kError;
}

int Engine::ReceiveHeader() {
  int garbage = linkSpeed > 16383 ? 32767 : static_cast<int>(2 * linkSpeed);
  int cans = 5;
  enum class Step { kSearch, kAfterPad, kForm } step = Step::kSearch;
  int form = 0;

  // A CAN outside a header: six in a row cancel. Returns a result to give
  // back, or 0x1000 to go on searching, or 0x2000 to continue as after "*".
  constexpr int kGoOn = 0x1000, kAsPad = 0x2000;
  auto onCan = [&]() -> int {
    if (--cans < 0) return kZCAN;
    int next = PortReadTimed(2);
    if (next == kTimeout) return kGoOn;
    if (next == kZcrcw) return kError;
    if (next == kCarrierLost) return kCarrierLost;
    if (next == kCan) {
      if (--cans < 0) return kZCAN;
      return kGoOn;
    }
    return kAsPad;
  };
  auto onGarbage = [&]() -> bool {
    if (--garbage < 0) {
      statusText = "Bad Header";
      return false;
    }
    cans = 5;
    return true;
  };

  for (;;) {
    if (step == Step::kSearch) {
      if (EscapePressed()) {
        SendCancel();
        statusText = "Cancelled";
        return kZCAN;
      }
      int c = PortReadSkipFlow();
      if (c == kZpad) {
        step = Step::kAfterPad;
        continue;
      }
      if (c == kTimeout || c == kCarrierLost) return c;
      if (c == kCan) {
        int r = onCan();
        if (r == kAsPad) step = Step::kAfterPad;
        else if (r != kGoOn) return r;
        continue;
      }
      if (!onGarbage()) return kError;
      continue;
    }
    if (step == Step::kAfterPad) {
      cans = 5;
      int c;
      do c = PortReadSkipFlow();
      while (c == kZpad);
      if (c == kZdle) {
        step = Step::kForm;
        continue;
      }
      if (c == kTimeout || c == kCarrierLost) return c;
      if (!onGarbage()) return kError;
      step = Step::kSearch;
      continue;
    }
    // Step::kForm
    form = PortReadSkipFlow();
    if (form == kZbin32 || form == kZbin || form == kZhex) break;
    if (form == kTimeout || form == kCarrierLost) return form;
    if (form == kCan) {
      int r = onCan();
      if (r == kAsPad) step = Step::kAfterPad;
      else if (r == kGoOn) step = Step::kSearch;
      else return r;
      continue;
    }
    if (!onGarbage()) return kError;
    step = Step::kSearch;
  }
  frameKind = static_cast<char>(form);

  std::array<std::uint8_t, 9> raw{};
  int type = 0;
  if (form == kZhex) {
    for (int i = 0; i < 7; ++i) {
      int c = ReadHexByte();
      if (c < 0) return c;
      raw[i] = static_cast<std::uint8_t>(c);
    }
    if (Crc16(std::span<const std::uint8_t>(raw.data(), 7)) != 0) return kError;
    // The line end after a hex header: CR, then its line feed.
    if (PortReadTimed(2) == 0x0D) PortReadTimed(2);
  } else {
    const int count = form == kZbin32 ? 9 : 7;
    for (int i = 0; i < count; ++i) {
      int c = ReadEscaped();
      if (c < 0) return c;
      if (c > 255) return c == kGotCan ? kZCAN : kError;
      raw[i] = static_cast<std::uint8_t>(c);
    }
    if (form == kZbin32) {
      if (Crc32(std::span<const std::uint8_t>(raw.data(), 9)) != kCrc32Residue) return kError;
    } else if (Crc16(std::span<const std::uint8_t>(raw.data(), 7)) != 0) {
      return kError;
    }
  }
  type = raw[0];
  rxHeader = {raw[1], raw[2], raw[3], raw[4]};
  headerPosition = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(raw[1]) | static_cast<std::uint32_t>(raw[2]) << 8 |
      static_cast<std::uint32_t>(raw[3]) << 16 | static_cast<std::uint32_t>(raw[4]) << 24);
  return type;
}

int Engine::ReceiveDataSubpacket(std::span<std::uint8_t> buffer) {
  const bool crc32 = frameKind == kZbin32;
  crcText = crc32 ? "CRC-32" : "CRC-16";
  receivedCount = 0;
  const std::size_t max = buffer.size();
  std::size_t count = 0;
  for (;;) {
    // Runs of plain bytes are copied straight from the buffer (with the
    // positions in locals: stores through a byte pointer could otherwise
    // alias them and force a reload per byte); escapes go through
    // ReadEscaped.
    {
      const std::uint8_t* in = rx_.data();
      std::size_t head = rxHead_;
      const std::size_t end = std::min(rxTail_, head + (max - count));
      std::uint8_t* out = buffer.data() + count;
      const std::size_t from = head;
      while (head < end && !kSpecialInData[in[head]]) *out++ = in[head++];
      count += head - from;
      rxHead_ = head;
    }
    int c = ReadEscaped();
    if (c >= 0 && c <= 255) {
      if (count >= max) {
        receivedCount = static_cast<std::uint16_t>(count);
        statusText = "Long packet";
        return kError;
      }
      buffer[count++] = static_cast<std::uint8_t>(c);
      continue;
    }
    receivedCount = static_cast<std::uint16_t>(count);
    if (EscapePressed()) {
      SendCancel();
      statusText = "Cancelled";
      return kZCAN;
    }
    if (c >= kGotCrcE && c <= kGotCrcW) {
      const auto end = static_cast<std::uint8_t>(c & 0xFF);
      std::array<std::uint8_t, 5> tail{};
      tail[0] = end;
      const int crcBytes = crc32 ? 4 : 2;
      int bad = 0;
      for (int i = 0; i < crcBytes; ++i) {
        int b = ReadEscaped();
        if (b < 0 || b > 255) {
          bad = b;
          break;
        }
        tail[1 + i] = static_cast<std::uint8_t>(b);
      }
      if (bad != 0) {
        // A CRC byte that is not a data byte is judged like any other.
        c = (bad > 255 && bad != kGotCan) ? kError : bad;
      } else {
        std::span<const std::uint8_t> data(buffer.data(), count);
        std::span<const std::uint8_t> rest(tail.data(), 1 + crcBytes);
        bool good = crc32 ? Crc32(rest, Crc32(data)) == kCrc32Residue
                          : Crc16(rest, Crc16(data)) == 0;
        return good ? c : kError;
      }
    }
    switch (c) {
      case kGotCan:
        statusText = "Got cancelled";
        return kZCAN;
      case kTimeout:
        statusText = "Timeout";
        return kTimeout;
      case kCarrierLost:
        statusText = "Lost carrier";
        return kCarrierLost;
      default:
        statusText = "Debris";
        PortPurgeOutput();
        PortPurgeInput();
        return kError;
    }
  }
}

void Engine::SendCancel() {
  PortPurgeOutput();
  PortPurgeInput();
  for (int i = 0; i < 8; ++i) {
    PortSend(kCan);
    Pause(100);
  }
  for (int i = 0; i < 10; ++i) PortSend(0x08);
  PortFlush();
}

void Engine::SendAttention() {
  for (std::size_t i = 0; i < 1024 && attentionString[i] != 0; ++i) {
    std::uint8_t b = attentionString[i];
    if (b == 0xDD)
      PortBreak(100);
    else if (b == 0xDE)
      Pause(2000);
    else
      PortSend(b);
  }
  PortFlush();
}

}  // namespace kelmar::zmodem
