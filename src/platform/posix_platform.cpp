/*
 * Reads files under DOS-style names, replaces files by way of a temporary one, and writes to the
 * standard streams, all through POSIX calls. Reading goes through openReadOnly, which lets
 * findDosName settle the real path first. Replacing depends on order: inspectForReplace follows
 * links to the final path, createTemporary opens a new file beside it, the caller fills, flushes
 * and closes that file, and rename puts it in place. The old contents stay untouched until that
 * last step.
 */
#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <random>

#include "platform/text_mode.h"

namespace glimvor::platform {
namespace {

// inspectForReplace follows 40 links in a row; a 41st is an error, which also ends a loop of
// links.
constexpr int kMaxLinkHops = 40;
constexpr int kTemporaryNameAttempts = 100;
// Setuid, setgid and sticky bits are left out, so a replacement does not inherit them.
constexpr mode_t kPermissionBits = 0777;

// Must run straight after the failing call, since any later call may overwrite errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

// write may take only part of the bytes, so the rest is offered again until none is left. A signal
// that interrupts it is not a failure. Empty input makes no call at all and succeeds.
std::error_code writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Opens an existing file that is not a directory for reading only.
int openReadOnly(std::string_view name) {
  const std::string path = findDosName(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Opening a directory with O_RDONLY succeeds, so only this check on the open descriptor can turn
  // one away.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class PosixInputFile final : public InputFile {
 public:
  explicit PosixInputFile(int fd) : fd_(fd) {}
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  // Keeps reading until the buffer is full, so a count below its size means end of file or a
  // failure, never just a short read from a pipe. Bytes read before a failure are still counted.
  ReadResult read(std::span<unsigned char> buffer) override {
    ReadResult result;
    while (result.bytes < buffer.size()) {
      const ssize_t n = ::read(fd_, buffer.data() + result.bytes, buffer.size() - result.bytes);
      if (n > 0) {
        result.bytes += static_cast<std::size_t>(n);
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        result.failed = true;
        break;
      }
    }
    return result;
  }

 private:
  int fd_;
};

class PosixOutputFile final : public OutputFile {
 public:
  explicit PosixOutputFile(int fd) : fd_(fd) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

  std::error_code write(std::string_view bytes) override { return writeAll(fd_, bytes); }
  // fsync waits until the data has reached the storage device, so it can report a failure that
  // write did not see.
  std::error_code flush() override { return ::fsync(fd_) == 0 ? std::error_code{} : lastError(); }
  std::error_code close() override {
    const int fd = fd_;
    // Cleared before the call, whatever its result: the destructor must not close the same number
    // again, as it may by then belong to another file.
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code{} : lastError();
  }

 private:
  int fd_;
};

unsigned char asciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return asciiLower(static_cast<unsigned char>(x)) == asciiLower(static_cast<unsigned char>(y));
  });
}

// Follows links, so a link whose target is gone counts as not there.
bool pathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// An empty directory means the current one and must not gain a slash: "" and "a" give "a", where
// "/a" would name the root. "/" and "a" give "/a", without a doubled slash.
std::string joinPath(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

// The entry of `directory` that matches `part` without regard to case; the
// first in byte order when several do.
std::optional<std::string> findCaseless(const std::string& directory, std::string_view part) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    // The name is copied because the next readdir may overwrite the entry that candidate points
    // into. Keeping the smallest match makes the result independent of the order in which the
    // folder lists its names.
    if (sameIgnoringCase(candidate, part) && (!best || candidate < *best)) best = std::string(candidate);
  }
  ::closedir(dir);
  return best;
}

// Keeps the slash so that a name can be appended directly: "a/b" gives "a/", and "b" gives an
// empty string.
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string temporaryName(const std::string& target, std::mt19937& random) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = target + ".tmp-";
  // The array holds 36 characters and a closing NUL, so sizeof is 37 and the last index to pick is
  // 35.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  for (int i = 0; i < 8; ++i) name += kAlphabet[pick(random)];
  return name;
}

}  // namespace

// Ignoring SIGPIPE holds for the whole process. A write to a closed pipe then fails with EPIPE,
// and deliver drops that result.
TerminalConsole::TerminalConsole() : screen_(::isatty(STDOUT_FILENO) == 1) {
  // A reader of our standard output that goes away must not end the run
  // before the bulletins are written: the screen output is only a courtesy.
  ::signal(SIGPIPE, SIG_IGN);
}

TerminalConsole::~TerminalConsole() { flush(); }

void TerminalConsole::deliver(std::string_view bytes) { (void)writeAll(STDOUT_FILENO, bytes); }

