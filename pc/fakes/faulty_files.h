// A Files decorator for tests: forwards every call to another Files and fails
// the calls a test chose, so the door's run-time-error paths can be reached.
//
//   FaultyFiles faulty(files);
//   faulty.Fail({.op = FileOp::kRead, .error = dos::kReadFault, .path = "MSGHDR", .nth = 3});
//   faulty.Fail({.op = FileOp::kWrite, .error = dos::kWriteFault});  // every write
//
// Calls on a handle (Read, Write, Seek, ...) match by the path the handle was
// opened with. A failed call does nothing underneath (a failed Open opens no
// file, a failed Write writes nothing).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pc/files.h"

namespace pc {

enum class FileOp : std::uint8_t {
  kOpen, kCreate, kCreateNew, kClose, kRead, kWrite, kSeek, kSize, kTruncate, kCommit,
  kLock, kUnlock, kGetTime, kSetTime, kDelete, kRename, kRenameOver, kMakeDirectory,
  kRemoveDirectory, kChangeDirectory, kCurrentDirectory, kGetAttributes, kSetAttributes, kFind,
  kFreeSpace, kNativePath,
  kCount
};

struct FileFault {
  // (Every member has a default, so designated initializers may leave any out.)
  FileOp op = FileOp::kRead;
  DosError error = dos::kGeneralFailure;
  // Case-insensitive part of the DOS path (for Rename and RenameOver: of
  // either name); empty matches every path.
  std::string path = {};
  // 0: every matching call fails; n: only the n-th matching call (from 1).
  std::size_t nth = 0;
  // With `nth`: that call and every later matching one fail.
  bool andLater = false;
  // Read and Write only: instead of an error, the call is forwarded with at
  // most this many bytes and reports that short count (error 0).
  std::optional<std::size_t> shortCount = {};
};

class FaultyFiles : public Files {
 public:
  explicit FaultyFiles(Files& inner) : inner_(inner) {}

  // Adds a rule; rules are tried in the order added and the first that fires wins.
  void Fail(FileFault fault);
  void Clear();  // removes every rule (call counts stay)
  // Calls of an operation so far (failed ones included).
  std::size_t Calls(FileOp op) const { return calls_[static_cast<std::size_t>(op)]; }
  // Calls that a rule failed.
  std::size_t Failures() const { return failures_; }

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
  struct Rule {
    FileFault fault;
    std::size_t seen = 0;
  };
  // The rule that fails this call, counting the call against every matching rule.
  const FileFault* Check(FileOp op, std::string_view path, std::string_view other = {});
  std::string PathOf(Handle handle) const;

  Files& inner_;
  std::vector<Rule> rules_;
  std::map<Handle, std::string> paths_;
  std::size_t calls_[static_cast<std::size_t>(FileOp::kCount)] = {};
  std::size_t failures_ = 0;
};

}  // namespace pc
