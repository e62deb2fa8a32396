// The name checksum of the host's user index (USERSIDX.BBS) and of stored
// passwords: CRC-32 with the reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF and no final inversion (the variant known as CRC-32/JAMCRC), over
// the upper-cased text. "ABC" gives 0x5C7CFCB7.
#pragma once
#include <cstdint>
#include <string_view>

namespace kelmar {

// The JAMCRC of the bytes as they are.
std::uint32_t JamCrc(std::string_view bytes);

// The JAMCRC of `text` upper-cased the door's way (a-z and the code page 437
// pairs 129->154, 130->144, 132->142, 134->143, 135->128, 145->146, 148->153,
// 164->165; blanks stay).
std::uint32_t NameCrc(std::string_view text);

}  // namespace kelmar
