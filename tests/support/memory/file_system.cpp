#include "support/memory/file_system.h"

#include <algorithm>

#include "platform/walk.h"

namespace glimvor::platform {

MemoryFileSystem::MemoryFileSystem() {
  Node top;
  top.owner = kUser;
  nodes_.push_back(std::move(top));
}

// As the kernel judges it, by the same model the walk uses.
bool MemoryFileSystem::allowed(const Node& node, unsigned ownerBit) const {
  if (runningUser == kRoot) return true;
  const auto account = accounts.find(runningUser);
  const std::vector<unsigned> groups = account == accounts.end() ? std::vector<unsigned>{} : account->second;
  const Rights rights = rightsOf(node.permissions, node.owner, node.group, node.acl);
  return accountMay(rights, runningUser, groups, static_cast<Access>(ownerBit >> 6));
}

std::string MemoryFileSystem::pathOf(std::size_t id) const {
  if (id == 0) return ".";
  std::string path = nodes_[id].name;
  for (std::size_t at = nodes_[id].parent; at != 0; at = nodes_[at].parent) path = nodes_[at].name + "/" + path;
  return path;
}

std::string MemoryFileSystem::pathIn(std::size_t folder, std::string_view name) const {
  return folder == 0 ? std::string(name) : pathOf(folder) + "/" + std::string(name);
}

std::string MemoryFileSystem::temporaryNameFor(std::string_view target) {
  return std::string(target) + ".tmp-" + std::to_string(++temporaries_);
}

std::error_code MemoryFileSystem::perform(std::string operation) {
  std::error_code error;
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (operation.rfind(it->prefix, 0) != 0) continue;
    if (it->skip-- > 0) continue;
    error = it->error;
    failures_.erase(it);
    break;
  }
  operations.push_back(std::move(operation));
  return error;
}

void MemoryFileSystem::failOperation(std::string prefix, std::error_code error, int skip) {
  failures_.push_back({std::move(prefix), error, skip});
}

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
  if (node.links > 1) {
    --node.links;
  } else {
    node.name.clear();
  }
  children.erase(it);
}

std::optional<std::size_t> MemoryFileSystem::find(std::string_view path) const {
  std::size_t at = 0;
  for (const std::string& part : pathParts(path)) {
    const auto it = nodes_[at].children.find(part);
    if (it == nodes_[at].children.end()) return std::nullopt;
    at = it->second;
  }
  return at;
}

std::size_t MemoryFileSystem::makeFolders(std::string_view path) {
  std::size_t at = 0;
  for (const std::string& part : pathParts(path)) {
    const auto it = nodes_[at].children.find(part);
    if (it != nodes_[at].children.end()) {
      at = it->second;
      continue;
    }
    Node folder;
    folder.owner = maker_.value_or(runningUser);
    folder.group = groupOf(folder.owner);
    at = place(at, part, std::move(folder));
  }
  return at;
}

unsigned MemoryFileSystem::groupOf(unsigned user) const {
  const auto it = accounts.find(user);
  return it == accounts.end() || it->second.empty() ? user : it->second.front();
}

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

