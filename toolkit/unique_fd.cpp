/*
 * Closes the owned descriptor on reset, and writes whole buffers to a descriptor, retrying after
 * EINTR and after short writes.
 */
#include "toolkit/unique_fd.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace corvane {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool write_all(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A zero-byte write also counts as failure, so the loop cannot spin without progress.
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace corvane
