#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#include "platform/file_system.h"

namespace glimvor::testing {

// Passes every call to another file system but makes the N-th operation that
// writes a bulletin (create, write, flush, close, rename, counted from 1) fail
// with `error`. A failing write first writes half its bytes, as a full disk would.
class FaultyFileSystem final : public platform::FileSystem {
 public:
  FaultyFileSystem(platform::FileSystem& inner, int failAt, std::error_code error = {EIO, std::generic_category()})
      : inner_(inner), failAt_(failAt), error_(error) {}

  bool injected() const { return injected_; }

  std::optional<std::string> readText(std::string_view name, std::size_t limit) override {
    return inner_.readText(name, limit);
  }
  std::unique_ptr<platform::InputFile> openForReading(std::string_view name) override {
    return inner_.openForReading(name);
  }
  platform::ReplaceTarget inspectForReplace(std::string_view name) override { return inner_.inspectForReplace(name); }
  std::error_code createTemporary(const platform::ReplaceTarget& target, platform::TemporaryFile& created) override {
    if (failsNow()) return error_;
    const std::error_code error = inner_.createTemporary(target, created);
    if (!error) created.file = std::make_unique<File>(std::move(created.file), *this);
    return error;
  }
  std::error_code rename(const std::string& from, const std::string& to) override {
    return failsNow() ? error_ : inner_.rename(from, to);
  }
  void remove(const std::string& path) override { inner_.remove(path); }

 private:
  class File final : public platform::OutputFile {
   public:
    File(std::unique_ptr<platform::OutputFile> inner, FaultyFileSystem& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    std::error_code write(std::string_view bytes) override {
      if (!owner_.failsNow()) return inner_->write(bytes);
      (void)inner_->write(bytes.substr(0, bytes.size() / 2));
      return owner_.error_;
    }
    std::error_code flush() override { return owner_.failsNow() ? owner_.error_ : inner_->flush(); }
    std::error_code close() override {
      const bool fails = owner_.failsNow();
      const std::error_code error = inner_->close();
      return fails ? owner_.error_ : error;
    }

   private:
    std::unique_ptr<platform::OutputFile> inner_;
    FaultyFileSystem& owner_;
  };

  bool failsNow() {
    if (++operations_ != failAt_) return false;
    injected_ = true;
    return true;
  }

  platform::FileSystem& inner_;
  int failAt_;
  std::error_code error_;
  int operations_ = 0;
  bool injected_ = false;
};

}  // namespace glimvor::testing
