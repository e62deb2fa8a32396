// The host's user index USERSIDX.BBS: one 8-byte entry per user record, the
// NameCrc of the user's name and of the alias. FindUser tells whether a user
// of a given name exists without reading the user file.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/files.h"
#include "pc/types.h"

namespace kelmar {

inline constexpr std::size_t kUserIndexSize = 8;
inline constexpr std::string_view kUserIndexName = "USERSIDX.BBS";

struct UserIndexRecord {
  std::uint32_t nameCrc = 0;   // offset 0
  std::uint32_t aliasCrc = 0;  // offset 4

  bool operator==(const UserIndexRecord&) const = default;
};
UserIndexRecord DecodeUserIndex(std::span<const std::uint8_t> bytes);
std::array<std::uint8_t, kUserIndexSize> EncodeUserIndex(const UserIndexRecord& record);

// The 1-based number of the first index entry whose name or alias checksum
// is NameCrc(name), or -1 when there is none or the index cannot be opened.
// The index is USERSIDX.BBS in `msgBasePath` (HostConfig.MsgBasePath; a
// backslash is put between them when the path does not end in one, a colon
// or a slash). A read that fails after the open is an error value (the door's
// run-time error). Entries beyond number 32 767 cannot be named by the
// 16-bit result and are not searched.
pc::Result<std::int16_t> FindUser(pc::Files& files, std::string_view msgBasePath,
                                  std::string_view name);

}  // namespace kelmar
