/*
 * Turns errno into error codes, names descriptors by their /proc path, and writes whole buffers to
 * a descriptor.
 */
#include "platform/posix/fd.h"

#include <cerrno>

namespace glimvor::platform {

std::string procPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::error_code lastError() { return {errno, std::generic_category()}; }

std::error_code writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    // A short write leaves the rest for the next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace glimvor::platform
