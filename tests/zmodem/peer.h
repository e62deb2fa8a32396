// Test side of the line: builds Zmodem frames the way another program would
// send them, and decodes what the engine sends into headers, data
// subpackets and loose bytes, checking every CRC. Written separately from the
// engine's frame layer so that a fault there shows up here.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zmodem/crc.h"
#include "zmodem/protocol.h"

namespace kelmar::test {

using namespace ::kelmar::zmodem;

// Scripts name the frame types as the protocol does.
using enum FrameType;

// Positions travel low byte first: Pos(1024) gives {0, 4, 0, 0}. Event::pos() is the inverse.
inline std::array<std::uint8_t, 4> Pos(std::uint32_t p) {
  return {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
          static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 24)};
}
// Flag bytes run the other way from positions: ZF0 is the last header byte, so a test reads it as
// header[3].
inline std::array<std::uint8_t, 4> Flags(std::uint8_t zf0, std::uint8_t zf1 = 0) {
  return {0, 0, zf1, zf0};
}

inline std::string HexHeader(FrameType type, std::array<std::uint8_t, 4> h, bool upper = false) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::array<std::uint8_t, 5> b{static_cast<std::uint8_t>(type), h[0], h[1], h[2], h[3]};
  // The literal is split because B is a hex digit and would otherwise be read as part of the \x18
  // escape.
  std::string s = "**\x18" "B";
  auto hex = [&](std::uint8_t v) {
    s += digits[v >> 4];
    s += digits[v & 15];
  };
  for (auto v : b) hex(v);
  // The CRC goes out high byte first, so that CRC-16 over all seven bytes comes to 0, which is
  // what Decoder checks.
  std::uint16_t crc = Crc16(b);
  hex(static_cast<std::uint8_t>(crc >> 8));
  hex(static_cast<std::uint8_t>(crc));
  s += "\r\x8a";
  if (type != kZFIN && type != kZACK) s += '\x11';
  return s;
}

// Escapes as lrzsz's sz does: ZDLE, XON, XOFF, DLE and their 0x80 forms.
inline void EscapeInto(std::string& s, std::uint8_t b) {
  // The mask drops bit 7, so 0x11 goes out as 0x18 0x51 and 0x91 as 0x18 0xD1. Flipping bit 6
  // again restores either.
  switch (b & 0x7F) {
    case 0x10:
    case 0x11:
    case 0x13:
    case 0x18:
      s += '\x18';
      s += static_cast<char>(b ^ 0x40);
      return;
    default:
      s += static_cast<char>(b);
  }
}

inline std::string BinHeader(FrameType type, std::array<std::uint8_t, 4> h, bool crc32 = true) {
  std::array<std::uint8_t, 5> b{static_cast<std::uint8_t>(type), h[0], h[1], h[2], h[3]};
  std::string s = "*\x18";
  s += crc32 ? 'C' : 'A';
  for (auto v : b) EscapeInto(s, v);
  if (crc32) {
    // The CRC is taken before escaping, then sent inverted and low byte first. A run over the
    // bytes and their CRC together then ends at kCrc32Residue.
    std::uint32_t crc = ~Crc32(b);
    for (int i = 0; i < 4; ++i) EscapeInto(s, static_cast<std::uint8_t>(crc >> (8 * i)));
  } else {
    std::uint16_t crc = Crc16(b);
    EscapeInto(s, static_cast<std::uint8_t>(crc >> 8));
    EscapeInto(s, static_cast<std::uint8_t>(crc));
  }
  return s;
}

inline std::string Subpacket(std::string_view data, char end, bool crc32 = true) {
  std::string s;
  std::vector<std::uint8_t> bytes(data.begin(), data.end());
  for (auto v : bytes) EscapeInto(s, v);
  s += '\x18';
  s += end;
  if (crc32) {
    // The CRC covers the unescaped data and the end byte, but not the ZDLE between them.
    std::uint32_t crc = ~Crc32Update(Crc32(bytes), static_cast<std::uint8_t>(end));
    for (int i = 0; i < 4; ++i) EscapeInto(s, static_cast<std::uint8_t>(crc >> (8 * i)));
  } else {
    std::uint16_t crc = Crc16Update(Crc16(bytes), static_cast<std::uint8_t>(end));
    EscapeInto(s, static_cast<std::uint8_t>(crc >> 8));
    EscapeInto(s, static_cast<std::uint8_t>(crc));
  }
  return s;
}

