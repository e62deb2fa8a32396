// Constants of the Zmodem protocol (Chuck Forsberg's "The ZMODEM Inter
// Application File Transfer Protocol", 1988): frame types, the ZDLE escape
// and its codes, the header forms, the subpacket frame ends and the ZRINIT
// capability flags.
#pragma once
#include <cstdint>

namespace kelmar::zmodem {

// Frame types, numbered as the Zmodem protocol numbers them. A received
// header may carry any byte as its type; the unknown ones fall outside this
// list and are answered as the protocol says for an unexpected frame.
enum class FrameType : std::uint8_t {
  kZRQINIT = 0,      // sender: request receive init
  kZRINIT = 1,       // receiver: ready, with its capabilities
  kZSINIT = 2,       // sender: its attention string follows
  kZACK = 3,
  kZFILE = 4,        // file information follows
  kZSKIP = 5,        // receiver: skip this file
  kZNAK = 6,         // the last header was garbled
  kZABORT = 7,
  kZFIN = 8,         // end of the session
  kZRPOS = 9,        // receiver: resume at this position
  kZDATA = 10,       // data subpackets follow
  kZEOF = 11,
  kZFERR = 12,       // file I/O error
  kZCRC = 13,        // request or answer of the file's CRC
  kZCHALLENGE = 14,
  kZCOMPL = 15,      // request complete
  kZCAN = 16,        // the other end cancelled
  kZFREECNT = 17,    // request the free bytes on the file system
  kZCOMMAND = 18,
};

// How a data subpacket ends (ZDLE, then one of these bytes), and what the
// sender expects after it.
enum class FrameEnd : std::uint8_t {
  kZcrce = 'h',  // end of frame, no answer expected
  kZcrcg = 'i',  // frame goes on, no answer
  kZcrcq = 'j',  // frame goes on, ZACK expected
  kZcrcw = 'k',  // end of frame, ZACK expected
};
constexpr std::uint8_t Byte(FrameEnd end) { return static_cast<std::uint8_t>(end); }

inline constexpr std::uint8_t kZpad = '*';
inline constexpr std::uint8_t kZdle = 0x18;  // also CAN
inline constexpr std::uint8_t kCan = 0x18;
inline constexpr std::uint8_t kXon = 0x11;
inline constexpr std::uint8_t kXoff = 0x13;
inline constexpr std::uint8_t kZbin = 'A';    // binary header, CRC-16
inline constexpr std::uint8_t kZhex = 'B';    // hex header, CRC-16
inline constexpr std::uint8_t kZbin32 = 'C';  // binary header, CRC-32
inline constexpr std::uint8_t kZrub0 = 'l';   // escaped 0x7F
inline constexpr std::uint8_t kZrub1 = 'm';   // escaped 0xFF

// ZRINIT ZF0 capability bits.
inline constexpr std::uint8_t kCanFdx = 0x01;
inline constexpr std::uint8_t kCanOvio = 0x02;
inline constexpr std::uint8_t kCanBrk = 0x04;
inline constexpr std::uint8_t kCanFc32 = 0x20;
inline constexpr std::uint8_t kEscCtl = 0x40;

// ZFILE ZF0 conversion option: resume an interrupted file.
inline constexpr std::uint8_t kZcresum = 3;

}  // namespace kelmar::zmodem
