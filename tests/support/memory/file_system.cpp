/*
 * Models a Unix file tree in memory, with owners, modes, ACLs, hard links, locks and planned
 * failures. Nodes live in nodes_ and are known by index, with 0 as the top; a directory's children
 * map names to these ids, so several names can share one node. Set-up calls turn a path into an id
 * or a directory and name, then change the tree through place, link, unlink and move, which keep
 * link counts, versions and logged paths in step. Operations go through perform, which records
 * them and returns any failure planned by failOperation.
 */
#include "support/memory/file_system.h"

#include <algorithm>

#include "platform/walk.h"

namespace glimvor::platform {

// The top has to be the first node, since id 0 stands for it throughout. Nothing here erases from
// nodes_, so an id stays valid after its last name is gone.
MemoryFileSystem::MemoryFileSystem() {
  Node top;
  top.owner = kUser;
  nodes_.push_back(std::move(top));
}

// As the kernel judges it, by the same model the walk uses.
bool MemoryFileSystem::allowed(const Node& node, unsigned ownerBit) const {
  if (runningUser == kRoot) return true;
  const Rights rights = rightsOf(node.permissions, node.owner, node.group, node.acl);
  // `ownerBit` is given as the owner's bit of a mode; shifting it by 6 gives the plain right, so
  // 0200 becomes 2, write. The model then decides whether owner, group, ACL or others applies.
  return accountMay(rights, runningUser, heldGroups(), static_cast<Access>(ownerBit >> 6));
}

// A user without an account holds no groups, even though groupOf gives that user's entries a group
// of the same number.
std::vector<unsigned> MemoryFileSystem::heldGroups() const {
  const auto account = accounts.find(runningUser);
  return account == accounts.end() ? std::vector<unsigned>{} : account->second;
}

// Root may give any group, others only one they hold.
bool MemoryFileSystem::mayGiveGroup(unsigned group) const {
  const std::vector<unsigned> groups = heldGroups();
  return runningUser == kRoot || std::find(groups.begin(), groups.end(), group) != groups.end();
}

std::string MemoryFileSystem::pathOf(std::size_t id) const {
  if (id == 0) return ".";
  std::string path = nodes_[id].name;
  // Climbs through the parents until the top, which adds no part of its own, so paths come out as
  // "a/b" without a leading "./" or slash. A node with several names has just one recorded path.
  for (std::size_t at = nodes_[id].parent; at != 0; at = nodes_[at].parent) path = nodes_[at].name + "/" + path;
  return path;
}

std::string MemoryFileSystem::pathIn(std::size_t directory, std::string_view name) const {
  return directory == 0 ? std::string(name) : pathOf(directory) + "/" + std::string(name);
}

std::string MemoryFileSystem::temporaryNameFor(std::string_view target) {
  // The counter rises with each call, so two temporary files for one target get different names,
  // such as "x.tmp-1" and "x.tmp-2".
  return std::string(target) + ".tmp-" + std::to_string(++temporaries_);
}

std::error_code MemoryFileSystem::plannedFailure(const std::string& operation) {
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (operation.rfind(it->prefix, 0) != 0) continue;
    // With a skip of 1 the first match lowers it to 0 and passes, and the second fails. Passing
    // over this entry does not end the search: a later entry can still fail the same operation.
    if (it->skip-- > 0) continue;
    // Copied out first, because the erase destroys the entry. Erasing it makes each plan fail only
    // once.
    const std::error_code error = it->error;
    failures_.erase(it);
    return error;
  }
  return {};
}

std::error_code MemoryFileSystem::perform(std::string operation) {
  // Checked before the text is moved into the log. A failing operation is logged as well, so the
  // log shows what was attempted.
  const std::error_code error = plannedFailure(operation);
  operations.push_back(std::move(operation));
  return error;
}

void MemoryFileSystem::failOperation(std::string prefix, std::error_code error, int skip) {
  failures_.push_back({std::move(prefix), error, skip});
}

std::size_t MemoryFileSystem::place(std::size_t directory, std::string_view name, Node node) {
  // An entry already under this name is replaced: its node loses the name but stays in nodes_ for
  // whoever still holds its id.
  unlink(directory, name);
  node.parent = directory;
  node.name = std::string(name);
  node.links = 1;
  ++node.version;
  nodes_.push_back(std::move(node));
  const std::size_t id = nodes_.size() - 1;
  nodes_[directory].children[std::string(name)] = id;
  return id;
}

