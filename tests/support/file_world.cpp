/*
 * Builds the two worlds in which the file rules are tested: one wraps the in-memory file system,
 * the other lays real files in a temporary directory. A test lays out entries, may plan a failure,
 * runs code against files() or walkTree(), then reads the outcome back through contents, modeOf,
 * ownerOf and namesIn. Each add reads maker(), so makeAs has to come before the entries it is
 * meant for. On disk failStep puts a wrapper in front of the real file system, so a reference
 * taken from files() earlier does not pass through it. Disk locks last until let go or until the
 * world ends, and mounts until it ends.
 */
#include "support/file_world.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <stdexcept>

#include "platform/posix/files.h"
#include "platform/posix/tree.h"
#include "support/acl_bytes.h"
#include "support/disk_files.h"
#include "support/faulty_file_system.h"
#include "support/temp_directory.h"

namespace glimvor::testing {
namespace {

namespace fs = std::filesystem;
using platform::MemoryFileSystem;

// Forwards to one MemoryFileSystem, which twin() also hands out, so a test can reach settings that
// FileWorld does not offer while both views change the same state.
class MemoryWorld final : public FileWorld {
 public:
  std::string name() const override { return "memory"; }
  // Stays the ordinary user even after becomeRoot, which changes only who runs. As maker() falls
  // back to self(), entries added later without makeAs still belong to that user and not to root.
  unsigned self() const override { return MemoryFileSystem::kUser; }
  unsigned other() const override { return 666; }
  bool canGiveAway() const override { return true; }
  bool root() const override { return files_.runningUser == MemoryFileSystem::kRoot; }
  bool becomeRoot() override {
    files_.runningUser = MemoryFileSystem::kRoot;
    return true;
  }
  std::string userLabel(unsigned user) const override { return "user " + std::to_string(user); }
  std::string groupLabel(unsigned group) const override { return "group " + std::to_string(group); }
  std::string absolute(std::string_view path) const override {
    std::string absolute(1, '/');
    return absolute.append(path);
  }

  void addFile(std::string_view path, std::string_view bytes, unsigned mode) override {
    // The file system keeps a maker of its own, so each add passes the current one on first.
    // Without this an entry would go to whichever maker was set last, or to the running user if
    // none was.
    files_.makeAsUser(maker());
    files_.addFile(path, std::string(bytes), mode);
  }
  void addDirectory(std::string_view path, unsigned mode) override {
    files_.makeAsUser(maker());
    files_.addDirectory(path, mode);
  }
  void addLink(std::string_view path, std::string_view target) override {
    files_.makeAsUser(maker());
    files_.addLink(path, std::string(target));
  }
  void addFifo(std::string_view path) override {
    files_.makeAsUser(maker());
    files_.addSpecial(path);
  }
  void setOwner(std::string_view path, unsigned owner, unsigned group) override { files_.setOwner(path, owner, group); }
  void setMode(std::string_view path, unsigned mode) override { files_.setPermissions(path, mode); }
  void remove(std::string_view path) override { files_.removeAll(path); }
  void addHardLink(std::string_view path, std::string_view existing) override { files_.addHardLink(path, existing); }
  void rename(std::string_view from, std::string_view to) override { files_.renameEntry(from, to); }
  bool setAcl(std::string_view path, const std::vector<platform::AclEntry>& named) override {
    files_.setAcl(path, named);
    return true;
  }
  bool setForeignOwners(std::string_view path) override {
    files_.setForeignOwners(path);
    return true;
  }
  bool mountReadOnly(std::string_view path) override {
    files_.setReadOnlyMount(path);
    return true;
  }
  void rewrite(std::string_view path, std::string_view bytes) override { files_.rewrite(path, std::string(bytes)); }
  void lockForWriting(std::string_view path, bool locked) override { files_.lockForWriting(path, locked); }
  void holdExclusiveLock(std::string_view path, bool locked) override { files_.holdExclusiveLock(path, locked); }

  std::optional<std::string> contents(std::string_view path) const override { return files_.contents(path); }
  std::optional<unsigned> modeOf(std::string_view path) const override { return files_.permissionsOf(path); }
  std::optional<unsigned> ownerOf(std::string_view path) const override { return files_.ownerOf(path); }
  std::set<std::string> namesIn(std::string_view path) const override {
    // Keeps direct entries only: for "a" the prefix is "a/", so "a/b" yields "b", while "a/b/c" is
    // dropped for the slash after the prefix. For the top the prefix is empty and matches every
    // name.
    const std::string prefix = path.empty() ? "" : std::string(path) + "/";
    std::set<std::string> names;
    for (const std::string& name : files_.allNames()) {
      if (name.rfind(prefix, 0) == 0 && name.find('/', prefix.size()) == std::string::npos) {
        names.insert(name.substr(prefix.size()));
      }
    }
    return names;
  }

