#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace glimvor::platform {

struct ReadResult {
  std::size_t bytes = 0;
  bool failed = false;  // a read error stopped it
};

// A file opened read-only in binary mode: every byte arrives unchanged.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Fills `buffer` as far as the file allows: fewer bytes than asked for mean
  // the end of the file or, with `failed`, a read error after those bytes.
  virtual ReadResult read(std::span<unsigned char> buffer) = 0;
};

class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all of `bytes`; short writes are retried.
  virtual std::error_code write(std::string_view bytes) = 0;
  // Puts everything written onto the disk.
  virtual std::error_code flush() = 0;
  virtual std::error_code close() = 0;
};

// A name about to be replaced, with its symbolic links followed.
struct ReplaceTarget {
  std::string path;          // the file that really gets replaced
  bool exists = false;
  unsigned permissions = 0;  // its permission bits, when it exists
  long owner = -1;           // its owning user and group, when it exists
  long group = -1;
  std::error_code error;     // set when the links could not be followed
};

struct TemporaryFile {
  std::string path;
  std::unique_ptr<OutputFile> file;
};

// Every file access of the program. Names given for reading follow DOS: tried
// exactly first, then with "\" as a separator and each part matched without
// regard to case. Nothing opened for reading is ever created or changed.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The file read in DOS text mode, at most `limit` characters of it, or
  // nothing when it cannot be opened.
  virtual std::optional<std::string> readText(std::string_view name, std::size_t limit) = 0;
  // The file opened for binary reading, or null when it cannot be opened.
  virtual std::unique_ptr<InputFile> openForReading(std::string_view name) = 0;

  virtual ReplaceTarget inspectForReplace(std::string_view name) = 0;
  // Creates, exclusively, a new empty file in the target's directory whose name
  // starts with the target's own. It carries the target's permission bits (and,
  // where allowed, its owner), or those any new file gets when there is none.
  virtual std::error_code createTemporary(const ReplaceTarget& target, TemporaryFile& created) = 0;
  // Puts `from` in the place of `to` in one step.
  virtual std::error_code rename(const std::string& from, const std::string& to) = 0;
  virtual void remove(const std::string& path) = 0;
};

}  // namespace glimvor::platform
