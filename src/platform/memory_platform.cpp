/*
 * Keeps a whole file system in memory as a list of nodes, where a node's index is its identity and
 * folders map names to indexes. Names are resolved by the walk functions, which see the nodes
 * through Tree. Readers and replacements hold a reference to the file system and work on its live
 * nodes, so it must outlive them. perform() logs the simulated operations and makes them fail as
 * failOperation() asked, while the hooks afterLookUp and beforeRead let a test change things
 * midway. enterRunFolder() sets the folder and the carried writers that later walks start with.
 */
#include "platform/memory_platform.h"

#include <algorithm>
#include <cstring>

namespace glimvor::platform {

namespace {

// An index no node can have: a lookup that ends with it and without an error found no such name.
constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);

std::error_code errorOf(std::errc error) { return std::make_error_code(error); }

}  // namespace

// The name walk's view: a handle is a node's number, which stays valid after
// its name is gone, as an open descriptor does.
class MemoryFileSystem::Tree {
 public:
  using Handle = std::size_t;

  explicit Tree(MemoryFileSystem& files) : files_(files) {}

  Handle start() const { return files_.runFolder_; }
  const std::string& startPath() const { return files_.runFolderPath_; }
  Handle root() const { return 0; }

  std::error_code infoOf(const Handle& node, NodeInfo& info) const {
    info = infoOf(node);
    return {};
  }

  LookedUp<Handle> lookUp(const Handle& folder, std::string_view name) const {
    LookedUp<Handle> found{kNoNode, {}, {}};
    const Node& dir = files_.nodes_[folder];
    if (dir.kind != NodeKind::Directory) {
      found.error = errorOf(std::errc::not_a_directory);
      return found;
    }
    // Looking up a name takes the search bit, listing takes the read bit: a folder of mode 0100
    // gives its owner the names they already know, but no listing.
    if (!files_.allowed(dir, 0100)) {
      found.error = errorOf(std::errc::permission_denied);
      return found;
    }
    // These two are never stored among the children, so they are answered from the folder itself
    // and its parent.
    if (name == "." || name == "..") {
      found.node = name == "." ? folder : dir.parent;
    } else if (const auto it = dir.children.find(name); it != dir.children.end()) {
      found.node = it->second;
    }
    if (found.node != kNoNode) found.info = infoOf(found.node);
    // Runs after the info was copied, so a change the hook makes is missing from this result. That
    // is how a test swaps a name between the look and the open.
    if (files_.afterLookUp) files_.afterLookUp(files_.pathIn(folder, name));
    return found;
  }

  std::error_code readLink(const Handle& link, std::string& target) const {
    target = files_.nodes_[link].linkTarget;
    return {};
  }

  std::error_code listNames(const Handle& folder, std::vector<std::string>& names) const {
    const Node& dir = files_.nodes_[folder];
    if (!files_.allowed(dir, 0400)) return errorOf(std::errc::permission_denied);
    for (const auto& [name, id] : dir.children) names.push_back(name);
    return {};
  }

  unsigned runningUser() const { return acting_.value_or(files_.runningUser); }
  // Changes only the user this Tree reports; files_.runningUser, which allowed() goes by, stays as
  // it is.
  void actAs(unsigned user) { acting_ = user; }
  bool hasAcl(const Handle& node) const { return files_.nodes_[node].acl; }
  bool foreignOwners(const Handle& folder) const { return files_.nodes_[folder].foreignOwners; }
  std::vector<unsigned> groupsOf(unsigned user) const {
    const auto it = files_.accounts.find(user);
    return it == files_.accounts.end() ? std::vector<unsigned>{} : it->second;
  }
  std::string userLabel(unsigned user) const { return "user " + std::to_string(user); }
  std::string groupLabel(unsigned group) const { return "group " + std::to_string(group); }

 private:
  NodeInfo infoOf(std::size_t id) const {
    const Node& node = files_.nodes_[id];
    // Names that are hard links to one node get the same index here, and so equal infos.
    return {node.kind, node.owner, node.group, node.permissions, 0, id, node.links};
  }

  MemoryFileSystem& files_;
  std::optional<unsigned> acting_;
};

