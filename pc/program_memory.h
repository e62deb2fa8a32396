// The door's memory block as DOS gives a program one: the program prefix and
// the resident code at its start, the data and the heap above, up to the heap
// end. Before a child program runs, the door writes everything above the
// resident part out (to EMS or the swap file) and shrinks the block to the
// resident part (DOS function 4Ah); afterwards it grows the block back and
// reads the image in again. Shrinking gives the memory above to the child,
// which leaves it overwritten: only the image that was written out and read
// back restores it.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace pc {

class ProgramMemory {
 public:
  // 400 KiB, as a DOS door with its buffers and heap takes, of which the
  // first 6 KiB are the resident part that stays in memory while a child runs.
  static constexpr std::uint32_t kBlockSize = 400 * 1024;
  static constexpr std::uint32_t kResidentSize = 6 * 1024;
  static constexpr std::uint8_t kChildFill = 0xF6;  // what a child leaves in memory it was given

  // A block filled with the program's own bytes (a fixed pattern).
  ProgramMemory();

  std::uint32_t Size() const { return size_; }
  std::uint32_t ResidentEnd() const { return kResidentSize; }
  std::uint32_t HeapEnd() const { return kBlockSize; }
  // The bytes from `from` up to `to` (offsets in the block, within its size).
  std::span<std::uint8_t> Bytes(std::uint32_t from, std::uint32_t to);
  // 4Ah: the block's new size in bytes, at least the resident part and at
  // most kBlockSize. Memory given up is the child's from now on.
  bool Resize(std::uint32_t size);

  // For tests: the next shrink or grow fails (as DOS does when its memory
  // chain is damaged or another block took the room).
  bool failShrink = false;
  bool failGrow = false;

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t size_ = kBlockSize;
};

}  // namespace pc
