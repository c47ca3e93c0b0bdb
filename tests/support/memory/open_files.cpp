#include <algorithm>
#include <cstring>

#include "support/memory/file_system.h"
#include "support/memory/tree.h"

namespace glimvor::platform {

namespace {

using memory_detail::errorOf;

Problem swapped(const std::string& where) { return Problem::at(Problem::Kind::Swapped, std::string(where)); }

}  // namespace

// Reads the node's bytes as they are at each read, so a test can change the
// file under an open reader, but never past the size it had at open.
class MemoryFileSystem::Input final : public InputFile {
 public:
  // The node `id`, opened under `name` in `directory`.
  Input(MemoryFileSystem& files, std::size_t id, std::size_t directory, std::string name)
      : files_(files), id_(id), directory_(directory), name_(std::move(name)), size_(files.node(id).bytes.size()),
        version_(files.node(id).version) {}

  ReadResult read(std::span<unsigned char> buffer) override {
    const std::string path = files_.pathOf(id_);
    // The hook runs before the bytes are fetched, so a change it makes shows in this same read. It
    // may also add nodes and move the list, so no reference to a node is held across it.
    if (files_.beforeRead) files_.beforeRead(path, reads_);
    ++reads_;
    // A failing read counts as a read but leaves the position where it was, so a further read
    // starts at the same byte.
    if (const std::error_code error = files_.perform("read " + path)) return {0, error};
    const std::string& bytes = files_.node(id_).bytes;
    // The inner minimum keeps the subtraction from wrapping below zero. With a size of 250 at
    // open, position 200 and a buffer of 100, 50 bytes are wanted; if the file has since shrunk to
    // 220, the next line leaves 20.
    const std::size_t wanted = std::min(buffer.size(), size_ - std::min(size_, position_));
    const std::size_t n = std::min(wanted, bytes.size() - std::min(bytes.size(), position_));
    if (n > 0) std::memcpy(buffer.data(), bytes.data() + position_, n);
    // Fewer bytes than the size at open promised means the file shrank under the reader, which
    // unchangedSinceOpen() must report.
    if (n < wanted) endedEarly_ = true;
    position_ += n;
    return {n, {}};
  }

  std::uint64_t sizeAtOpen() const override { return size_; }

  bool unchangedSinceOpen() override {
    const auto& children = files_.node(directory_).children;
    const auto named = children.find(name_);
    const Node& node = files_.node(id_);
    return !endedEarly_ && node.version == version_ && node.bytes.size() == size_ && named != children.end() &&
           named->second == id_;
  }

  std::chrono::nanoseconds sinceModified() override { return files_.node(id_).sinceModified; }

  bool lockedForWriting() override { return files_.node(id_).writeLocked; }

  ~Input() override {
    if (locked_) files_.node(id_).exclusivelyLocked = false;
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  std::error_code tryLockExclusively() override {
    if (locked_) return {};
    if (const std::error_code error = files_.perform("lock " + files_.pathOf(id_))) return error;
    if (files_.node(id_).exclusivelyLocked) return errorOf(std::errc::resource_unavailable_try_again);
    files_.node(id_).exclusivelyLocked = locked_ = true;
    return {};
  }

 private:
  MemoryFileSystem& files_;
  std::size_t id_;
  std::size_t directory_;
  std::string name_;
  std::size_t size_;
  std::uint64_t version_;
  std::size_t position_ = 0;
  int reads_ = 0;
  bool endedEarly_ = false;
  bool locked_ = false;  // this one holds the node's flock lock
};

class MemoryFileSystem::Replacing final : public Replacement {
 public:
  // The new version, node `file`, under `temporary` in `directory`.
  Replacing(MemoryFileSystem& files, std::size_t directory, std::size_t file, std::string temporary, std::string target,
            std::string where, std::optional<std::size_t> replaces)
      : files_(files), directory_(directory), file_(file), temporary_(std::move(temporary)), target_(std::move(target)),
        where_(std::move(where)), replaces_(replaces) {}
  ~Replacing() override {
    if (committed_) return;
    (void)files_.perform("remove " + path(temporary_));
    // As the real one: only a name that still leads to its own file.
    if (files_.entryIn(directory_, temporary_) == file_) files_.unlink(directory_, temporary_);
  }
  Replacing(const Replacing&) = delete;
  Replacing& operator=(const Replacing&) = delete;

