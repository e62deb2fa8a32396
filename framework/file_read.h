// Reading a file that is open: up to a number of bytes, as one block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/files.h"

namespace kelmar {

// Reads from the handle's position until `limit` bytes or the end of the
// file. A failed read gives its error (the bytes read so far are dropped).
pc::Result<std::vector<std::uint8_t>> ReadUpTo(pc::Files& files, pc::Handle handle,
                                               std::size_t limit);

}  // namespace kelmar