namespace {

using MemoryResolved = Resolved<std::size_t>;

// Reads the node's bytes as they are at each read, so a test can change the
// file under an open reader, but never past the size it had at open.
class MemoryInputFile final : public InputFile {
 public:
  // Folder, name, size and version are recorded as they are at open, for unchangedSinceOpen() to
  // compare with later. The bytes are not copied.
  MemoryInputFile(MemoryFileSystem& files, std::size_t id)
      : files_(files), id_(id), folder_(files.node(id).parent), name_(files.node(id).name),
        size_(files.node(id).bytes.size()), version_(files.node(id).version) {}

  ReadResult read(std::span<unsigned char> buffer) override {
    // Taken before the hook runs, so the log shows the name the file had when the read began, even
    // if the hook renames it.
    const std::string path = files_.pathOf(id_);
    if (files_.beforeRead) files_.beforeRead(path, reads_);
    ++reads_;
    // A failed read leaves position_ alone but has been counted in reads_, so the next try gets
    // the same bytes and a new number.
    if (const std::error_code error = files_.perform("read " + path)) return {0, error};
    const std::string& bytes = files_.node(id_).bytes;
    // What the size at open still allows. With 100 bytes at open, 64 already read and a buffer of
    // 64, that is 36.
    const std::size_t wanted = std::min(buffer.size(), size_ - std::min(size_, position_));
    // What the file holds now. If those 100 bytes were cut to 80, n is 16 of the 36 wanted. The
    // inner min keeps the subtraction from wrapping when the file is now shorter than position_.
    const std::size_t n = std::min(wanted, bytes.size() - std::min(bytes.size(), position_));
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (n > 0) std::memcpy(buffer.data(), bytes.data() + position_, n);
    // Stays set for good: a file that shrank and grew again still counts as changed.
    if (n < wanted) endedEarly_ = true;
    position_ += n;
    return {n, {}};
  }

  std::uint64_t sizeAtOpen() const override { return size_; }

  bool unchangedSinceOpen() override {
    const auto& children = files_.node(folder_).children;
    const auto named = children.find(name_);
    // The version catches rewrite(), even with equal bytes. The name check catches a replaced
    // file, because place() puts a new node under the name.
    return !endedEarly_ && files_.node(id_).version == version_ && named != children.end() && named->second == id_;
  }

  std::chrono::nanoseconds sinceModified() override { return files_.node(id_).sinceModified; }

 private:
  MemoryFileSystem& files_;
  std::size_t id_;
  std::size_t folder_;
  std::string name_;
  std::size_t size_;
  std::uint64_t version_;
  std::size_t position_ = 0;
  int reads_ = 0;
  bool endedEarly_ = false;
};

class MemoryReplacement final : public Replacement {
 public:
  MemoryReplacement(MemoryFileSystem& files, std::size_t folder, std::string temporary, std::string target)
      : files_(files), folder_(folder), temporary_(std::move(temporary)), target_(std::move(target)) {}
  // The temporary goes even when a failure was asked for its removal, since a destructor has
  // nowhere to report one.
  ~MemoryReplacement() override {
    if (committed_) return;
    (void)files_.perform("remove " + path(temporary_));
    files_.unlink(folder_, temporary_);
  }
  // A copy would have its own destructor remove the same temporary.
  MemoryReplacement(const MemoryReplacement&) = delete;
  MemoryReplacement& operator=(const MemoryReplacement&) = delete;

  std::error_code write(std::string_view bytes) override {
    const std::error_code error = files_.perform("write " + path(temporary_));
    // The temporary must still stand under its name: at() throws std::out_of_range if it was
    // removed meanwhile.
    Node& node = files_.node(files_.node(folder_).children.at(temporary_));
    // A failing write has still put part of the bytes down, as a full disk does.
    node.bytes += error ? bytes.substr(0, bytes.size() / 2) : bytes;
    return error;
  }