  Problem write(std::string_view bytes) override {
    const std::error_code error = files_.perform("write " + path(temporary_));
    Node& node = files_.node(file_);
    // A failing write has still put part of the bytes down, as a full disk does.
    node.bytes += error ? bytes.substr(0, bytes.size() / 2) : bytes;
    return Problem::failure(error, where_);
  }

  Problem commit() override {
    if (const std::error_code error = files_.perform("sync " + path(temporary_))) return Problem::failure(error, where_);
    // As the real one: the name must still lead to what the attributes came from.
    if (files_.entryIn(directory_, target_) != replaces_) return swapped(where_);
    return Problem::failure(commitSteps(), where_);
  }

 private:
  std::error_code commitSteps() {
    if (const std::error_code error = files_.perform("rename " + path(temporary_) + " " + path(target_))) return error;
    if (const std::error_code error = files_.renameRefusal(directory_, target_)) return error;
    const auto existing = files_.node(directory_).children.find(target_);
    if (existing != files_.node(directory_).children.end() && files_.node(existing->second).kind == NodeKind::Directory) {
      return errorOf(std::errc::is_a_directory);
    }
    files_.move(directory_, temporary_, directory_, target_);
    committed_ = true;
    return files_.perform("sync-directory " + files_.pathOf(directory_));
  }

  std::string path(const std::string& name) const { return files_.pathIn(directory_, name); }

  MemoryFileSystem& files_;
  std::size_t directory_;
  std::size_t file_;  // written through, as through a descriptor, whatever its name
  std::string temporary_;
  std::string target_;
  std::string where_;  // as walked
  std::optional<std::size_t> replaces_;  // the node the attributes came from, none for a new file
  bool committed_ = false;
};

class MemoryFileSystem::Target final : public ReplaceTarget {
 public:
  Target(MemoryFileSystem& files, const Resolved& found)
      : ReplaceTarget(found.info), files_(files), directory_(static_cast<std::size_t>(found.directory)), name_(found.name),
        where_(joined(found.directoryPath, found.name)), info_(found.info), openDirectory_(!found.carried.empty()) {}

  ProblemOr<Replacement> createReplacement() override {
    ProblemOr<Replacement> created;
    if (files_.entryIn(directory_, name_) != replaced()) {
      created.problem = swapped(where_);
      return created;
    }
    const std::string temporary = files_.temporaryNameFor(name_);
    std::error_code error = files_.perform("create " + files_.pathIn(directory_, temporary));
    if (!error) error = files_.newFileRefusal(directory_);
    created.problem = Problem::failure(error, where_);
    if (created.problem) return created;
    const std::size_t file = files_.place(directory_, temporary, newVersion());
    created.value = std::make_unique<Replacing>(files_, directory_, file, temporary, name_, where_, replaced());
    return created;
  }

  // Asks the same rights that createReplacement() meets, without logging an operation.
  ReplacePlan plan() const override {
    ReplacePlan plan;
    plan.path = files_.pathIn(directory_, name_);
    std::error_code refusal = files_.newFileRefusal(directory_);
    if (!refusal) refusal = files_.renameRefusal(directory_, name_);
    plan.refusal = Problem::failure(refusal, where_);
    const Node& directory = files_.nodes_[directory_];
    plan.directoryOwner = {directory.owner, "user " + std::to_string(directory.owner)};  // as the twin's walk labels one
    plan.directoryMode = directory.permissions;
    return plan;
  }

