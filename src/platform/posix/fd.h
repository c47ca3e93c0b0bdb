#pragma once

#include <unistd.h>

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace glimvor::platform {

// Descriptors owned, and the few calls every part of the real machine makes on them.

// Owns one file descriptor and closes it when it goes, so no early return can
// leak one or close one twice. The one other owner is a directory's listing:
// a descriptor released to it is closed by its closedir (tree.h, `Listing`).
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  // The descriptor, still owned here; -1 when there is none.
  int get() const { return fd_; }
  // Whether a descriptor is held.
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor on; this object no longer closes it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (if any) and takes `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes the descriptor now and tells whether the system reported an error.
  int close() {
    const int fd = release();
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int fd_ = -1;
};

// The path under /proc through which the system reaches what `fd` holds, as
// a path reaches it: the only way to some calls for an O_PATH descriptor.
std::string procPathOf(int fd);

// The error the last failed system call left in errno.
std::error_code lastError();

// Writes all of `bytes` to `fd`, again where a signal interrupted the write;
// the first error stops it.
std::error_code writeAll(int fd, std::string_view bytes);

}  // namespace glimvor::platform