  std::error_code commit() override {
    // A failure of the sync or the rename returns before anything has moved: the old file is
    // whole, and the destructor clears the temporary away.
    if (const std::error_code error = files_.perform("sync " + path(temporary_))) return error;
    if (const std::error_code error = files_.perform("rename " + path(temporary_) + " " + path(target_))) return error;
    const auto existing = files_.node(folder_).children.find(target_);
    // As with a real rename, a file cannot take the place of a folder, which may have appeared
    // under the name since the walk.
    if (existing != files_.node(folder_).children.end() && files_.node(existing->second).kind == NodeKind::Directory) {
      return errorOf(std::errc::is_a_directory);
    }
    // Copied out first, because unlink() clears the node's name. place() then gives the copy a new
    // index, so a reader opened on the old version keeps reading the old bytes.
    Node moved = files_.node(files_.node(folder_).children.at(temporary_));
    files_.unlink(folder_, temporary_);
    files_.place(folder_, target_, std::move(moved));
    // Set before the folder's sync: the new version is in place from here on, and even if that
    // last step fails the destructor has no temporary to remove.
    committed_ = true;
    return files_.perform("sync-folder " + files_.pathOf(folder_));
  }

 private:
  using Node = MemoryFileSystem::Node;
  std::string path(const std::string& name) const { return files_.pathIn(folder_, name); }

  MemoryFileSystem& files_;
  std::size_t folder_;
  std::string temporary_;
  std::string target_;
  bool committed_ = false;
};

class MemoryReplaceTarget final : public ReplaceTarget {
 public:
  MemoryReplaceTarget(MemoryFileSystem& files, const MemoryResolved& found)
      : ReplaceTarget(found.info), files_(files), folder_(found.folder), name_(found.name), info_(found.info) {}

  CreatedReplacement createReplacement() override {
    CreatedReplacement created;
    const std::string temporary = files_.temporaryNameFor(name_);
    // Logged before the folder's rights are judged, so a refused creation shows among the
    // operations too, and a failure asked for wins over permission_denied.
    created.error = files_.perform("create " + files_.pathIn(folder_, temporary));
    if (!created.error && !files_.mayWrite(files_.node(folder_))) created.error = errorOf(std::errc::permission_denied);
    if (created.error) return created;
    MemoryFileSystem::Node node;
    node.kind = NodeKind::RegularFile;
    node.owner = files_.runningUser;
    // An existing file's bits come from the walk's look, not from the file as it is now: 0600
    // stays 0600, while a new file gets 0644.
    node.permissions = exists() ? info_.permissions : 0644u;
    files_.place(folder_, temporary, std::move(node));
    created.replacement = std::make_unique<MemoryReplacement>(files_, folder_, temporary, name_);
    return created;
  }

  // Asks the same rights that createReplacement() meets, without logging an operation.
  ReplacePlan plan() const override {
    ReplacePlan plan;
    plan.path = files_.pathIn(folder_, name_);
    // A failure set with failOperation() does not show here, because perform() is not called.
    if (!files_.mayWrite(files_.node(folder_))) plan.refusal = errorOf(std::errc::permission_denied);
    return plan;
  }

 private:
  MemoryFileSystem& files_;
  std::size_t folder_;
  std::string name_;
  NodeInfo info_;
};

}  // namespace

// The top folder must be the first node: find(), pathOf() and makeFolders() take index 0 for it.
MemoryFileSystem::MemoryFileSystem() {
  Node top;
  top.owner = kUser;
  nodes_.push_back(std::move(top));
}

// Takes the right as the owner's bit and shifts it for the others: 0400 becomes 0040 for the group
// and 0004 for everyone else. Only the first class that fits counts, so an owner is refused by
// mode 0077 even though everyone else is let in. Root passes without a look at the bits.
bool MemoryFileSystem::allowed(const Node& node, unsigned ownerBit) const {
  if (runningUser == kRoot) return true;
  if (node.owner == runningUser) return (node.permissions & ownerBit) != 0;
  const auto account = accounts.find(runningUser);
  // A user without an entry in accounts belongs to no group here and is judged by the bits for
  // everyone else.
  const bool inGroup = account != accounts.end() &&
                       std::find(account->second.begin(), account->second.end(), node.group) != account->second.end();
  return (node.permissions & (inGroup ? ownerBit >> 3 : ownerBit >> 6)) != 0;
}

// Builds the path from the end by climbing the parents up to the top: "c", then "b/c", then
// "a/b/c". The top itself is ".", and a node whose last name was removed yields an empty last
// part.
std::string MemoryFileSystem::pathOf(std::size_t id) const {
  if (id == 0) return ".";
  std::string path = nodes_[id].name;
  for (std::size_t at = nodes_[id].parent; at != 0; at = nodes_[at].parent) path = nodes_[at].name + "/" + path;
  return path;
}