  platform::FileSystem& files() override { return files_; }
  std::unique_ptr<platform::WalkTree> walkTree() override { return files_.walkTree(); }
  // The planned text is matched as a prefix of the logged operation, so "create " and the
  // bulletin's name also match when more follows the name, such as a temporary suffix. Each plan
  // fails one operation and is then used up.
  bool failStep(ReplaceStep step, std::string_view bulletin, std::error_code error) override {
    const std::string name(bulletin);
    switch (step) {
      case ReplaceStep::Create: files_.failOperation("create " + name, error); break;
      case ReplaceStep::Write: files_.failOperation("write " + name, error); break;
      case ReplaceStep::Sync: files_.failOperation("sync " + name, error); break;
      case ReplaceStep::Rename: files_.failOperation("rename " + name, error); break;
      // Each bulletin's replacement ends in one; the ANSI one's comes first.
      case ReplaceStep::SyncDirectory: files_.failOperation("sync-directory", error, name == "GLIMVORS.ANS" ? 0 : 1); break;
    }
    return true;
  }
  MemoryFileSystem* twin() override { return &files_; }

 private:
  MemoryFileSystem files_;
};

// The real file system in a temporary directory that is the current directory.
class DiskWorld final : public FileWorld {
 public:
  // dir_ is declared before previous_ and so exists first; previous_ then records the old current
  // directory before the body leaves it.
  DiskWorld() : previous_(fs::current_path()) { fs::current_path(dir_.path()); }
  // Runs before the members are destroyed, so locks are let go, mounts detached and the current
  // directory restored while dir_ still exists. A read-only mount left in place would keep the
  // directory from being removed.
  ~DiskWorld() override {
    for (const auto& [path, fd] : locks_) ::close(fd);
    // MNT_DETACH takes the mount out of the tree at once even if something still has a file open
    // on it, where a plain unmount would fail as busy.
    for (const std::string& mount : mounts_) ::umount2(mount.c_str(), MNT_DETACH);
    fs::current_path(previous_);
  }
  DiskWorld(const DiskWorld&) = delete;
  DiskWorld& operator=(const DiskWorld&) = delete;

  std::string name() const override { return "disk"; }
  unsigned self() const override { return ::geteuid(); }
  unsigned other() const override { return 1; }
  bool canGiveAway() const override { return ::geteuid() == 0; }
  bool root() const override { return ::geteuid() == 0; }
  // Changes no ids: it is true only where the process already runs as root, so a case that needs
  // root is otherwise reported as not playable.
  bool becomeRoot() override { return root(); }
  std::string userLabel(unsigned user) const override { return platform::PosixTree(".").userLabel(user); }
  std::string groupLabel(unsigned group) const override { return platform::PosixTree(".").groupLabel(group); }
  std::string absolute(std::string_view path) const override {
    return path.empty() ? dir_.path().string() : dir_ / path;
  }

