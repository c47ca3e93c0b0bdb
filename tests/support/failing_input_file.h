#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <system_error>

#include "platform/file_system.h"

namespace glimvor::testing {

// Delivers the first `failAt` bytes of `bytes` faithfully; the read that
// reaches that point also reports a read error. `bytes` must outlive it.
class FailingInputFile final : public platform::InputFile {
 public:
  FailingInputFile(std::string_view bytes, std::size_t failAt)
      : bytes_(bytes), failAt_(std::min(failAt, bytes.size())) {}

  platform::ReadResult read(std::span<unsigned char> buffer) override {
    const std::size_t n = std::min(buffer.size(), failAt_ - position_);
    if (n > 0) std::memcpy(buffer.data(), bytes_.data() + position_, n);
    position_ += n;
    if (position_ != failAt_) return {n, {}};
    return {n, std::make_error_code(std::errc::io_error)};
  }
  bool unchangedSinceOpen() override { return true; }
  std::uint64_t sizeAtOpen() const override { return bytes_.size(); }
  std::chrono::nanoseconds sinceModified() override { return std::chrono::hours(1); }
  bool lockedForWriting() override { return false; }
  std::error_code tryLockExclusively() override { return {}; }

 private:
  std::string_view bytes_;
  std::size_t failAt_;
  std::size_t position_ = 0;
};

}  // namespace glimvor::testing