std::string MemoryFileSystem::pathIn(std::size_t folder, std::string_view name) const {
  // Names in the top folder stand alone, so that paths in the log read "x" and not "./x".
  return folder == 0 ? std::string(name) : pathOf(folder) + "/" + std::string(name);
}

std::string MemoryFileSystem::temporaryNameFor(std::string_view target) {
  // The counter is shared by all targets and never goes back, so no two temporaries get the same
  // number: "a.tmp-1", then "b.tmp-2".
  return std::string(target) + ".tmp-" + std::to_string(++temporaries_);
}

// Stands for one system operation. The first pending failure that matches and has no skips left is
// used up by it; the operation is logged whether it fails or not.
std::error_code MemoryFileSystem::perform(std::string operation) {
  std::error_code error;
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    // rfind() from position 0 can match only at the start, which makes this a prefix test.
    if (operation.rfind(it->prefix, 0) != 0) continue;
    // A failure that is still skipping uses up one skip and lets the search go on, so a later
    // entry can hit the same operation.
    if (it->skip-- > 0) continue;
    error = it->error;
    // Erasing invalidates the iterator, so the error is copied before and the loop left right
    // after.
    failures_.erase(it);
    break;
  }
  operations.push_back(std::move(operation));
  return error;
}

// With prefix "write " and skip 1, the first write goes through, the second fails and the third
// goes through again.
void MemoryFileSystem::failOperation(std::string prefix, std::error_code error, int skip) {
  failures_.push_back({std::move(prefix), error, skip});
}

// Puts a new node under the name and returns its index. A node that stood there loses the name but
// stays in the list, so handles to it remain valid.
std::size_t MemoryFileSystem::place(std::size_t folder, std::string_view name, Node node) {
  unlink(folder, name);
  node.parent = folder;
  node.name = std::string(name);
  ++node.version;
  nodes_.push_back(std::move(node));
  const std::size_t id = nodes_.size() - 1;
  nodes_[folder].children[std::string(name)] = id;
  return id;
}

void MemoryFileSystem::unlink(std::size_t folder, std::string_view name) {
  auto& children = nodes_[folder].children;
  const auto it = children.find(name);
  if (it == children.end()) return;
  Node& node = nodes_[it->second];
  // With other hard links left, only the count drops and the node keeps its recorded name.
  // Otherwise the name is cleared, but the node and its bytes stay for open readers.
  if (node.links > 1) {
    --node.links;
  } else {
    node.name.clear();
  }
  // Erased by iterator, not by name: removeName() passes a view of the node's own name, which may
  // have just been cleared.
  children.erase(it);
}

// Follows names exactly as stored: case matters, symbolic links are not followed and no
// permissions are checked.
std::optional<std::size_t> MemoryFileSystem::find(std::string_view path) const {
  std::size_t at = 0;
  for (const auto& part : resolution::split(path, "/", false)) {
    const auto it = nodes_[at].children.find(part.name);
    if (it == nodes_[at].children.end()) return std::nullopt;
    at = it->second;
  }
  return at;
}

// Works like mkdir -p: parts that exist are used as they are, the missing ones are made, and the
// index of the last is returned.
std::size_t MemoryFileSystem::makeFolders(std::string_view path) {
  std::size_t at = 0;
  for (const auto& part : resolution::split(path, "/", false)) {
    const auto it = nodes_[at].children.find(part.name);
    if (it != nodes_[at].children.end()) {
      at = it->second;
      continue;
    }
    Node folder;
    // When maker_ is set, new nodes belong to that user instead of the running one.
    folder.owner = maker_.value_or(runningUser);
    folder.group = groupOf(folder.owner);
    at = place(at, part.name, std::move(folder));
  }
  return at;
}

// The first group in the user's list. A user with no list or an empty one gets a group with their
// own number: 1001 gives 1001.
unsigned MemoryFileSystem::groupOf(unsigned user) const {
  const auto it = accounts.find(user);
  return it == accounts.end() || it->second.empty() ? user : it->second.front();
}