void MemoryFileSystem::link(std::size_t id, std::size_t directory, std::string_view name) {
  // Linking a node to a name it already has would otherwise remove that name and raise its version
  // for nothing.
  if (entryIn(directory, name) == id) return;
  unlink(directory, name);
  nodes_[directory].children[std::string(name)] = id;
  ++nodes_[id].links;
  ++nodes_[id].version;
  // A node with no recorded name takes this one as its path; a node that has one keeps it, and the
  // new name is just a further link.
  if (nodes_[id].name.empty()) {
    nodes_[id].parent = directory;
    nodes_[id].name = std::string(name);
  }
}

void MemoryFileSystem::unlink(std::size_t directory, std::string_view name) {
  auto& children = nodes_[directory].children;
  const auto it = children.find(name);
  if (it == children.end()) return;
  const std::size_t id = it->second;
  children.erase(it);
  Node& node = nodes_[id];
  --node.links;
  ++node.version;
  // If the removed name was not the recorded path, that path still holds and the search below can
  // be skipped.
  if (node.parent != directory || node.name != name) return;
  // The node's path, for the log, moves to a name it still has, if any.
  node.name.clear();
  // With "a/x" as the recorded path and "b/y" as a second name, removing "a/x" makes "b/y" the
  // path. If no link is left the loop does not start, and the name stays empty.
  for (std::size_t at = 0; at < nodes_.size() && node.links > 0 && node.name.empty(); ++at) {
    for (const auto& [other, child] : nodes_[at].children) {
      if (child != id) continue;
      node.parent = at;
      node.name = other;
      break;
    }
  }
}

void MemoryFileSystem::move(std::size_t fromDirectory, std::string_view fromName, std::size_t toDirectory,
                            std::string_view toName) {
  const std::optional<std::size_t> id = entryIn(fromDirectory, fromName);
  // Two names of one file: the kernel's rename does nothing.
  if (!id || entryIn(toDirectory, toName) == id) return;
  unlink(toDirectory, toName);
  // Erased directly and not through unlink, since the node keeps as many names as before: its link
  // count must not drop, nor its path be searched for anew.
  nodes_[fromDirectory].children.erase(nodes_[fromDirectory].children.find(fromName));
  nodes_[toDirectory].children[std::string(toName)] = *id;
  Node& node = nodes_[*id];
  // Only moving the recorded name changes the path; moving another hard link leaves it alone.
  if (node.parent == fromDirectory && node.name == fromName) {
    node.parent = toDirectory;
    node.name = std::string(toName);
  }
  ++node.version;
}

std::uint64_t MemoryFileSystem::linksOf(std::size_t id) const {
  const Node& node = nodes_[id];
  if (node.kind != NodeKind::Directory) return node.links;
  // Its name, its own ".", and the ".." of each directory in it.
  std::uint64_t links = 2;
  for (const auto& [name, child] : node.children) links += nodes_[child].kind == NodeKind::Directory ? 1 : 0;
  return links;
}

// Checks the directory itself and each one above it, so a mark covers all that lies below. The top
// is tested before the loop stops, as it can be marked too.
bool MemoryFileSystem::onReadOnlyMount(std::size_t directory) const {
  for (std::size_t at = directory;; at = nodes_[at].parent) {
    if (nodes_[at].readOnlyMount) return true;
    if (at == 0) return false;
  }
}

std::optional<std::size_t> MemoryFileSystem::find(std::string_view path) const {
  std::size_t at = 0;
  // Links are not followed: a symbolic link is found as itself, and a path leading through one
  // finds nothing, since a link has no children here.
  for (const std::string& part : pathParts(path)) {
    const auto it = nodes_[at].children.find(part);
    if (it == nodes_[at].children.end()) return std::nullopt;
    at = it->second;
  }
  return at;
}

// Only the directory has to exist, not the entry: "a/b" gives the id of "a" with the name "b", and
// a path without a slash belongs to the top.
std::optional<std::pair<std::size_t, std::string>> MemoryFileSystem::entryOf(std::string_view path) const {
  const std::size_t slash = path.rfind('/');
  const std::optional<std::size_t> directory = slash == std::string_view::npos ? 0 : find(path.substr(0, slash));
  if (!directory) return std::nullopt;
  return std::make_pair(*directory, std::string(slash == std::string_view::npos ? path : path.substr(slash + 1)));
}

std::size_t MemoryFileSystem::makeDirectories(std::string_view path) {
  std::size_t at = 0;
  for (const std::string& part : pathParts(path)) {
    const auto it = nodes_[at].children.find(part);
    if (it != nodes_[at].children.end()) {
      at = it->second;
      continue;
    }
    Node directory;
    // Directories made on the way get the same owner and group as an added entry, and the default
    // permissions of Node. Those already there are left alone.
    directory.owner = maker_.value_or(runningUser);
    directory.group = groupOf(directory.owner);
    at = place(at, part, std::move(directory));
  }
  return at;
}

