// Whole-file helpers over any Files.
#include "pc/files.h"

namespace pc {

Result<std::size_t> ReadFull(Files& files, Handle handle, std::span<std::uint8_t> buffer) {
  Result<std::size_t> out;
  while (out.value < buffer.size()) {
    const Result<std::size_t> n = files.Read(handle, buffer.subspan(out.value));
    if (!n.ok()) {
      out.error = n.error;
      break;
    }
    if (n.value == 0) break;  // the end of the file
    out.value += n.value;
  }
  return out;
}

Result<std::vector<std::uint8_t>> ReadUpTo(Files& files, Handle handle, std::size_t limit) {
  Result<std::vector<std::uint8_t>> out;
  out.value.resize(limit);
  const Result<std::size_t> got = ReadFull(files, handle, out.value);
  if (!got.ok()) return {{}, got.error};
  out.value.resize(got.value);
  return out;
}

Result<std::vector<std::uint8_t>> ReadWholeFile(Files& files, std::string_view path, Share share) {
  const Result<Handle> handle = files.Open(path, Access::kRead, share);
  if (!handle.ok()) return {{}, handle.error};
  const Result<std::uint32_t> size = files.Size(handle.value);
  Result<std::vector<std::uint8_t>> out{{}, size.error};
  // A file that shrank meanwhile gives what it still holds.
  if (size.ok()) out = ReadUpTo(files, handle.value, size.value);
  files.Close(handle.value);
  return out;
}

DosError WriteWholeFile(Files& files, std::string_view path, std::span<const std::uint8_t> bytes) {
  const Result<Handle> handle = files.Create(path);
  if (!handle.ok()) return handle.error;
  const Result<std::size_t> n = files.Write(handle.value, bytes);
  DosError error = n.error;
  // A short count is not an error to Write, so it is turned into one here.
  if (error == dos::kOk && n.value != bytes.size()) error = dos::kDiskFull;
  const DosError closed = files.Close(handle.value);
  // The file is closed even after a failed write, and the earlier error is the one reported.
  return error != dos::kOk ? error : closed;
}

std::string JoinDirectory(std::string_view directory, DirectoryEnd ends) {
  std::string out(directory);
  if (out.empty() || out.back() == '\\') return out;
  // A Linux path (KELMAR_DOOR_DIR=/srv/bbs/door) is closed the Linux way, so
  // that a file named in it reads as the sysop wrote the directory.
  if (out.front() == '/') {
    if (out.back() != '/') out.push_back('/');
    return out;
  }
  if (out.back() == ':') return out;
  if (ends == DirectoryEnd::kDosOrSlash && out.back() == '/') return out;
  out.push_back('\\');
  return out;
}

}  // namespace pc
