/*
 * Puts a rule check in front of each file operation. Check counts the call and returns the first
 * rule that fires, or null, in which case the call goes to inner_ unchanged. Operations on a
 * handle have no name of their own, so Open, Create and CreateNew record the path under the handle
 * they return, and Close forgets it. When a rule fires, the operation returns the rule's error
 * without calling inner_, except for Close and for short reads and writes.
 */
#include "pc/fakes/faulty_files.h"

#include <algorithm>
#include <cctype>

namespace pc {
namespace {

bool ContainsNoCase(std::string_view text, std::string_view part) {
  // Needed for empty text: std::search would return begin, which equals end there, and a rule
  // without a path would miss calls that have no path.
  if (part.empty()) return true;
  const auto it = std::search(text.begin(), text.end(), part.begin(), part.end(),
                              [](char a, char b) {
                                // The casts matter because toupper is undefined for negative char
                                // values, which bytes above 127 can be.
                                return std::toupper(static_cast<unsigned char>(a)) ==
                                       std::toupper(static_cast<unsigned char>(b));
                              });
  return it != text.end();
}

}  // namespace

// The count starts at zero here, so calls made before the rule was added do not count: after five
// reads, a new read rule with nth = 1 fires on the sixth.
void FaultyFiles::Fail(FileFault fault) { rules_.push_back(Rule{std::move(fault), 0}); }

void FaultyFiles::Clear() { rules_.clear(); }

// The returned pointer points into rules_, so it must be used before the next Fail or Clear.
const FileFault* FaultyFiles::Check(FileOp op, std::string_view path, std::string_view other) {
  ++calls_[static_cast<std::size_t>(op)];
  const FileFault* fired = nullptr;
  for (Rule& rule : rules_) {
    if (rule.fault.op != op) continue;
    // A rename whose two names both match still counts once for the rule.
    if (!ContainsNoCase(path, rule.fault.path) &&
        (other.empty() || !ContainsNoCase(other, rule.fault.path))) {
      continue;
    }
    // Counting goes on after a rule has fired, so a later rule's nth includes calls that an
    // earlier rule already failed.
    ++rule.seen;
    // With nth = 2 only the second match fires; with andLater as well, the second, third and so on
    // do.
    const bool fires = rule.fault.nth == 0 || rule.seen == rule.fault.nth ||
                       (rule.fault.andLater && rule.seen > rule.fault.nth);
    if (fires && fired == nullptr) fired = &rule.fault;
  }
  // Goes up once per call however many rules fire, and shortened reads and writes count too.
  if (fired != nullptr) ++failures_;
  return fired;
}

// An unknown or closed handle gives an empty string, which only rules without a path match.
std::string FaultyFiles::PathOf(Handle handle) const {
  const auto it = paths_.find(handle);
  return it == paths_.end() ? std::string() : it->second;
}

Result<Handle> FaultyFiles::Open(std::string_view path, Access access, Share share) {
  if (const FileFault* f = Check(FileOp::kOpen, path)) return {-1, f->error};
  Result<Handle> r = inner_.Open(path, access, share);
  // Stores the name exactly as the caller passed it, so a rule naming a directory does not match a
  // file opened by a relative name without it. Assignment also replaces any old entry if a handle
  // number is reused.
  if (r.ok()) paths_[r.value] = std::string(path);
  return r;
}

Result<Handle> FaultyFiles::Create(std::string_view path, std::uint8_t attributes) {
  if (const FileFault* f = Check(FileOp::kCreate, path)) return {-1, f->error};
  Result<Handle> r = inner_.Create(path, attributes);
  if (r.ok()) paths_[r.value] = std::string(path);
  return r;
}

Result<Handle> FaultyFiles::CreateNew(std::string_view path, std::uint8_t attributes) {
  if (const FileFault* f = Check(FileOp::kCreateNew, path)) return {-1, f->error};
  Result<Handle> r = inner_.CreateNew(path, attributes);
  if (r.ok()) paths_[r.value] = std::string(path);
  return r;
}

DosError FaultyFiles::Close(Handle handle) {
  // A failed close still closes: the door cannot retry it, and a test must
  // not leak the handle underneath.
  const FileFault* f = Check(FileOp::kClose, PathOf(handle));
  const DosError e = inner_.Close(handle);
  // Erased only after Check has looked the path up, and even if the inner close reported an error.
  paths_.erase(handle);
  // The rule's error takes precedence over the inner result.
  return f != nullptr ? f->error : e;
}

Result<std::size_t> FaultyFiles::Read(Handle handle, std::span<std::uint8_t> buffer) {
  if (const FileFault* f = Check(FileOp::kRead, PathOf(handle))) {
    if (!f->shortCount) return {0, f->error};
    // The min keeps first() within the span, since asking for more than its size is undefined.
    // With a 512-byte buffer and shortCount 100 the inner read gets 100 bytes; with shortCount
    // 1000 it gets all 512.
    return inner_.Read(handle, buffer.first(std::min(buffer.size(), *f->shortCount)));
  }
  return inner_.Read(handle, buffer);
}

Result<std::size_t> FaultyFiles::Write(Handle handle, std::span<const std::uint8_t> bytes) {
  if (const FileFault* f = Check(FileOp::kWrite, PathOf(handle))) {
    if (!f->shortCount) return {0, f->error};
    // Only the leading bytes reach the file; the rest are dropped and the caller learns of it from
    // the returned count alone.
    return inner_.Write(handle, bytes.first(std::min(bytes.size(), *f->shortCount)));
  }
  return inner_.Write(handle, bytes);
}

Result<std::uint32_t> FaultyFiles::Seek(Handle handle, std::int64_t offset, Origin origin) {
  // A failed seek leaves the inner file position where it was.
  if (const FileFault* f = Check(FileOp::kSeek, PathOf(handle))) return {0, f->error};
  return inner_.Seek(handle, offset, origin);
}

Result<std::uint32_t> FaultyFiles::Size(Handle handle) {
  if (const FileFault* f = Check(FileOp::kSize, PathOf(handle))) return {0, f->error};
  return inner_.Size(handle);
}

DosError FaultyFiles::Truncate(Handle handle) {
  if (const FileFault* f = Check(FileOp::kTruncate, PathOf(handle))) return f->error;
  return inner_.Truncate(handle);
}

DosError FaultyFiles::Commit(Handle handle) {
  if (const FileFault* f = Check(FileOp::kCommit, PathOf(handle))) return f->error;
  return inner_.Commit(handle);
}

DosError FaultyFiles::Lock(Handle handle, std::uint32_t offset, std::uint32_t length) {
  if (const FileFault* f = Check(FileOp::kLock, PathOf(handle))) return f->error;
  return inner_.Lock(handle, offset, length);
}

DosError FaultyFiles::Unlock(Handle handle, std::uint32_t offset, std::uint32_t length) {
  // The inner lock stays held after a failed unlock.
  if (const FileFault* f = Check(FileOp::kUnlock, PathOf(handle))) return f->error;
  return inner_.Unlock(handle, offset, length);
}

Result<PackedTime> FaultyFiles::GetTime(Handle handle) {
  if (const FileFault* f = Check(FileOp::kGetTime, PathOf(handle))) return {0, f->error};
  return inner_.GetTime(handle);
}

DosError FaultyFiles::SetTime(Handle handle, PackedTime time) {
  if (const FileFault* f = Check(FileOp::kSetTime, PathOf(handle))) return f->error;
  return inner_.SetTime(handle, time);
}

DosError FaultyFiles::Delete(std::string_view path) {
  if (const FileFault* f = Check(FileOp::kDelete, path)) return f->error;
  return inner_.Delete(path);
}

DosError FaultyFiles::Rename(std::string_view from, std::string_view to) {
  // Handles already open keep the path they were opened with, so their rules still match the old
  // name after a rename.
  if (const FileFault* f = Check(FileOp::kRename, from, to)) return f->error;
  return inner_.Rename(from, to);
}

DosError FaultyFiles::RenameOver(std::string_view from, std::string_view to) {
  if (const FileFault* f = Check(FileOp::kRenameOver, from, to)) return f->error;
  return inner_.RenameOver(from, to);
}

DosError FaultyFiles::MakeDirectory(std::string_view path) {
  if (const FileFault* f = Check(FileOp::kMakeDirectory, path)) return f->error;
  return inner_.MakeDirectory(path);
}

DosError FaultyFiles::RemoveDirectory(std::string_view path) {
  if (const FileFault* f = Check(FileOp::kRemoveDirectory, path)) return f->error;
  return inner_.RemoveDirectory(path);
}

DosError FaultyFiles::ChangeDirectory(std::string_view path) {
  // On failure the inner current directory is unchanged, so later relative paths still resolve
  // against the old one.
  if (const FileFault* f = Check(FileOp::kChangeDirectory, path)) return f->error;
  return inner_.ChangeDirectory(path);
}

Result<std::string> FaultyFiles::CurrentDirectory() {
  // No path is involved, so a rule with a non-empty path never fires here.
  if (const FileFault* f = Check(FileOp::kCurrentDirectory, {})) return {{}, f->error};
  return inner_.CurrentDirectory();
}

Result<std::uint8_t> FaultyFiles::GetAttributes(std::string_view path) {
  if (const FileFault* f = Check(FileOp::kGetAttributes, path)) return {0, f->error};
  return inner_.GetAttributes(path);
}

DosError FaultyFiles::SetAttributes(std::string_view path, std::uint8_t attributes) {
  if (const FileFault* f = Check(FileOp::kSetAttributes, path)) return f->error;
  return inner_.SetAttributes(path, attributes);
}

Result<std::vector<DirEntry>> FaultyFiles::Find(std::string_view pattern,
                                                std::uint8_t attributes) {
  if (const FileFault* f = Check(FileOp::kFind, pattern)) return {{}, f->error};
  return inner_.Find(pattern, attributes);
}

Result<std::uint64_t> FaultyFiles::FreeSpace(std::uint8_t drive) {
  // The drive number is not matched: a rule applies to every drive, and only if its path is empty.
  if (const FileFault* f = Check(FileOp::kFreeSpace, {})) return {0, f->error};
  return inner_.FreeSpace(drive);
}

Result<std::string> FaultyFiles::NativePath(std::string_view path) {
  // Matches the DOS path given, not the native path that would be returned.
  if (const FileFault* f = Check(FileOp::kNativePath, path)) return {{}, f->error};
  return inner_.NativePath(path);
}

}  // namespace pc
