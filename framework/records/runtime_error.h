// Run-time errors: a failed file operation after a successful open, a fatal
// signal, or an exception that reached the top of the program. Each one ends
// the door through the ordinary exit chain (RunError unwinds to the top of
// the program with a DoorHalt that carries the error, so the code that finds
// the error needs nothing of the door); the framework's exit handler writes
// one log line for it:
//   "Runtime error " n " at " SSSS ":" OOOO " within door, back to the BBS."
//
// Error numbers follow the DOS run-time library: DOS error codes for failed
// opens and other calls (2 file not found, 3 path not found, 5 access
// denied ...), 100 disk read error, 101 disk write error, 103 file not open,
// 200 division by zero, 203 heap overflow, 216 general protection fault,
// 217 unhandled exception.
//
// Error addresses: the segment names the module, the offset the call site,
// so a sysop's log line points at one place in the source. The table below
// is the only place the numbers are defined; new sites take the next free
// offset of their module, and a new module the next free segment.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "pc/types.h"

namespace kelmar {

struct CodeAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

struct RuntimeErrorInfo {
  std::uint16_t code = 0;
  CodeAddress address{};
};

// Thrown to end the door (Halt, RunError); caught only at the top of the
// program and by the exit chain itself, where the error, when there is one,
// is recorded for the exit handler's log line.
struct DoorHalt {
  int exitCode = 0;
  std::optional<RuntimeErrorInfo> error{};
};

namespace runerr {
inline constexpr std::uint16_t kDiskRead = 100;
inline constexpr std::uint16_t kDiskWrite = 101;
inline constexpr std::uint16_t kFileNotOpen = 103;
inline constexpr std::uint16_t kDivisionByZero = 200;
inline constexpr std::uint16_t kHeapOverflow = 203;
inline constexpr std::uint16_t kGeneralProtection = 216;
inline constexpr std::uint16_t kUnhandled = 217;
}  // namespace runerr

// Code addresses of the framework, the services and the application.
namespace site {
// 1000: start-up and drop files
inline constexpr CodeAddress kExitInfoRead{0x1000, 0x0010};
inline constexpr CodeAddress kExitInfoWrite{0x1000, 0x0020};
inline constexpr CodeAddress kDorInfoRead{0x1000, 0x0030};
inline constexpr CodeAddress kUserOnRead{0x1000, 0x0040};
inline constexpr CodeAddress kHostConfigRead{0x1000, 0x0050};
inline constexpr CodeAddress kModemRead{0x1000, 0x0060};
// 1100: exit chain and top level
inline constexpr CodeAddress kUnhandledException{0x1100, 0x0010};
inline constexpr CodeAddress kOutOfMemory{0x1100, 0x0020};
inline constexpr CodeAddress kFatalSignal{0x1100, 0x0030};
// 1400: output driver (a macro's file that opened but could not be read)
inline constexpr CodeAddress kOutputDriver{0x1400, 0x0010};
// 1200: log, node activity, paging status
inline constexpr CodeAddress kPageStatusRead{0x1200, 0x0010};
inline constexpr CodeAddress kPageStatusWrite{0x1200, 0x0020};
// 1300: language texts
inline constexpr CodeAddress kLanguageOpen{0x1300, 0x0010};
inline constexpr CodeAddress kLanguageTable{0x1300, 0x0020};
// 1500: display files
inline constexpr CodeAddress kDisplayFileRead{0x1500, 0x0010};
// 1600: paging (the tune file, LIMITS.RA)
inline constexpr CodeAddress kTuneFileRead{0x1600, 0x0010};
inline constexpr CodeAddress kLimitsRead{0x1600, 0x0020};
// 2000: the application
inline constexpr CodeAddress kDoorConfigRead{0x2000, 0x0010};
inline constexpr CodeAddress kAreaTableRead{0x2000, 0x0020};
inline constexpr CodeAddress kMenuFileRead{0x2000, 0x0030};
// 3000: the message writer, quote, forward, print and download file
inline constexpr CodeAddress kMessageBaseWrite{0x3000, 0x0010};
inline constexpr CodeAddress kExchangeFile{0x3000, 0x0020};
inline constexpr CodeAddress kUserIndexRead{0x3000, 0x0030};
inline constexpr CodeAddress kMessageRead{0x3000, 0x0040};
inline constexpr CodeAddress kDownloadFile{0x3000, 0x0050};
// 3100: the message reader (the base failed after it opened)
inline constexpr CodeAddress kReaderBase{0x3100, 0x0010};
}  // namespace site

enum class IoOperation : std::uint8_t { kRead, kWrite, kOther };

// The run-time error number for a failed file operation: 103 for a handle
// that is not open, 100 for a failed read, 101 for a failed write, else the
// DOS error code itself.
std::uint16_t IoErrorNumber(IoOperation operation, pc::DosError error);

// Ends the door with a run-time error (through the exit chain; the exit code
// is the error number, or the first error's when the door was already
// ending with one).
[[noreturn]] void RunError(std::uint16_t code, CodeAddress address);
[[noreturn]] void IoFailure(IoOperation operation, pc::DosError error, CodeAddress address);

// "Runtime error 100 at 1000:0010 within door, back to the BBS."
std::string RuntimeErrorLogText(const RuntimeErrorInfo& info);

// The run-time error number reported for a fatal signal.
std::uint16_t SignalErrorNumber(int signalNumber);

}  // namespace kelmar
