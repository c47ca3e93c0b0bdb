#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#include "platform/file_system.h"

namespace glimvor::testing {

// Passes every call to another file system but makes the N-th operation that
// writes a bulletin (create, write, commit, counted from 1) fail with `error`,
// before the inner one is asked. A failing write first writes half its bytes,
// as a full disk would.
class FaultyFileSystem final : public platform::FileSystem {
 public:
  FaultyFileSystem(platform::FileSystem& inner, int failAt, std::error_code error = {EIO, std::generic_category()})
      : inner_(inner), failAt_(failAt), error_(error) {}

  bool injected() const { return !failedName_.empty(); }
  // The bulletin whose operation failed, as the run named it.
  const std::string& failedName() const { return failedName_; }

  platform::RunDirectory enterRunDirectory(const std::optional<std::string>& named) override {
    return inner_.enterRunDirectory(named);
  }
  platform::OpenedInput openForReading(std::string_view name, const std::vector<platform::Writer>& carried) override {
    return inner_.openForReading(name, carried);
  }
  platform::ProblemOr<platform::ReplaceTarget> findReplaceTarget(std::string_view name) override {
    platform::ProblemOr<platform::ReplaceTarget> found = inner_.findReplaceTarget(name);
    if (found.value) found.value = std::make_unique<Target>(std::move(found.value), *this, std::string(name));
    return found;
  }

 private:
  class Replacement final : public platform::Replacement {
   public:
    Replacement(std::unique_ptr<platform::Replacement> inner, FaultyFileSystem& owner, std::string name)
        : inner_(std::move(inner)), owner_(owner), name_(std::move(name)) {}
    platform::Problem write(std::string_view bytes) override {
      if (!owner_.failsNow(name_)) return inner_->write(bytes);
      (void)inner_->write(bytes.substr(0, bytes.size() / 2));
      return owner_.injectedProblem(name_);
    }
    platform::Problem commit() override {
      return owner_.failsNow(name_) ? owner_.injectedProblem(name_) : inner_->commit();
    }

   private:
    std::unique_ptr<platform::Replacement> inner_;
    FaultyFileSystem& owner_;
    std::string name_;
  };

  class Target final : public platform::ReplaceTarget {
   public:
    Target(std::unique_ptr<platform::ReplaceTarget> inner, FaultyFileSystem& owner, std::string name)
        : platform::ReplaceTarget(*inner), inner_(std::move(inner)), owner_(owner), name_(std::move(name)) {}
    platform::ReplacePlan plan() const override { return inner_->plan(); }
    platform::ProblemOr<platform::Replacement> createReplacement() override {
      if (owner_.failsNow(name_)) return {nullptr, owner_.injectedProblem(name_)};
      platform::ProblemOr<platform::Replacement> created = inner_->createReplacement();
      if (created.value) created.value = std::make_unique<Replacement>(std::move(created.value), owner_, name_);
      return created;
    }

   private:
    std::unique_ptr<platform::ReplaceTarget> inner_;
    FaultyFileSystem& owner_;
    std::string name_;
  };

  // The failure injected, naming the bulletin as the run did.
  platform::Problem injectedProblem(const std::string& name) const { return platform::Problem::failure(error_, name); }

  bool failsNow(const std::string& name) {
    if (++operations_ != failAt_) return false;
    failedName_ = name;
    return true;
  }

  platform::FileSystem& inner_;
  int failAt_;
  std::error_code error_;
  int operations_ = 0;
  std::string failedName_;
};

}  // namespace glimvor::testing