// The first group of an account serves as its primary one. A user with no account or no groups
// gets a group of the user's own number.
unsigned MemoryFileSystem::groupOf(unsigned user) const {
  const auto it = accounts.find(user);
  return it == accounts.end() || it->second.empty() ? user : it->second.front();
}

// Common end of the add methods: it makes missing directories, sets owner and group over whatever
// the node carried, and replaces an entry of the same name.
void MemoryFileSystem::add(std::string_view path, Node node) {
  const std::size_t slash = path.rfind('/');
  const std::size_t directory = slash == std::string_view::npos ? 0 : makeDirectories(path.substr(0, slash));
  node.owner = maker_.value_or(runningUser);
  node.group = groupOf(node.owner);
  place(directory, slash == std::string_view::npos ? path : path.substr(slash + 1), std::move(node));
}

void MemoryFileSystem::addFile(std::string_view path, std::string bytes, unsigned permissions) {
  Node node;
  node.kind = NodeKind::RegularFile;
  node.bytes = std::move(bytes);
  node.permissions = permissions;
  add(path, std::move(node));
}

void MemoryFileSystem::addDirectory(std::string_view path, unsigned permissions) {
  // Relies on a default Node being a directory, so no kind is set.
  Node node;
  node.permissions = permissions;
  add(path, std::move(node));
}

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

// Raising the version lets a change be noticed even when the new values equal the old. An unknown
// path is ignored, as in the other setters here.
void MemoryFileSystem::setOwner(std::string_view path, unsigned owner, unsigned group) {
  if (const auto id = find(path)) {
    nodes_[*id].owner = owner;
    nodes_[*id].group = group;
    ++nodes_[*id].version;
  }
}

void MemoryFileSystem::setPermissions(std::string_view path, unsigned permissions) {
  if (const auto id = find(path)) {
    nodes_[*id].permissions = permissions;
    ++nodes_[*id].version;
  }
}

void MemoryFileSystem::setAcl(std::string_view path, const std::vector<AclEntry>& entries) {
  const auto id = find(path);
  if (!id) return;
  Node& node = nodes_[*id];
  if (node.acl.state != AccessAcl::State::Entries) {
    node.acl.state = AccessAcl::State::Entries;
    // Saved before the first ACL changes the mode, because from then on the mode's group bits show
    // the mask and no longer the owning group's own right.
    node.acl.owningGroupBits = (node.permissions >> 3) & 07;
  }
  // An entry with the same tag and id is replaced, not doubled, so repeated calls add up to one
  // list.
  for (const AclEntry& entry : entries) {
    const auto same = std::find_if(node.acl.named.begin(), node.acl.named.end(),
                                   [&](const AclEntry& e) { return e.tag == entry.tag && e.id == entry.id; });
    if (same == node.acl.named.end()) {
      node.acl.named.push_back(entry);
    } else {
      *same = entry;
    }
  }
  // Built anew from the owning group and all named entries, also those of earlier calls. With mode
  // 0640 and a named entry of bits 6, the mask is 4 | 6 = 6 and the mode becomes 0660.
  unsigned mask = node.acl.owningGroupBits;
  for (const AclEntry& entry : node.acl.named) mask |= entry.bits;
  node.permissions = (node.permissions & ~070u) | mask << 3;
  node.acl.mask = mask;
  ++node.version;
}

void MemoryFileSystem::setForeignOwners(std::string_view path) {
  if (const auto id = find(path)) nodes_[*id].foreignOwners = true;
}

void MemoryFileSystem::setReadOnlyMount(std::string_view path) {
  if (const auto id = find(path)) nodes_[*id].readOnlyMount = true;
}

std::error_code MemoryFileSystem::newFileRefusal(std::size_t directory) const {
  // Comes before the rights check and does not look at the user, so root is refused on a read-only
  // mount as well.
  if (onReadOnlyMount(directory)) return std::make_error_code(std::errc::read_only_file_system);
  if (!allowed(nodes_[directory], 0200)) return std::make_error_code(std::errc::permission_denied);
  return {};
}

std::error_code MemoryFileSystem::renameRefusal(std::size_t directory, std::string_view name) const {
  const Node& directoryNode = nodes_[directory];
  const std::optional<std::size_t> old = entryIn(directory, name);
  // The refusal concerns only an existing entry in a sticky directory (01000). There a user other
  // than root has to own the directory or the entry about to be replaced.
  if (!old || runningUser == kRoot || (directoryNode.permissions & 01000u) == 0) return {};
  if (directoryNode.owner == runningUser || nodes_[*old].owner == runningUser) return {};
  return std::make_error_code(std::errc::operation_not_permitted);
}