// For "a/b/c" makes "a" and "a/b" where they are missing, then places "c". Owner and group are
// overwritten here, so others can be given only afterwards, with setOwner().
void MemoryFileSystem::add(std::string_view path, Node node) {
  const std::size_t slash = path.rfind('/');
  const std::size_t folder = slash == std::string_view::npos ? 0 : makeFolders(path.substr(0, slash));
  node.owner = maker_.value_or(runningUser);
  node.group = groupOf(node.owner);
  place(folder, slash == std::string_view::npos ? path : path.substr(slash + 1), std::move(node));
}

void MemoryFileSystem::addFile(std::string_view path, std::string bytes, unsigned permissions) {
  Node node;
  node.kind = NodeKind::RegularFile;
  node.bytes = std::move(bytes);
  node.permissions = permissions;
  add(path, std::move(node));
}

// A folder that already exists is replaced by an empty one, so it has to be added before its
// contents.
void MemoryFileSystem::addDirectory(std::string_view path, unsigned permissions) {
  Node node;
  node.permissions = permissions;
  add(path, std::move(node));
}

// The target is stored as given and need not exist.
void MemoryFileSystem::addLink(std::string_view path, std::string target) {
  Node node;
  node.kind = NodeKind::SymbolicLink;
  node.linkTarget = std::move(target);
  node.permissions = 0777;
  add(path, std::move(node));
}

void MemoryFileSystem::addSpecial(std::string_view path) {
  Node node;
  node.kind = NodeKind::Other;
  node.permissions = 0666;
  add(path, std::move(node));
}

void MemoryFileSystem::setOwner(std::string_view path, unsigned owner, unsigned group) {
  // A path that leads nowhere is passed over in silence, here and in the setters below.
  if (const auto id = find(path)) {
    nodes_[*id].owner = owner;
    nodes_[*id].group = group;
  }
}

void MemoryFileSystem::setPermissions(std::string_view path, unsigned permissions) {
  if (const auto id = find(path)) nodes_[*id].permissions = permissions;
}

void MemoryFileSystem::setAcl(std::string_view path, bool acl) {
  if (const auto id = find(path)) nodes_[*id].acl = acl;
}

void MemoryFileSystem::setForeignOwners(std::string_view path) {
  if (const auto id = find(path)) nodes_[*id].foreignOwners = true;
}

void MemoryFileSystem::addHardLink(std::string_view path, std::string_view existing) {
  const auto id = find(existing);
  if (!id) return;
  const std::size_t slash = path.rfind('/');
  const std::size_t folder = slash == std::string_view::npos ? 0 : makeFolders(path.substr(0, slash));
  unlink(folder, slash == std::string_view::npos ? path : path.substr(slash + 1));
  // Both names now lead to one node, whose recorded parent and name stay those of the existing
  // entry; pathOf() therefore goes on giving the old path.
  nodes_[folder].children[std::string(slash == std::string_view::npos ? path : path.substr(slash + 1))] = *id;
  ++nodes_[*id].links;
}

void MemoryFileSystem::renameEntry(std::string_view from, std::string_view to) {
  const auto id = find(from);
  // The top folder has no name to move.
  if (!id || *id == 0) return;
  // The move is a copy under a new index: a handle from before still means the old node, which no
  // longer has a name.
  Node moved = nodes_[*id];
  unlink(moved.parent, moved.name);
  const std::size_t slash = to.rfind('/');
  const std::size_t folder = slash == std::string_view::npos ? 0 : makeFolders(to.substr(0, slash));
  const std::size_t placed = place(folder, slash == std::string_view::npos ? to : to.substr(slash + 1), std::move(moved));
  // The children still name the old index as their parent; without this, pathOf() and ".." would
  // lead through the node left behind.
  for (auto& [name, child] : nodes_[placed].children) nodes_[child].parent = placed;
}

void MemoryFileSystem::removeName(std::string_view path) {
  const auto id = find(path);
  if (id && *id != 0) unlink(nodes_[*id].parent, nodes_[*id].name);
}