void MemoryFileSystem::addFolder(std::string_view path, unsigned permissions) {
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

void MemoryFileSystem::setOwner(std::string_view path, unsigned owner, unsigned group) {
  if (const auto id = find(path)) {
    nodes_[*id].owner = owner;
    nodes_[*id].group = group;
  }
}

void MemoryFileSystem::setPermissions(std::string_view path, unsigned permissions) {
  if (const auto id = find(path)) nodes_[*id].permissions = permissions;
}

void MemoryFileSystem::setAcl(std::string_view path, const std::vector<AclEntry>& entries) {
  const auto id = find(path);
  if (!id) return;
  Node& node = nodes_[*id];
  if (node.acl.state != AccessAcl::State::Entries) {
    node.acl.state = AccessAcl::State::Entries;
    node.acl.owningGroupBits = (node.permissions >> 3) & 07;
  }
  for (const AclEntry& entry : entries) {
    const auto same = std::find_if(node.acl.named.begin(), node.acl.named.end(),
                                   [&](const AclEntry& e) { return e.tag == entry.tag && e.id == entry.id; });
    if (same == node.acl.named.end()) {
      node.acl.named.push_back(entry);
    } else {
      *same = entry;
    }
  }
  unsigned mask = node.acl.owningGroupBits;
  for (const AclEntry& entry : node.acl.named) mask |= entry.bits;
  node.permissions = (node.permissions & ~070u) | mask << 3;
  node.acl.mask = mask;
}

void MemoryFileSystem::setForeignOwners(std::string_view path) {
  if (const auto id = find(path)) nodes_[*id].foreignOwners = true;
}

void MemoryFileSystem::setReadOnlyMount(std::string_view path) {
  if (const auto id = find(path)) nodes_[*id].readOnlyMount = true;
}

std::error_code MemoryFileSystem::newFileRefusal(std::size_t folder) const {
  if (nodes_[folder].readOnlyMount) return std::make_error_code(std::errc::read_only_file_system);
  if (!allowed(nodes_[folder], 0200)) return std::make_error_code(std::errc::permission_denied);
  return {};
}

std::error_code MemoryFileSystem::renameRefusal(std::size_t folder, std::string_view name) const {
  const Node& folderNode = nodes_[folder];
  const std::optional<std::size_t> old = entryIn(folder, name);
  if (!old || runningUser == kRoot || (folderNode.permissions & 01000u) == 0) return {};
  if (folderNode.owner == runningUser || nodes_[*old].owner == runningUser) return {};
  return std::make_error_code(std::errc::operation_not_permitted);
}

void MemoryFileSystem::addHardLink(std::string_view path, std::string_view existing) {
  const auto id = find(existing);
  if (!id) return;
  const std::size_t slash = path.rfind('/');
  const std::size_t folder = slash == std::string_view::npos ? 0 : makeFolders(path.substr(0, slash));
  unlink(folder, slash == std::string_view::npos ? path : path.substr(slash + 1));
  nodes_[folder].children[std::string(slash == std::string_view::npos ? path : path.substr(slash + 1))] = *id;
  ++nodes_[*id].links;
}

void MemoryFileSystem::renameEntry(std::string_view from, std::string_view to) {
  const auto id = find(from);
  if (!id || *id == 0) return;
  Node moved = nodes_[*id];
  unlink(moved.parent, moved.name);
  const std::size_t slash = to.rfind('/');
  const std::size_t folder = slash == std::string_view::npos ? 0 : makeFolders(to.substr(0, slash));
  const std::size_t placed = place(folder, slash == std::string_view::npos ? to : to.substr(slash + 1), std::move(moved));
  for (auto& [name, child] : nodes_[placed].children) nodes_[child].parent = placed;
}

void MemoryFileSystem::removeName(std::string_view path) {
  const auto id = find(path);
  if (id && *id != 0) unlink(nodes_[*id].parent, nodes_[*id].name);
}

void MemoryFileSystem::rewrite(std::string_view path, std::string bytes) {
  const auto id = find(path);
  if (!id) return;
  nodes_[*id].bytes = std::move(bytes);
  ++nodes_[*id].version;
  nodes_[*id].sinceModified = {};
}

void MemoryFileSystem::passTime(std::chrono::nanoseconds time) {
  for (Node& node : nodes_) node.sinceModified += time;
}

std::optional<std::size_t> MemoryFileSystem::entryIn(std::size_t folder, std::string_view name) const {
  const auto& children = nodes_[folder].children;
  const auto found = children.find(name);
  if (found == children.end()) return std::nullopt;
  return found->second;
}

void MemoryFileSystem::lockForWriting(std::string_view path, bool locked) {
  if (const auto id = find(path)) nodes_[*id].writeLocked = locked;
}

void MemoryFileSystem::holdExclusiveLock(std::string_view path, bool locked) {
  if (const auto id = find(path)) nodes_[*id].exclusivelyLocked = locked;
}

std::optional<std::string> MemoryFileSystem::contents(std::string_view path) const {
  const auto id = find(path);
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
