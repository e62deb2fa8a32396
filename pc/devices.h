// Small PC devices: environment, printer LPT1, PC speaker, child programs,
// signals, multitasker identification calls and the EMS driver.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pc/crash_save.h"
#include "pc/types.h"

namespace pc {

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> Get(std::string_view name) = 0;
  // The program's own path as a DOS path would name it (for the door directory).
  virtual std::string ProgramPath() = 0;
};

// LPT1. Writes fail with an error when the printer is not ready.
class Printer {
 public:
  virtual ~Printer() = default;
  virtual bool Ready() = 0;
  virtual DosError Write(std::span<const std::uint8_t> bytes) = 0;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void Tone(std::uint16_t hertz) = 0;  // on at a frequency
  virtual void Off() = 0;
};

// The terminal a child program that talks to the caller is given: a
// pseudo-terminal of this size and type whose bytes go to and come from the
// caller's link on FOSSIL port `port`.
struct CallerTerminal {
  std::uint16_t port = 0;
  std::string type = "ansi";  // TERM
  std::uint16_t columns = 80;
  std::uint16_t rows = 25;
  // Given every piece of the child's output as it goes to the caller (the
  // door shows it on the sysop's screen as well).
  std::function<void(std::span<const std::uint8_t>)> mirror = {};
  // What the sysop typed at the local keyboard since the last call, as the
  // child's terminal bytes; the relay asks whenever a local key is waiting.
  std::function<std::string()> localKeys = {};
};

// Child programs, as DOS exec runs them.
class Programs {
 public:
  virtual ~Programs() = default;
  // Runs `program` with the DOS command tail `tail`. 0 when it ran (whatever
  // its own exit code), else a DOS error (2 not found, 5 access denied, 8 memory ...).
  virtual DosError Run(std::string_view program, std::string_view tail) = 0;
  // Runs `program` the same way with its terminal relayed to the caller:
  // what it writes goes out on the caller's link, what the caller types
  // comes in, while the carrier is watched. When the carrier drops (or a
  // hang-up or terminate request arrives for the door), the child gets
  // SIGHUP, then SIGTERM and SIGKILL 5 s apart, and the call returns; the
  // door's key check then sees the lost carrier or the request.
  virtual DosError RunForCaller(std::string_view program, std::string_view tail,
                                const CallerTerminal& terminal) = 0;
  // Exit code of the last program that ran (DOS function 4Dh).
  virtual std::uint8_t LastExitCode() = 0;
};

enum class SignalEvent : std::uint8_t { kNone, kHangup, kTerminate, kInterrupt, kQuit };

class Events {
 public:
  virtual ~Events() = default;
  // The oldest pending hang-up, terminate, interrupt or quit request, removing it.
  virtual SignalEvent TakePending() = 0;
  // Called once, on the failing thread, when the process receives a fatal
  // signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), after the crash save
  // below and before the console is restored and the process ends with that
  // signal. Anything it does may hang on a lock the crash left held.
  virtual void SetFatalHandler(std::function<void(int signalNumber)> handler) = 0;
  // What the fatal-signal path writes first, by itself: the drop file, the
  // log line and the node activity file, prepared ahead by the door.
  virtual CrashSave& Crash() = 0;
};

// The identification calls of the multitaskers. Each returns the registers of
// its call as an environment that does not answer leaves them.
class Multitaskers {
 public:
  virtual ~Multitaskers() = default;
  // INT 21h AH=2Bh AL=01h CX=4445h DX=5351h: nothing when AL comes back FFh, else BX.
  virtual std::optional<std::uint16_t> Desqview() = 0;
  virtual std::uint16_t TopView() = 0;            // INT 15h AX=1022h BX=0: BX
  virtual std::uint16_t DosVersion() = 0;         // INT 21h AH=30h: AX (AL major, AH minor)
  virtual std::uint16_t WindowsEnhanced() = 0;    // INT 2Fh AX=1600h: AX
  virtual std::uint8_t DoubleDos() = 0;           // INT 21h AX=F400h: AL
  virtual std::uint16_t WindowsStandard() = 0;    // INT 2Fh AX=4680h: AX
  virtual bool TaskSwitcher() = 0;                // INT 2Fh AX=4B02h: AX=0 and ES:DI changed
  virtual bool MultiDosSignature() = 0;           // "MDOS+" before the INT 15h handler
  virtual std::uint16_t Vmix() = 0;               // INT 15h AX=0: DX
  virtual std::uint16_t VmixVersion() = 0;        // INT 15h AX=0: AX
  virtual std::optional<std::uint16_t> DesqviewShadowSegment(std::uint16_t videoSegment) = 0;
  virtual void ReleaseTimeSlice() = 0;            // INT 15h AX=1000h under DESQview
};

// LIM EMS (INT 67h).
class Ems {
 public:
  virtual ~Ems() = default;
  virtual bool Installed() = 0;  // the device EMMXXXX0 opens
  virtual std::optional<std::uint16_t> Allocate(std::uint16_t pages) = 0;  // 43h: a handle
  virtual std::optional<std::uint16_t> PageFrame() = 0;                    // 41h
  // 44h: maps logical page `page` of `handle`; the 16 KiB page itself.
  virtual std::optional<std::span<std::uint8_t>> Map(std::uint16_t handle, std::uint16_t page) = 0;
  virtual bool Release(std::uint16_t handle) = 0;  // 45h
};

}  // namespace pc
