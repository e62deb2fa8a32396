// Whole-file helpers over any Files.
#include "pc/files.h"

namespace pc {

Result<std::vector<std::uint8_t>> ReadWholeFile(Files& files, std::string_view path, Share share) {
  Result<std::vector<std::uint8_t>> out;
  const Result<Handle> handle = files.Open(path, Access::kRead, share);
  if (!handle.ok()) {
    out.error = handle.error;
    return out;
  }
  // The size taken here is the upper limit: bytes appended while reading are left out.
  const Result<std::uint32_t> size = files.Size(handle.value);
  if (!size.ok()) {
    out.error = size.error;
    files.Close(handle.value);
    return out;
  }
  out.value.resize(size.value);
  std::size_t done = 0;
  // Short reads are continued: for 10 bytes, a read of 6 leaves done at 6 and the next asks for
  // the remaining 4.
  while (done < out.value.size()) {
    const Result<std::size_t> n =
        files.Read(handle.value, std::span<std::uint8_t>(out.value).subspan(done));
    if (!n.ok()) {
      out.error = n.error;
      // An error part way drops the bytes already read, so a failure never comes with partial
      // data.
      out.value.clear();
      files.Close(handle.value);
      return out;
    }
    if (n.value == 0) break;  // the file shrank meanwhile
    done += n.value;
  }
  out.value.resize(done);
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

}  // namespace pc