// Changes the node in place, unlike place(): an open reader gets the new bytes, and the raised
// version tells it of the change. The file then counts as modified just now.
void MemoryFileSystem::rewrite(std::string_view path, std::string bytes) {
  const auto id = find(path);
  if (!id) return;
  nodes_[*id].bytes = std::move(bytes);
  ++nodes_[*id].version;
  nodes_[*id].sinceModified = {};
}

// An existing empty file gives an empty string; no value means that no regular file stands there.
std::optional<std::string> MemoryFileSystem::contents(std::string_view path) const {
  const auto id = find(path);
  if (!id || nodes_[*id].kind != NodeKind::RegularFile) return std::nullopt;
  return nodes_[*id].bytes;
}

std::optional<unsigned> MemoryFileSystem::permissionsOf(std::string_view path) const {
  const auto id = find(path);
  if (!id) return std::nullopt;
  return nodes_[*id].permissions;
}

std::optional<unsigned> MemoryFileSystem::ownerOf(std::string_view path) const {
  const auto id = find(path);
  if (!id) return std::nullopt;
  return nodes_[*id].owner;
}

// Walks the tree with a stack of folders still to visit. The stack yields no useful order, hence
// the sort at the end.
std::vector<std::string> MemoryFileSystem::allNames() const {
  std::vector<std::string> names;
  std::vector<std::size_t> pending{0};
  while (!pending.empty()) {
    const std::size_t at = pending.back();
    pending.pop_back();
    for (const auto& [name, id] : nodes_[at].children) {
      names.push_back(pathOf(id));
      pending.push_back(id);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunFolder MemoryFileSystem::enterRunFolder(const std::optional<std::string>& directory) {
  Tree tree(*this);
  auto [found, folder] = resolveRunFolder(tree, directory.value_or(workingPath));
  // On a problem the earlier run folder, its path and its writers stay in force.
  if (folder.problem) return folder;
  (void)perform("enter " + pathOf(found.node));
  runFolder_ = found.node;
  runFolderPath_ = folder.path;
  // Later walks start with these, so whoever could have arranged the way to the run folder counts
  // for each name opened from it.
  runFolderWriters_ = folder.carried;
  return folder;
}

OpenedInput MemoryFileSystem::openForReading(std::string_view name, const std::vector<Writer>& alsoCarried) {
  Tree tree(*this);
  // A copy, so that the writers added for this one name do not stick to later walks.
  Writers carried = runFolderWriters_;
  addWriters(carried, alsoCarried);
  const MemoryResolved found = resolveDosName(tree, name, WalkGoal::Read, carried);
  OpenedInput opened;
  opened.problem = problemForReading(found);
  if (opened.problem) return opened;
  // Opened afresh by name, as the real one is, and checked to be the file looked at.
  const std::string path = pathOf(found.node);
  const auto now = nodes_[found.folder].children.find(found.name);
  // Catches a name that was removed or led to another node since the look, before the open is
  // logged. After that, a failure asked for comes ahead of the check of the read bit.
  if (now == nodes_[found.folder].children.end() || now->second != found.node) {
    opened.problem = AccessProblem::of(AccessProblem::Kind::Swapped);
  } else if (const std::error_code error = perform("open " + path)) {
    opened.problem = AccessProblem::of(AccessProblem::Kind::Failed, error);
  } else if (!allowed(nodes_[found.node], 0400)) {
    opened.problem = AccessProblem::of(AccessProblem::Kind::Failed, errorOf(std::errc::permission_denied));
  } else {
    // Those who could have arranged the way to the file come first, then those who could write the
    // file itself.
    opened.writers = found.carried;
    addWriters(opened.writers,
               resolution::writersOfNode(tree, found.node, found.info, resolution::joined(found.folderPath, found.name), false));
    opened.file = std::make_unique<MemoryInputFile>(*this, found.node);
  }
  return opened;
}

// Only looks: the tree is not changed before createReplacement() is called on the result.
FoundTarget MemoryFileSystem::findReplaceTarget(std::string_view name) {
  Tree tree(*this);
  const MemoryResolved found = resolveDosName(tree, name, WalkGoal::Replace, runFolderWriters_);
  FoundTarget target;
  target.problem = problemForReplacing(found);
  if (!target.problem) target.target = std::make_unique<MemoryReplaceTarget>(*this, found);
  return target;
}

}  // namespace glimvor::platform