 private:
  // The temporary as the real one makes it: the running user's, in its own
  // group or a set-group-ID directory's; then, where no one else could have
  // arranged the way, the old file's owner (root only) and group (root, or
  // a member of it); its permission bits and access ACL, the group class
  // taking the other class's where the group could not be kept, or a new
  // file's bits under the umask 022. No group or other write bit where
  // others could have arranged the way.
  Node newVersion() const {
    const Node& directory = files_.node(directory_);
    Node node;
    node.kind = NodeKind::RegularFile;
    node.owner = files_.runningUser;
    node.group = (directory.permissions & 02000u) != 0 ? directory.group : files_.groupOf(files_.runningUser);
    unsigned mode = 0644;
    if (exists()) {
      if (!openDirectory_ && files_.runningUser == kRoot) node.owner = info_.owner;
      if (!openDirectory_ && files_.mayGiveGroup(info_.group)) node.group = info_.group;
      const bool groupKept = node.group == info_.group;
      mode = info_.permissions & 0777u;
      if (!groupKept) mode = (mode & ~070u) | (mode & 07u) << 3;
      if (openDirectory_) mode &= ~022u;
      node.acl = files_.node(info_.inode).acl;
      if (node.acl.state == AccessAcl::State::Entries && (!node.acl.mask || !groupKept)) {
        node.acl.owningGroupBits = (mode >> 3) & 07u;
      }
      if (node.acl.mask) node.acl.mask = (mode >> 3) & 07u;
    } else if (openDirectory_) {
      mode &= ~022u;
    }
    node.permissions = mode;
    return node;
  }

  // The node the lookup found under the name; none where it found no file.
  std::optional<std::size_t> replaced() const {
    // The inode number in this file system is the node's index, so it compares directly with what
    // entryIn() returns.
    return exists() ? std::optional<std::size_t>(info_.inode) : std::nullopt;
  }

  MemoryFileSystem& files_;
  std::size_t directory_;
  std::string name_;
  std::string where_;  // as walked
  NodeInfo info_;
  bool openDirectory_;  // someone besides root and the running user could have arranged the way
};

std::unique_ptr<WalkTree> MemoryFileSystem::walkTree() { return std::make_unique<Tree>(*this); }

RunDirectory MemoryFileSystem::enterRunDirectory(const std::optional<std::string>& named) {
  Tree tree(*this);
  // A relative directory is walked after the path the run was started in, as the real one's after $PWD.
  std::string path = named.value_or(workingPath);
  if (named && (named->empty() || named->front() != '/')) {
    path = workingPath + (workingPath.ends_with('/') ? "" : "/") + *named;
  }
  auto [found, directory] = resolveRunDirectory(tree, path, runningUser);
  if (directory.problem) return directory;
  (void)perform("enter " + pathOf(static_cast<std::size_t>(found.node)));
  runDirectory_ = static_cast<std::size_t>(found.node);
  runDirectoryPath_ = directory.path;
  runDirectoryWriters_ = directory.carried;
  return directory;
}

OpenedInput MemoryFileSystem::openForReading(std::string_view name, const std::vector<Writer>& alsoCarried) {
  Tree tree(*this);
  Writers carried = runDirectoryWriters_;
  addWriters(carried, alsoCarried);
  const Resolved found = resolveDosName(tree, name, WalkGoal::Read, carried, runningUser);
  OpenedInput opened;
  opened.problem = problemForReading(found);
  if (opened.problem) return opened;
  // Opened afresh by name, as the real one is, and checked to be the file looked at.
  const auto node = static_cast<std::size_t>(found.node);
  const auto directory = static_cast<std::size_t>(found.directory);
  const std::string path = pathOf(node);
  const std::string where = joined(found.directoryPath, found.name);
  const auto now = nodes_[directory].children.find(found.name);
  if (now == nodes_[directory].children.end() || now->second != node) {
    opened.problem = Problem::at(Problem::Kind::Swapped, where);
  } else if (const std::error_code error = perform("open " + path)) {
    opened.problem = Problem::failure(error, where);
  } else if (!allowed(nodes_[node], 0400)) {
    opened.problem = Problem::failure(errorOf(std::errc::permission_denied), where);
    const Node& file = nodes_[node];
    opened.problem.detail = DeniedFile{{file.owner, tree.userLabel(file.owner)}, file.permissions};
  } else {
    opened.writers = inputWriters(tree, found, runningUser);
    opened.path = where;
    opened.file = std::make_unique<Input>(*this, node, directory, found.name);
  }
  return opened;
}

ProblemOr<ReplaceTarget> MemoryFileSystem::findReplaceTarget(std::string_view name) {
  Tree tree(*this);
  const Resolved found = resolveDosName(tree, name, WalkGoal::Replace, runDirectoryWriters_, runningUser);
  ProblemOr<ReplaceTarget> target;
  target.problem = problemForReplacing(found);
  if (!target.problem) target.value = std::make_unique<Target>(*this, found);
  return target;
}

}  // namespace glimvor::platform