// What the engine sent, as the peer sees it.
struct Event {
  enum Kind { kHex, kBin16, kBin32, kData, kRaw } kind = kRaw;
  FrameType type = static_cast<FrameType>(0xFF);
  std::array<std::uint8_t, 4> header{};
  std::uint32_t pos() const {
    // The top byte is cast first: as an int, a value of 0x80 or more shifted by 24 would not fit.
    return header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
  }
  std::string data;  // subpacket data, or loose bytes
  char end = 0;      // subpacket frame end
  bool crcOk = true;
  std::size_t escapes = 0;  // ZDLE escapes inside the data
};

inline Event HexEvent(FrameType type) {
  Event e;
  e.kind = Event::kHex;
  e.type = type;
  return e;
}

// Keeps its state between Feed calls, so a frame may be cut at any byte, and a call returns just
// the events completed in it. Loose bytes wait in raw_ until a header begins or a known ending is
// seen.
class Decoder {
 public:
  std::vector<Event> Feed(std::string_view bytes) {
    std::vector<Event> out;
    for (char ch : bytes) Step(static_cast<std::uint8_t>(ch), out);
    return out;
  }
  // Looks for the next header, dropping the frame being read (what a
  // receiver does after it asked for a resend).
  void Hunt() {
    // raw_ is kept, and crcLeft_ needs no reset because entering kData sets it to -1.
    st_ = St::kIdle;
    esc_ = false;
    acc_.clear();
  }
  // Loose bytes that have not been reported yet.
  std::string Pending() const { return raw_; }

 private:
  enum class St { kIdle, kPad, kPadZdle, kHex, kBin, kData } st_ = St::kIdle;

  void FlushRaw(std::vector<Event>& out) {
    if (raw_.empty()) return;
    Event e;
    e.kind = Event::kRaw;
    e.data = raw_;
    raw_.clear();
    out.push_back(e);
  }

