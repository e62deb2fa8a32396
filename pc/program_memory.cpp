/*
 * Keeps one full-size buffer and moves only a limit over it, so growing back exposes the fill
 * bytes, not the old contents.
 */
#include "pc/program_memory.h"

#include <algorithm>

namespace pc {

ProgramMemory::ProgramMemory() : bytes_(kBlockSize) {
  std::uint32_t x = 0x2F6E2B1u;
  for (std::uint8_t& b : bytes_) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
}

std::span<std::uint8_t> ProgramMemory::Bytes(std::uint32_t from, std::uint32_t to) {
  to = std::min(to, size_);
  // Also catches a `from` above the clamped end, where `to - from` would wrap.
  if (from >= to) return {};
  return std::span<std::uint8_t>(bytes_).subspan(from, to - from);
}

bool ProgramMemory::Resize(std::uint32_t size) {
  if (size < kResidentSize || size > kBlockSize) return false;
  if (size < size_) {
    if (failShrink) return false;
    // Needs the old `size_`, so it runs before the update.
    std::fill(bytes_.begin() + size, bytes_.begin() + size_, kChildFill);
  } else if (size > size_) {
    if (failGrow) return false;
  }
  size_ = size;
  return true;
}

}  // namespace pc
