/*
 * Finds a user's record number by comparing name checksums with the index, read block by block
 * from the front. The match rests on the checksum alone, so different names with equal checksums
 * cannot be told apart and the lowest entry wins.
 */
#include "services/host/user_index.h"

#include <string>
#include <vector>

#include "config/bytes.h"
#include "services/host/crc32.h"
#include "services/host/text_rules.h"

namespace kelmar {
namespace {

constexpr std::size_t kBlockEntries = 512;
// The largest value the 16-bit result can hold.
constexpr std::uint32_t kMaxEntries = 32767;

}  // namespace

UserIndexRecord DecodeUserIndex(std::span<const std::uint8_t> bytes) {
  RecordReader in(bytes);
  return UserIndexRecord{in.U32(0), in.U32(4)};
}

std::array<std::uint8_t, kUserIndexSize> EncodeUserIndex(const UserIndexRecord& record) {
  std::array<std::uint8_t, kUserIndexSize> bytes{};
  RecordWriter out(bytes);
  out.U32(0, record.nameCrc);
  out.U32(4, record.aliasCrc);
  return bytes;
}

pc::Result<std::int16_t> FindUser(pc::Files& files, std::string_view msgBasePath,
                                  std::string_view name) {
  const std::uint32_t crc = NameCrc(name);
  const std::string path =
      JoinDirectory(msgBasePath, DirectoryEnd::kDosOrSlash) + std::string(kUserIndexName);
  auto opened = files.Open(path, pc::Access::kRead, pc::Share::kCompatibility);
  // Reported without an error, so callers cannot tell a missing index from an unknown user.
  if (!opened.ok()) return {-1, pc::dos::kOk};

  std::vector<std::uint8_t> block(kBlockEntries * kUserIndexSize);
  std::uint32_t before = 0;  // entries in the blocks already searched
  pc::Result<std::int16_t> result{-1, pc::dos::kOk};
  while (before < kMaxEntries) {
    const pc::Result<std::size_t> got = pc::ReadFull(files, opened.value, block);
    if (!got.ok()) {
      result.error = got.error;
      files.Close(opened.value);
      return result;
    }
    // The division drops a partial entry: 20 bytes count as two.
    const std::size_t entries = got.value / kUserIndexSize;
    // The second bound matters in the 64th block: 32256 entries precede it, so only 511 of its 512
    // are searched.
    for (std::size_t i = 0; i < entries && before + i < kMaxEntries; ++i) {
      auto entry = DecodeUserIndex(
          std::span<const std::uint8_t>(block.data() + i * kUserIndexSize, kUserIndexSize));
      if (entry.nameCrc == crc || entry.aliasCrc == crc) {
        // Index 3 in the third block is number 1024 + 3 + 1 = 1028.
        result.value = static_cast<std::int16_t>(before + i + 1);
        files.Close(opened.value);
        return result;
      }
    }
    // When the file ends exactly on a block boundary, the next read yields no entries and stops
    // here.
    if (entries < kBlockEntries) break;  // the last block
    before += static_cast<std::uint32_t>(entries);
  }
  files.Close(opened.value);
  return result;
}

}  // namespace kelmar
