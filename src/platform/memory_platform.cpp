#include "platform/memory_platform.h"

#include <algorithm>
#include <cstring>

#include "platform/text_mode.h"

namespace glimvor::platform {
namespace {

class MemoryInputFile final : public InputFile {
 public:
  explicit MemoryInputFile(std::string bytes) : bytes_(std::move(bytes)) {}

  ReadResult read(std::span<unsigned char> buffer) override {
    const std::size_t n = std::min(buffer.size(), bytes_.size() - position_);
    if (n > 0) std::memcpy(buffer.data(), bytes_.data() + position_, n);
    position_ += n;
    return {n, false};
  }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

class MemoryOutputFile final : public OutputFile {
 public:
  MemoryOutputFile(MemoryFileSystem& files, std::string path) : files_(files), path_(std::move(path)) {}

  std::error_code write(std::string_view bytes) override {
    files_.entries[path_].bytes += bytes;
    return {};
  }
  std::error_code flush() override { return {}; }
  std::error_code close() override { return {}; }

 private:
  MemoryFileSystem& files_;
  std::string path_;
};

}  // namespace

void MemoryFileSystem::addFile(const std::string& name, std::string bytes, unsigned permissions) {
  entries[name] = Entry{std::move(bytes), permissions, false};
}

void MemoryFileSystem::addDirectory(const std::string& name) { entries[name] = Entry{{}, 0755, true}; }

const MemoryFileSystem::Entry* MemoryFileSystem::findFile(std::string_view name) const {
  const auto it = entries.find(name);
  return (it == entries.end() || it->second.directory) ? nullptr : &it->second;
}

std::optional<std::string> MemoryFileSystem::contents(std::string_view name) const {
  const Entry* entry = findFile(name);
  if (entry == nullptr) return std::nullopt;
  return entry->bytes;
}

std::optional<std::string> MemoryFileSystem::readText(std::string_view name, std::size_t limit) {
  const Entry* entry = findFile(name);
  if (entry == nullptr) return std::nullopt;
  std::string text;
  appendTextMode(text, entry->bytes, limit);
  return text;
}

std::unique_ptr<InputFile> MemoryFileSystem::openForReading(std::string_view name) {
  const Entry* entry = findFile(name);
  if (entry == nullptr) return nullptr;
  return std::make_unique<MemoryInputFile>(entry->bytes);
}

ReplaceTarget MemoryFileSystem::inspectForReplace(std::string_view name) {
  ReplaceTarget target;
  target.path = std::string(name);
  const auto it = entries.find(name);
  if (it != entries.end()) {
    target.exists = true;
    target.permissions = it->second.permissions;
  }
  return target;
}

std::error_code MemoryFileSystem::createTemporary(const ReplaceTarget& target, TemporaryFile& created) {
  created.path = target.path + ".tmp-" + std::to_string(++temporaries_);
  entries[created.path] = Entry{{}, target.exists ? target.permissions : 0644u, false};
  created.file = std::make_unique<MemoryOutputFile>(*this, created.path);
  return {};
}

std::error_code MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  const auto it = entries.find(from);
  if (it == entries.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
  const auto existing = entries.find(to);
  if (existing != entries.end() && existing->second.directory) {
    return std::make_error_code(std::errc::is_a_directory);
  }
  Entry moved = std::move(it->second);
  entries.erase(it);
  entries[to] = std::move(moved);
  return {};
}

void MemoryFileSystem::remove(const std::string& path) { entries.erase(path); }

}  // namespace glimvor::platform