  void addFile(std::string_view path, std::string_view bytes, unsigned mode) override {
    makeParents(path);
    // The mode is set by chmod once the file exists, so the umask takes nothing away from it;
    // directories and FIFOs below get theirs the same way.
    writeFile(dir_ / path, bytes);
    ::chmod((dir_ / path).c_str(), mode);
    own(path);
  }
  void addDirectory(std::string_view path, unsigned mode) override {
    makeParents(path);
    // An existing directory is no error here; it keeps its contents and still takes the given mode
    // and owner.
    fs::create_directory(dir_ / path);
    ::chmod((dir_ / path).c_str(), mode);
    own(path);
  }
  void addLink(std::string_view path, std::string_view target) override {
    makeParents(path);
    fs::create_symlink(std::string(target), dir_ / path);
    own(path);
  }
  void addFifo(std::string_view path) override {
    makeParents(path);
    if (::mkfifo((dir_ / path).c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
    ::chmod((dir_ / path).c_str(), 0666);
    own(path);
  }
  void setOwner(std::string_view path, unsigned owner, unsigned group) override {
    // lchown changes a symbolic link itself, not its target, which lets addLink use this too. A
    // failure throws, so that no case goes on with an owner it did not ask for.
    if (::lchown(at(path).c_str(), owner, group) != 0) throw std::runtime_error("lchown failed");
  }
  void setMode(std::string_view path, unsigned mode) override { ::chmod(at(path).c_str(), mode); }
  void remove(std::string_view path) override { fs::remove_all(dir_ / path); }
  void addHardLink(std::string_view path, std::string_view existing) override {
    makeParents(path);
    fs::create_hard_link(at(existing), dir_ / path);
  }
  void rename(std::string_view from, std::string_view to) override {
    makeParents(to);
    fs::rename(at(from), dir_ / to);
  }
  bool setAcl(std::string_view path, const std::vector<platform::AclEntry>& named) override {
    struct stat st {};
    // Only the nine permission bits go on to the ACL, without set-ID or sticky bits. A missing
    // entry gives false, like an ACL that could not be set.
    if (::lstat(at(path).c_str(), &st) != 0) return false;
    return setAccessAcl(at(path), st.st_mode & 0777, named);
  }
  // Such a file system cannot be mounted here.
  bool setForeignOwners(std::string_view) override { return false; }
  // The directory bound onto itself, then the binding made read-only: root only.
  bool mountReadOnly(std::string_view path) override {
    const std::string directory = at(path);
    if (!root() || ::mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    // Noted as soon as the bind succeeds, so the destructor undoes it even if the remount below
    // fails.
    mounts_.push_back(directory);
    // The first mount call ignores a read-only flag given with MS_BIND, so it takes this second
    // call to apply it. With MS_BIND here too, only this mount changes and not the file system
    // beneath it.
    return ::mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  void rewrite(std::string_view path, std::string_view bytes) override {
    // In place, as a writer would: the same file, modified now.
    const int fd = ::open((dir_ / path).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // Closed before the throw, so a short or failed write does not leave the descriptor open.
    if (fd >= 0) ::close(fd);
    if (!written) throw std::runtime_error("cannot rewrite " + std::string(path));
  }
  // An open file description lock on the second 16 bytes, taken without
  // waiting: it fails where anyone holds a lock in its way.
  void lockForWriting(std::string_view path, bool locked) override {
    const std::string name(path);
    if (!locked) {
      // Closing the descriptor is what releases the lock, as it belongs to that open file
      // description and nothing else shares it. Letting go of a lock that is not held does
      // nothing.
      if (locks_.count(name) != 0) ::close(locks_[name]);
      locks_.erase(name);
      return;
    }
    const int fd = ::open(at(path).c_str(), O_RDWR | O_CLOEXEC);
    // Zeroed because F_OFD_SETLK demands an l_pid of 0. Start 16 and length 16 cover bytes 16 to
    // 31, and the range may lie past the end of a shorter file.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 16;
    lock.l_len = 16;
    // Classic fcntl locks belong to the process: they would not conflict with code tested in this
    // same process, and would vanish once it closed any descriptor of the file. This kind
    // conflicts and stays.
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) throw std::runtime_error("cannot lock " + name);
    locks_[name] = fd;
  }

  void holdExclusiveLock(std::string_view path, bool locked) override {
    // Both kinds of lock share locks_, so the prefix keeps this one apart from a range lock on the
    // same path, and each can be let go on its own.
    const std::string name = "flock " + std::string(path);
    if (!locked) {
      if (locks_.count(name) != 0) ::close(locks_[name]);
      locks_.erase(name);
      return;
    }
    const int fd = ::open(at(path).c_str(), O_RDONLY | O_CLOEXEC);
    // flock needs no write access, so a read-only descriptor will do. LOCK_NB makes a lock held
    // elsewhere throw at once instead of hanging the test.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) throw std::runtime_error("cannot lock " + std::string(path));
    locks_[name] = fd;
  }

  std::optional<std::string> contents(std::string_view path) const override {
    struct stat st {};
    // lstat sees a link as a link, so its target is never read. Checking for a regular file first
    // also avoids opening a FIFO, which would block until a writer came.
    if (::lstat(at(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return readFile(at(path));
  }
  std::optional<unsigned> modeOf(std::string_view path) const override {
    struct stat st {};
    if (::lstat(at(path).c_str(), &st) != 0) return std::nullopt;
    // Drops the file type but keeps the set-user-ID, set-group-ID and sticky bits, so a sticky
    // directory open to all reads as 01777.
    return st.st_mode & 07777;
  }
  std::optional<unsigned> ownerOf(std::string_view path) const override {
    struct stat st {};
    if (::lstat(at(path).c_str(), &st) != 0) return std::nullopt;
    return st.st_uid;
  }
  std::set<std::string> namesIn(std::string_view path) const override { return testing::namesIn(at(path)); }

  std::unique_ptr<platform::WalkTree> walkTree() override { return std::make_unique<platform::PosixTree>(); }
  // The plain file system until failStep has planned a fault, and from then on the wrapper around
  // the same posix_.
  platform::FileSystem& files() override { return faulty_ ? static_cast<platform::FileSystem&>(*faulty_) : posix_; }
  // Failed before the real step is asked: create and write of the ANSI
  // bulletin are operations 1 and 2, of the plain one 4 and 5. The steps of
  // the commit would fail above the real code this way; the kernel fails them
  // in FileRulesOnDisk instead.
  bool failStep(ReplaceStep step, std::string_view bulletin, std::error_code error) override {
    // False tells the test that this step cannot be played here, and nothing is changed.
    if (step != ReplaceStep::Create && step != ReplaceStep::Write) return false;
    // A write comes one operation after its create, so failing the write of the plain bulletin
    // gives 4 + 1 = 5. A later call replaces the earlier plan.
    const int first = bulletin == "GLIMVORS.ANS" ? 1 : 4;
    faulty_ = std::make_unique<FaultyFileSystem>(posix_, first + (step == ReplaceStep::Write ? 1 : 0), error);
    return true;
  }
  std::optional<fs::path> top() const override { return dir_.path(); }

 private:
  std::string at(std::string_view path) const { return path.empty() ? dir_.path().string() : dir_ / path; }

  // Root's entries are given root's group too, not a set-group-ID directory's,
  // as the twin knows no such inheritance.
  void own(std::string_view path) {
    // An ordinary user's own entries already have the right owner and need no chown. Any other
    // maker goes through setOwner, which throws where the process may not give files away.
    if (maker() != self() || root()) setOwner(path, maker(), maker());
  }

  // The directories on the way to `path` that are missing, each made and owned like the entry.
  void makeParents(std::string_view path) {
    // Two paths grow side by side: `made` on disk, and `relative` from the top, which own() takes.
    // For "a/b/c" they reach "a" and then "a/b"; "c" itself is left to the caller.
    fs::path made = dir_.path();
    const fs::path parent = fs::path(path).parent_path();
    std::string relative;
    for (const fs::path& part : parent) {
      made /= part;
      if (!relative.empty()) relative += '/';
      relative += part.string();
      // symlink_status does not follow links, so even a dangling link counts as present and is not
      // created over. Existing directories keep their mode and owner.
      if (fs::exists(fs::symlink_status(made))) continue;
      fs::create_directory(made);
      ::chmod(made.c_str(), 0755);  // the twin's, whatever the umask or a set-group-ID directory above
      own(relative);
    }
  }

  // Members are destroyed in reverse order, so faulty_ goes before the posix_ it was built on, and
  // the directory goes last.
  TempDirectory dir_;
  fs::path previous_;
  std::map<std::string, int> locks_;  // the descriptors that hold them
  std::vector<std::string> mounts_;   // undone before the directory goes
  platform::PosixFileSystem posix_;
  std::unique_ptr<FaultyFileSystem> faulty_;
};

}  // namespace

std::string topPath(const FileWorld& world) {
  std::string top = world.absolute("");
  // In memory absolute("") is "/", which becomes "", so that appending "/name" does not double the
  // slash. A temporary directory's path without a final slash is returned unchanged.
  if (!top.empty() && top.back() == '/') top.pop_back();
  return top;
}

std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& fields) {
  for (const auto& [field, value] : fields) {
    // The search goes on after the inserted value, so a value that contains its own field is not
    // expanded again. Fields are taken in order, so a later one is also replaced inside values put
    // in earlier.
    for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size())) {
      text.replace(at, field.size(), value);
    }
  }
  return text;
}

std::unique_ptr<FileWorld> makeMemoryWorld() { return std::make_unique<MemoryWorld>(); }
std::unique_ptr<FileWorld> makeDiskWorld() { return std::make_unique<DiskWorld>(); }

// The property goes into the test report, where a repeated key keeps only its last value; the
// console line shows each case left out.
void BothWorldsTest::leftOut(const std::string& what) {
  ::testing::Test::RecordProperty("left out", what);
  std::cout << "[ LEFT OUT ] " << what << std::endl;
}

}  // namespace glimvor::testing