void TerminalConsole::reportError(std::string_view line) {
  flush();
  // Line and newline are joined so that they normally leave in one write and other output cannot
  // land between them.
  std::string text(line);
  text += '\n';
  (void)writeAll(STDERR_FILENO, text);
}

void TerminalConsole::printText(std::string_view text) {
  flush();
  (void)writeAll(STDOUT_FILENO, text);
}

int SystemClock::currentYear() const {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  // tm_year counts from 1900, so 99 stands for 1999.
  return local.tm_year + 1900;
}

// Finds the file a DOS name means, part by part, with either slash as separator. An exact name
// wins over one in another case. With only text/main.bbs on disk, "TEXT\MAIN.BBS" first matches
// "text" in the current folder, then "main.bbs" inside it, and gives "text/main.bbs". If a part
// has no match, the name comes back as it was given.
std::string findDosName(std::string_view name) {
  std::string exact(name);
  if (exact.empty() || pathExists(exact)) return exact;
  std::string resolved = (name.front() == '/' || name.front() == '\\') ? "/" : "";
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    std::string next = joinPath(resolved, part);
    if (!pathExists(next)) {
      const std::optional<std::string> match = findCaseless(resolved, part);
      if (!match) return exact;
      next = joinPath(resolved, *match);
    }
    resolved = std::move(next);
  }
  return resolved;
}

std::optional<std::string> PosixFileSystem::readText(std::string_view name, std::size_t limit) {
  const int fd = openReadOnly(name);
  if (fd < 0) return std::nullopt;
  std::string text;
  char raw[4096];
  for (;;) {
    const ssize_t n = ::read(fd, raw, sizeof raw);
    if (n < 0 && errno == EINTR) continue;
    // The count is tested first, so a negative one never reaches the cast to an unsigned size.
    if (n <= 0 || !appendTextMode(text, std::string_view(raw, static_cast<std::size_t>(n)), limit)) break;
  }
  ::close(fd);
  return text;
}

std::unique_ptr<InputFile> PosixFileSystem::openForReading(std::string_view name) {
  const int fd = openReadOnly(name);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixInputFile>(fd);
}

ReplaceTarget PosixFileSystem::inspectForReplace(std::string_view name) {
  ReplaceTarget target;
  target.path = std::string(name);
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(target.path.c_str(), &st) != 0) {
      // A missing file is no error: exists stays unset and path names the file to create, which
      // may be the target of a dangling link.
      if (errno != ENOENT) target.error = lastError();
      return target;
    }
    if (!S_ISLNK(st.st_mode)) {
      target.exists = true;
      target.permissions = st.st_mode & kPermissionBits;
      target.owner = static_cast<long>(st.st_uid);
      target.group = static_cast<long>(st.st_gid);
      return target;
    }
    if (hops == kMaxLinkHops) {
      target.error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
      return target;
    }
    // Some file systems report size 0 for a link, so 255 is assumed then. readlink adds no
    // terminator; the count it returns trims the buffer below.
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(target.path.c_str(), link.data(), link.size());
    if (n < 0) {
      target.error = lastError();
      return target;
    }
    link.resize(static_cast<std::size_t>(n));
    // A relative target counts from the folder of the link, not the current one: "/a/b" pointing
    // to "c" leads to "/a/c".
    target.path = link.front() == '/' ? link : directoryOf(target.path) + link;
  }
}

// The temporary file shares the target's folder, so rename stays within one file system. O_EXCL
// refuses a name already taken, even by a link, and another random name is tried, up to 100 in
// all.
std::error_code PosixFileSystem::createTemporary(const ReplaceTarget& target, TemporaryFile& created) {
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::string path = temporaryName(target.path, random);
    // 0666 so that a new bulletin gets the bits any new file gets under the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return lastError();
    }
    // fchmod is not subject to the umask, so the old file's bits are set exactly.
    if (target.exists && ::fchmod(fd, static_cast<mode_t>(target.permissions)) != 0) {
      const std::error_code error = lastError();
      ::close(fd);
      ::unlink(path.c_str());
      return error;
    }
    // Run as root for a BBS that runs as its own user, the replacement must
    // stay that user's file; elsewhere this is refused and changes nothing.
    if (target.exists) {
      (void)!::fchown(fd, static_cast<uid_t>(target.owner), static_cast<gid_t>(target.group));
    }
    created.path = std::move(path);
    created.file = std::make_unique<PosixOutputFile>(fd);
    return {};
  }
  return std::make_error_code(std::errc::file_exists);
}

// Replaces an existing `to` in one step, so other processes see either the old file or the new
// one.
std::error_code PosixFileSystem::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{} : lastError();
}

// Removes a link itself, not its target; a failure is not reported.
void PosixFileSystem::remove(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace glimvor::platform
