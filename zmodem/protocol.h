// Constants of the Zmodem protocol (frame types, escapes, frame ends, ZRINIT
// capability flags) and the result values of the engine's reading operations.
#pragma once
#include <cstdint>

namespace kelmar::zmodem {

// Frame types, numbered as the Zmodem protocol numbers them.
enum : int {
  kZRQINIT = 0,
  kZRINIT = 1,
  kZSINIT = 2,
  kZACK = 3,
  kZFILE = 4,
  kZSKIP = 5,
  kZNAK = 6,
  kZABORT = 7,
  kZFIN = 8,
  kZRPOS = 9,
  kZDATA = 10,
  kZEOF = 11,
  kZFERR = 12,
  kZCRC = 13,
  kZCHALLENGE = 14,
  kZCOMPL = 15,
  kZCAN = 16,
  kZFREECNT = 17,
  kZCOMMAND = 18,
};

inline constexpr std::uint8_t kZpad = '*';
inline constexpr std::uint8_t kZdle = 0x18;  // also CAN
inline constexpr std::uint8_t kCan = 0x18;
inline constexpr std::uint8_t kXon = 0x11;
inline constexpr std::uint8_t kXoff = 0x13;
inline constexpr std::uint8_t kZbin = 'A';
inline constexpr std::uint8_t kZhex = 'B';
inline constexpr std::uint8_t kZbin32 = 'C';
inline constexpr std::uint8_t kZcrce = 'h';  // end of frame, no answer expected
inline constexpr std::uint8_t kZcrcg = 'i';  // frame goes on, no answer
inline constexpr std::uint8_t kZcrcq = 'j';  // frame goes on, ZACK expected
inline constexpr std::uint8_t kZcrcw = 'k';  // end of frame, ZACK expected
inline constexpr std::uint8_t kZrub0 = 'l';  // escaped 0x7F
inline constexpr std::uint8_t kZrub1 = 'm';  // escaped 0xFF

// ZRINIT ZF0 capability bits.
inline constexpr std::uint8_t kCanFdx = 0x01;
inline constexpr std::uint8_t kCanOvio = 0x02;
inline constexpr std::uint8_t kCanBrk = 0x04;
inline constexpr std::uint8_t kCanFc32 = 0x20;
inline constexpr std::uint8_t kEscCtl = 0x40;

// ZFILE ZF0 conversion option: resume an interrupted file.
inline constexpr std::uint8_t kZcresum = 3;

// Results of the reading operations: a byte 0..255, a header type 0..18, or:
inline constexpr int kError = -1;
inline constexpr int kTimeout = -2;
inline constexpr int kCarrierLost = -3;
inline constexpr int kGotCan = 0x110;  // five CAN bytes in a row
inline constexpr int kFrameEndFlag = 0x100;
inline constexpr int kGotCrcE = kFrameEndFlag | kZcrce;  // 0x168
inline constexpr int kGotCrcG = kFrameEndFlag | kZcrcg;
inline constexpr int kGotCrcQ = kFrameEndFlag | kZcrcq;
inline constexpr int kGotCrcW = kFrameEndFlag | kZcrcw;  // 0x16B

}  // namespace kelmar::zmodem
