// Swap-and-exec: before a child program runs, the door's memory image above
// its resident part is written out to expanded memory (EMS) or to the swap
// file, the memory block is shrunk to the resident part, the child runs, the
// block is grown back and the image read in again. The room for the image is
// reserved once at start-up; a door that cannot reserve it does not start.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pc/crash_save.h"
#include "pc/devices.h"
#include "pc/files.h"
#include "pc/program_memory.h"
#include "pc/types.h"

namespace kelmar {

inline constexpr std::uint32_t kEmsPageSize = 16384;
inline constexpr std::uint32_t kSwapFilePiece = 32768;
inline constexpr std::size_t kSwapFileNameLimit = 80;
inline constexpr std::size_t kExecPathLimit = 63;
inline constexpr std::size_t kExecTailLimit = 126;

// ExecWithSwap's results beside the DOS error of the program load.
inline constexpr std::uint16_t kExecRan = 0;
inline constexpr std::uint16_t kExecNotSwapped = 1;  // no swap room, or the image did not go out

// Exit codes when the door's image cannot be restored after the child.
inline constexpr int kExitEmsLost = 253;
inline constexpr int kExitSwapFileLost = 254;
inline constexpr int kExitMemoryBlockLost = 255;

struct SwapState {
  bool emsAllowed = false;
  std::uint32_t imageStart = 0;   // the end of the resident part
  std::uint32_t swappedSize = 0;  // bytes from there up to the end given at set-up
  bool emsReserved = false;
  std::uint16_t emsHandle = 0;
  std::uint16_t pageFrame = 0;
  bool fileReserved = false;
  std::string fileName;
  pc::Handle fileHandle = -1;
};

// Runs the child once the image is out (path and tail already cut to their
// limits): 0 when it ran, else the DOS error of the load.
using ChildRunner = std::function<pc::DosError(std::string_view path, std::string_view tail)>;

class Swapper {
 public:
  Swapper(pc::Files& files, pc::Ems& ems, pc::ProgramMemory& memory)
      : files_(files), ems_(ems), memory_(memory) {}

  SwapState state;
  // Ends the program at once with one of the exit codes above when the
  // image cannot be restored; must not return. Unset: std::_Exit.
  std::function<void(int exitCode)> endProgram;
  // Where the swap file is recorded while it exists, so that a crash
  // removes it too (none: not recorded).
  pc::CrashSave* crash = nullptr;

  // Reserves room for the memory from the resident part's end up to `end`:
  // EMS pages when EMS is allowed and a driver answers, else the swap file
  // `name` (created hidden and system) on a drive with more free bytes than
  // the image. False when it cannot, or when room is already reserved.
  bool InitSwap(std::uint32_t end, std::string_view name);
  // Writes the image out, shrinks the memory block, runs the child, grows the
  // block back and reads the image in. 0 when the child ran; 1 when no room
  // was reserved or the image could not be written (the child does not run)
  // or the block could not be shrunk; else the DOS error of the load.
  std::uint16_t ExecWithSwap(std::string_view path, std::string_view tail, const ChildRunner& run);
  // Releases the room: EMS pages back, or the swap file closed and deleted.
  void ShutdownSwap();

 private:
  bool WriteImage();
  bool ReadImage();  // false: the image is lost (the exit code is chosen by the kind)
  [[noreturn]] void End(int exitCode);

  pc::Files& files_;
  pc::Ems& ems_;
  pc::ProgramMemory& memory_;
};

}  // namespace kelmar