  void Step(std::uint8_t b, std::vector<Event>& out) {
    // Five CAN in a row cancel whatever frame was being read.
    cans_ = b == 0x18 ? cans_ + 1 : 0;
    // Escaped data never has two ZDLE in a row, since 0x18 is sent as 0x18 0x58. In kIdle the CANs
    // simply collect in raw_; here the five that the frame swallowed are put back there, ahead of
    // the rest of the cancel sequence.
    if (cans_ == 5 && st_ != St::kIdle) {
      st_ = St::kIdle;
      esc_ = false;
      raw_ += std::string(5, '\x18');
      return;
    }
    switch (st_) {
      case St::kIdle:
        // The line end and XON after a hex header are not loose bytes. The first other byte ends
        // the skipping.
        if (skipLineEnd_ && (b == '\r' || b == '\n' || b == 0x8a || b == 0x11)) return;
        skipLineEnd_ = false;
        if (b == '*') {
          st_ = St::kPad;
          return;
        }
        raw_ += static_cast<char>(b);
        if (raw_.size() >= 2 && raw_ == "OO") FlushRaw(out);
        // Eight CAN and ten backspaces make 18 bytes, so a cancel sequence with nothing loose
        // before it is reported as one event at its last backspace, without waiting for a header.
        if (b == 0x08 && raw_.size() >= 18) FlushRaw(out);
        return;
      case St::kPad:
        if (b == '*') return;
        if (b == 0x18) {
          st_ = St::kPadZdle;
          return;
        }
        raw_ += '*';
        raw_ += static_cast<char>(b);
        st_ = St::kIdle;
        return;
      case St::kPadZdle:
        // Loose bytes came before this header, so they are reported first to keep the order of the
        // line.
        FlushRaw(out);
        cur_ = Event{};
        acc_.clear();
        esc_ = false;
        if (b == 'B') {
          cur_.kind = Event::kHex;
          st_ = St::kHex;
        } else if (b == 'A' || b == 'C') {
          cur_.kind = b == 'A' ? Event::kBin16 : Event::kBin32;
          st_ = St::kBin;
        } else {
          st_ = St::kIdle;
        }
        return;
      case St::kHex: {
        if (b == 0x11 || b == 0x13) return;
        acc_ += static_cast<char>(b);
        if (acc_.size() == 14) {
          std::array<std::uint8_t, 7> v{};
          bool ok = true;
          for (int i = 0; i < 7; ++i) {
            int hi = Digit(acc_[2 * i]), lo = Digit(acc_[2 * i + 1]);
            if (hi < 0 || lo < 0) ok = false;
            v[i] = static_cast<std::uint8_t>(hi * 16 + lo);
          }
          cur_.type = static_cast<FrameType>(v[0]);
          cur_.header = {v[1], v[2], v[3], v[4]};
          // A header with a bad digit is still reported, with crcOk false, so a test can see that
          // it was sent.
          cur_.crcOk = ok && Crc16(v) == 0;
          out.push_back(cur_);
          st_ = St::kIdle;
          skipLineEnd_ = true;
        }
        return;
      }
      case St::kBin: {
        int v = Unescape(b);
        if (v < 0) return;
        acc_ += static_cast<char>(v);
        // Type, four header bytes and a CRC of four or two bytes, counted after unescaping.
        const std::size_t need = cur_.kind == Event::kBin32 ? 9 : 7;
        if (acc_.size() == need) {
          std::vector<std::uint8_t> bytes(acc_.begin(), acc_.end());
          cur_.type = static_cast<FrameType>(bytes[0]);
          cur_.header = {bytes[1], bytes[2], bytes[3], bytes[4]};
          cur_.crcOk = cur_.kind == Event::kBin32 ? Crc32(bytes) == kCrc32Residue : Crc16(bytes) == 0;
          out.push_back(cur_);
          // Subpackets do not name their CRC type but take that of the binary header. It is kept
          // here because cur_ is replaced below.
          crc32_ = cur_.kind == Event::kBin32;
          if (cur_.type == kZDATA || cur_.type == kZFILE || cur_.type == kZSINIT ||
              cur_.type == kZCOMMAND) {
            st_ = St::kData;
            cur_ = Event{};
            cur_.kind = Event::kData;
            acc_.clear();
            crcLeft_ = -1;
          } else {
            st_ = St::kIdle;
          }
        }
        return;
      }
      case St::kData: {
        // Below 0 means data is still coming; after the end byte crcLeft_ counts down the CRC
        // bytes.
        if (crcLeft_ < 0) {
          if (esc_) {
            esc_ = false;
            // After ZDLE, h to k end the subpacket instead of standing for a byte. Escaped
            // controls do not clash with them: 0x10 becomes 0x50 and 0x18 becomes 0x58.
            if (b >= 'h' && b <= 'k') {
              cur_.end = static_cast<char>(b);
              crcBytes_.assign(acc_.begin(), acc_.end());
              crcBytes_.push_back(b);
              crcLeft_ = crc32_ ? 4 : 2;
              return;
            }
            std::uint8_t v = b == 'l' ? 0x7F : b == 'm' ? 0xFF : static_cast<std::uint8_t>(b ^ 0x40);
            acc_ += static_cast<char>(v);
            ++cur_.escapes;
            return;
          }
          if (b == 0x18) {
            esc_ = true;
            return;
          }
          acc_ += static_cast<char>(b);
          return;
        }
        int v = Unescape(b);
        if (v < 0) return;
        crcBytes_.push_back(static_cast<std::uint8_t>(v));
        if (--crcLeft_ == 0) {
          cur_.data = acc_;
          cur_.crcOk = crc32_ ? Crc32(crcBytes_) == kCrc32Residue : Crc16(crcBytes_) == 0;
          out.push_back(cur_);
          char end = cur_.end;
          cur_ = Event{};
          cur_.kind = Event::kData;
          acc_.clear();
          crcLeft_ = -1;
          // After h or k a header follows. After i or j the next subpacket comes directly, so the
          // state stays kData.
          if (end == 'h' || end == 'k') st_ = St::kIdle;
        }
        return;
      }
    }
  }

  // Returns -1 when b is a ZDLE and the value comes with the next byte. The result is an int so
  // that 0xFF stays distinct from that.
  int Unescape(std::uint8_t b) {
    if (esc_) {
      esc_ = false;
      return b == 'l' ? 0x7F : b == 'm' ? 0xFF : (b ^ 0x40);
    }
    if (b == 0x18) {
      esc_ = true;
      return -1;
    }
    return b;
  }
  // Takes lowercase letters only, as the protocol asks, so a header with uppercase ones comes out
  // with crcOk false.
  static int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  Event cur_;
  // Hex digits in kHex, unescaped bytes in kBin and kData.
  std::string acc_;
  std::string raw_;
  // Data, end byte and received CRC of one subpacket, checked in a single run.
  std::vector<std::uint8_t> crcBytes_;
  int crcLeft_ = -1;
  bool esc_ = false;
  bool crc32_ = true;
  bool skipLineEnd_ = false;
  int cans_ = 0;
};

}  // namespace kelmar::test
