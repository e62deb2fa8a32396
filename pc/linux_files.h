// DOS file services on Linux files.
//
// Paths: a drive letter ("C:\RA\") stands for the directory the drive map
// gives it (KELMAR_DRIVE_C=/srv/bbs/c); a path without a drive is relative to
// the current directory of the current drive; a path that begins with "/" is
// a Linux absolute path and is not mapped. Backslash and slash both separate.
// Each component of an existing entry is matched without regard to letter
// case, an exact match winning; a file or directory the door creates gets the
// upper-case name DOS would give it (letters a-z; other bytes are kept).
//
// Open and sharing modes map to the nearest POSIX behaviour:
// - access: read O_RDONLY, write O_WRONLY, read-write O_RDWR; a read-only
//   file (no owner write permission) cannot be opened for writing (error 5),
//   also when the door runs as root.
// - sharing: enforced between Kelmar processes (and between handles of one
//   process, as DOS does) with open-file-description locks on bytes far
//   beyond any DOS file offset: each handle holds a shared lock on a byte for
//   each access it has and each access it denies, and an open that conflicts
//   with another handle's access or denial fails with error 32 (two opens
//   that race may both fail, never both succeed). Compatibility
//   mode is taken as deny-none. Programs that do not take these locks (other
//   software on the host) are not excluded, as on a DOS machine without SHARE.
// - record locks (5Ch): exclusive OFD byte-range locks (F_OFD_SETLK; shared
//   on a handle opened for reading only, which cannot hold an exclusive one), so two
//   door processes on one Hudson base exclude each other; a conflict is error
//   33. As on DOS, an unlock must name exactly a range this handle locked, a
//   lock that overlaps one of the handle's own locks fails, and closing the
//   handle (or ending the process) releases its locks. The locks are advisory:
//   reads and writes of a locked range are not refused.
// - appending: a Seek to the end (offset 0 from the end) switches the handle to
//   O_APPEND until the next other Seek, so each following Write goes to the
//   end of the file as it is at that moment, in one system call: lines that
//   several nodes append never overwrite or interleave inside each other.
//
// Attributes: read-only is the owner write permission; hidden, system and
// archive are kept in the extended attribute "user.dos.attrib" (in memory for
// this process when the file system has none); a name beginning with "." is
// hidden. File times are the modification time, packed in local time.
//
// The current directory is the object's own (no chdir), so several instances
// in one process do not disturb each other; child programs start in it.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/devices.h"
#include "pc/files.h"

namespace pc {

struct DriveMap {
  // Drive letter (upper case) to the Linux directory it stands for.
  std::map<char, std::string> drives;
  // The current drive and, on it, the current directory: a DOS path
  // ("\RA\NODE1") below the drive's root, or a Linux absolute path when the
  // process's directory is on no drive.
  char currentDrive = 'C';
  std::string currentDirectory = "\\";
};

// KELMAR_DRIVE_<letter> from `environment`. Without KELMAR_DRIVE_C, drive C is
// the process's current directory, which is then also C's root. Otherwise the
// current directory is the process's one, named on the drive whose directory
// holds it (the deepest such drive; C when none does).
DriveMap DriveMapFromEnvironment(Environment& environment);

class LinuxFiles : public Files {
 public:
  explicit LinuxFiles(DriveMap map);
  ~LinuxFiles() override;
  LinuxFiles(const LinuxFiles&) = delete;
  LinuxFiles& operator=(const LinuxFiles&) = delete;

  // Adds or replaces a drive (tests map further drives this way).
  void MapDrive(char letter, std::string directory);
  // The Linux directory of the current directory.
  std::string NativeCurrentDirectory() const;

  Result<Handle> Open(std::string_view path, Access access, Share share) override;
  Result<Handle> Create(std::string_view path, std::uint8_t attributes = 0) override;
  Result<Handle> CreateNew(std::string_view path, std::uint8_t attributes = 0) override;
  DosError Close(Handle handle) override;
  Result<std::size_t> Read(Handle handle, std::span<std::uint8_t> buffer) override;
  Result<std::size_t> Write(Handle handle, std::span<const std::uint8_t> bytes) override;
  Result<std::uint32_t> Seek(Handle handle, std::int64_t offset, Origin origin) override;
  Result<std::uint32_t> Size(Handle handle) override;
  DosError Truncate(Handle handle) override;
  DosError Commit(Handle handle) override;
  DosError Lock(Handle handle, std::uint32_t offset, std::uint32_t length) override;
  DosError Unlock(Handle handle, std::uint32_t offset, std::uint32_t length) override;
  Result<PackedTime> GetTime(Handle handle) override;
  DosError SetTime(Handle handle, PackedTime time) override;

  DosError Delete(std::string_view path) override;
  DosError Rename(std::string_view from, std::string_view to) override;
  DosError RenameOver(std::string_view from, std::string_view to) override;
  DosError MakeDirectory(std::string_view path) override;
  DosError RemoveDirectory(std::string_view path) override;
  DosError ChangeDirectory(std::string_view path) override;
  Result<std::string> CurrentDirectory() override;
  Result<std::uint8_t> GetAttributes(std::string_view path) override;
  DosError SetAttributes(std::string_view path, std::uint8_t attributes) override;
  Result<std::vector<DirEntry>> Find(std::string_view pattern, std::uint8_t attributes) override;
  Result<std::uint64_t> FreeSpace(std::uint8_t drive) override;
  Result<std::string> NativePath(std::string_view path) override;

 private:
  struct OpenFile;
  struct Resolved;
  struct PathStart;
  Result<Resolved> Resolve(std::string_view path) const;
  Result<PathStart> StartOf(std::string_view& path) const;
  OpenFile* Get(Handle handle);
  Result<Handle> OpenResolved(const Resolved& where, int flags, Access access, Share share,
                              bool truncate, std::uint8_t attributes);
  std::uint8_t AttributesOf(const std::string& native, const std::string& name) const;
  void StoreAttributes(const std::string& native, int fd, std::uint8_t attributes);

  std::map<char, std::string> drives_;
  char currentDrive_ = 'C';
  std::map<char, std::string> currentDirs_;  // per drive: Linux path of its current directory
  std::vector<std::unique_ptr<OpenFile>> handles_;  // index = handle - kFirstHandle
  std::map<std::string, std::uint8_t> attributeFallback_;
};

// Whole DOS date and time conversions (local time).
PackedTime PackDosTime(std::int64_t unixSeconds);
std::int64_t UnpackDosTime(PackedTime packed);
// DOS wildcard match of one name ("*.BBS", "MSG?????.*"), letter case ignored.
bool DosNameMatches(std::string_view pattern, std::string_view name);

}  // namespace pc
