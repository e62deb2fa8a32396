/*
 * Collects repeated reads in a buffer of the full limit, then shrinks it to what arrived.
 */
#include "framework/file_read.h"

#include <span>

namespace kelmar {

pc::Result<std::vector<std::uint8_t>> ReadUpTo(pc::Files& files, pc::Handle handle,
                                               std::size_t limit) {
  pc::Result<std::vector<std::uint8_t>> out;
  out.value.resize(limit);
  std::size_t used = 0;
  while (used < limit) {
    // Each read continues behind the bytes already stored, so a short read loses nothing.
    auto got = files.Read(handle, std::span<std::uint8_t>(out.value).subspan(used));
    if (!got.ok()) return {{}, got.error};
    if (got.value == 0) break;
    used += got.value;
  }
  out.value.resize(used);
  return out;
}

}  // namespace kelmar