void MemoryFileSystem::addHardLink(std::string_view path, std::string_view existing) {
  const auto id = find(existing);
  if (!id) return;
  const std::size_t slash = path.rfind('/');
  const std::size_t directory = slash == std::string_view::npos ? 0 : makeDirectories(path.substr(0, slash));
  link(*id, directory, slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void MemoryFileSystem::renameEntry(std::string_view from, std::string_view to) {
  const auto source = entryOf(from);
  // Checked before the target's directories are made, so a missing source leaves no empty
  // directories behind.
  if (!source || !entryIn(source->first, source->second)) return;
  const std::size_t slash = to.rfind('/');
  const std::size_t directory = slash == std::string_view::npos ? 0 : makeDirectories(to.substr(0, slash));
  move(source->first, source->second, directory, slash == std::string_view::npos ? to : to.substr(slash + 1));
}

// Takes away a single name; the node lives on under its other names, and a directory's contents
// are not touched, unlike in removeAll.
void MemoryFileSystem::removeName(std::string_view path) {
  if (const auto entry = entryOf(path)) unlink(entry->first, entry->second);
}

void MemoryFileSystem::removeAll(std::string_view path) {
  const auto entry = entryOf(path);
  if (!entry) return;
  // The contents go first, so link counts inside fall too, and a directory still held by its id is
  // seen as empty.
  if (const auto id = entryIn(entry->first, entry->second)) empty(*id);
  unlink(entry->first, entry->second);
}

void MemoryFileSystem::empty(std::size_t id) {
  if (nodes_[id].kind != NodeKind::Directory) return;
  while (!nodes_[id].children.empty()) {
    // A copy, not a reference: unlink erases this very map entry and still compares the name
    // afterwards.
    const auto [name, child] = *nodes_[id].children.begin();
    empty(child);
    unlink(id, name);
  }
}

void MemoryFileSystem::rewrite(std::string_view path, std::string bytes) {
  const auto id = find(path);
  if (!id) return;
  // The same node stays in place, so owner, mode and every hard link are kept while version and
  // age show the change.
  nodes_[*id].bytes = std::move(bytes);
  ++nodes_[*id].version;
  nodes_[*id].sinceModified = {};
}

// Empties the file but leaves version and age as they were, unlike rewrite.
void MemoryFileSystem::truncationUnderWay(std::string_view path) {
  if (const auto id = find(path)) nodes_[*id].bytes.clear();
}

void MemoryFileSystem::passTime(std::chrono::nanoseconds time) {
  // Ages every node, also those without a name; only the ones rewritten later start again from
  // zero.
  for (Node& node : nodes_) node.sinceModified += time;
}

std::optional<std::size_t> MemoryFileSystem::entryIn(std::size_t directory, std::string_view name) const {
  const auto& children = nodes_[directory].children;
  const auto found = children.find(name);
  if (found == children.end()) return std::nullopt;
  return found->second;
}

void MemoryFileSystem::lockForWriting(std::string_view path, bool locked) {
  // The lock is a mark on the node, so it holds under each of the file's hard links and follows a
  // rename.
  if (const auto id = find(path)) nodes_[*id].writeLocked = locked;
}

void MemoryFileSystem::holdExclusiveLock(std::string_view path, bool locked) {
  if (const auto id = find(path)) nodes_[*id].exclusivelyLocked = locked;
}

std::optional<std::string> MemoryFileSystem::contents(std::string_view path) const {
  const auto id = find(path);
  // A directory, link or special file gives nothing, which differs from the empty string of an
  // empty regular file.
  if (!id || nodes_[*id].kind != NodeKind::RegularFile) return std::nullopt;
  return nodes_[*id].bytes;
}

std::optional<unsigned> MemoryFileSystem::ownerOf(std::string_view path) const {
  const auto id = find(path);
  if (!id) return std::nullopt;
  return nodes_[*id].owner;
}

std::optional<unsigned> MemoryFileSystem::permissionsOf(std::string_view path) const {
  const auto id = find(path);
  if (!id) return std::nullopt;
  return nodes_[*id].permissions;
}

std::vector<std::string> MemoryFileSystem::allNames() const {
  std::vector<std::string> names;
  // Walks the tree with a stack of directories still to visit, starting at the top, which is not
  // listed itself. The stack gives no useful order, hence the sort at the end.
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

}  // namespace glimvor::platform
