// DOS file services on the host's files. Paths are written the way the host's
// files spell them ("C:\RA\MSGBASE\", "MsgInfo.Bbs", relative names); the
// Linux implementation maps them (see linux_files.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/types.h"

namespace pc {

enum class Access : std::uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum class Share : std::uint8_t {
  kCompatibility = 0,
  kDenyAll = 1,
  kDenyWrite = 2,
  kDenyRead = 3,
  kDenyNone = 4,
};
enum class Origin : std::uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// DOS file attribute bits.
namespace attr {
inline constexpr std::uint8_t kReadOnly = 0x01;
inline constexpr std::uint8_t kHidden = 0x02;
inline constexpr std::uint8_t kSystem = 0x04;
inline constexpr std::uint8_t kVolume = 0x08;
inline constexpr std::uint8_t kDirectory = 0x10;
inline constexpr std::uint8_t kArchive = 0x20;
inline constexpr std::uint8_t kAll = 0x37;  // every kind a search may ask for
}  // namespace attr

// A DOS packed date and time: date in the high 16 bits (bits 15-9 year - 1980,
// 8-5 month, 4-0 day), time in the low 16 (15-11 hour, 10-5 minute, 4-0 seconds / 2).
using PackedTime = std::uint32_t;

struct DirEntry {
  std::string name;  // the name as stored on disk
  std::uint8_t attributes = 0;
  std::uint32_t size = 0;
  PackedTime time = 0;
};

using Handle = int;  // a small non-negative number; -1 is no handle

class Files {
 public:
  virtual ~Files() = default;

  virtual Result<Handle> Open(std::string_view path, Access access, Share share) = 0;  // 3Dh
  // 3Ch: creates or truncates, read-write; a new file gets the upper-case name.
  virtual Result<Handle> Create(std::string_view path, std::uint8_t attributes = 0) = 0;
  // 5Bh: creates only when no such file exists (error 80 otherwise).
  virtual Result<Handle> CreateNew(std::string_view path, std::uint8_t attributes = 0) = 0;
  virtual DosError Close(Handle handle) = 0;
  // Short counts are results, not errors: a read at the end gives 0 bytes.
  virtual Result<std::size_t> Read(Handle handle, std::span<std::uint8_t> buffer) = 0;
  // The bytes leave in one system call, so appended lines from several
  // processes never interleave inside a line.
  virtual Result<std::size_t> Write(Handle handle, std::span<const std::uint8_t> bytes) = 0;
  virtual Result<std::uint32_t> Seek(Handle handle, std::int64_t offset, Origin origin) = 0;
  virtual Result<std::uint32_t> Size(Handle handle) = 0;
  virtual DosError Truncate(Handle handle) = 0;  // at the current position (a 0-byte write)
  virtual DosError Commit(Handle handle) = 0;    // 68h: to disk
  // 5Ch: byte-range record locks; a conflict with another process gives 33.
  virtual DosError Lock(Handle handle, std::uint32_t offset, std::uint32_t length) = 0;
  virtual DosError Unlock(Handle handle, std::uint32_t offset, std::uint32_t length) = 0;
  virtual Result<PackedTime> GetTime(Handle handle) = 0;           // 57h/00h
  virtual DosError SetTime(Handle handle, PackedTime time) = 0;    // 57h/01h

  virtual DosError Delete(std::string_view path) = 0;                                // 41h
  virtual DosError Rename(std::string_view from, std::string_view to) = 0;           // 56h
  // Puts the file `from` in the place of the file `to` in one step, replacing
  // `to` when it exists (DOS's Rename refuses that): a reader opens the old
  // file or the new one, never none and never a part. An existing `to` keeps
  // its spelling on disk. `from` a directory or a device, or `to` a directory,
  // a device or read-only, gives 5; two drives give 17.
  virtual DosError RenameOver(std::string_view from, std::string_view to) = 0;
  virtual DosError MakeDirectory(std::string_view path) = 0;                         // 39h
  virtual DosError RemoveDirectory(std::string_view path) = 0;                       // 3Ah
  virtual DosError ChangeDirectory(std::string_view path) = 0;                       // 3Bh
  virtual Result<std::string> CurrentDirectory() = 0;  // as a DOS path with drive, e.g. "C:\RA\"
  virtual Result<std::uint8_t> GetAttributes(std::string_view path) = 0;            // 43h/00h
  virtual DosError SetAttributes(std::string_view path, std::uint8_t attributes) = 0;  // 43h/01h
  // 4Eh/4Fh: every entry matching a DOS pattern ("*.BBS", "CONFIG.RA") whose
  // attributes are allowed by `attributes` (normal files always are).
  // No match gives error 18 (2 when the directory is missing).
  virtual Result<std::vector<DirEntry>> Find(std::string_view pattern, std::uint8_t attributes) = 0;
  // 36h: free bytes on a drive (0 = the current drive, 1 = A, ...); error 15 for an invalid drive.
  virtual Result<std::uint64_t> FreeSpace(std::uint8_t drive) = 0;
  // The operating system's path a DOS path stands for (for child programs,
  // messages and tests); an existing entry is matched without regard to case.
  virtual Result<std::string> NativePath(std::string_view path) = 0;
};

// The endings that already close a directory name: a backslash or a drive's
// colon, and for a name that may be a Linux path a slash as well.
enum class DirectoryEnd { kDos, kDosOrSlash };
// The directory with "\" appended unless it is empty or already closed; a
// Linux path (one that begins with "/") gets "/" instead.
std::string JoinDirectory(std::string_view directory, DirectoryEnd ends = DirectoryEnd::kDos);

// Reads from the handle's position until `buffer` is full or the file ends
// (one Read may give fewer bytes than asked); the value is the count read.
// A failed read gives its error, with the count read before it.
Result<std::size_t> ReadFull(Files& files, Handle handle, std::span<std::uint8_t> buffer);
// The same into a new block of at most `limit` bytes, cut to what was read.
// A failed read gives its error and no bytes.
Result<std::vector<std::uint8_t>> ReadUpTo(Files& files, Handle handle, std::size_t limit);

// Whole-file helpers over any Files.
Result<std::vector<std::uint8_t>> ReadWholeFile(Files& files, std::string_view path,
                                                Share share = Share::kDenyWrite);
DosError WriteWholeFile(Files& files, std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace pc
