// A blocking write of every byte to a descriptor, with the retries an
// interrupted write() needs. It takes no lock and allocates nothing, so a
// fatal-signal handler may call it too.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace pc {

// False when write() fails (or writes nothing) before every byte went.
inline bool WriteAll(int fd, const void* data, std::size_t size) noexcept {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

inline bool WriteAll(int fd, std::string_view bytes) noexcept { return WriteAll(fd, bytes.data(), bytes.size()); }

}  // namespace pc
