#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_system.h"
#include "platform/walk.h"
#include "platform/writers.h"

namespace glimvor::platform {

// A file system in memory that keeps the real one's rules: nodes that are
// inodes (one identity across renames, as many names as links, alive while
// open or held after their last name is gone), directories, symbolic links with owners, a
// running user with permission bits checked, and the same name walk as the
// real file system (DOS case matching, the link rule). Paths given to its own
// set-up calls take "/" only and start at the top, which is also the current
// directory.
class MemoryFileSystem final : public FileSystem {
 public:
  static constexpr unsigned kRoot = 0;
  static constexpr unsigned kUser = 1000;

  MemoryFileSystem();

  // Who the program runs as; root may read and write everything.
  unsigned runningUser = kUser;
  // The accounts there are: each user's groups, its own group first. A user
  // id not listed has no account.
  std::map<unsigned, std::vector<unsigned>> accounts{{kRoot, {kRoot}}, {kUser, {kUser}}};
  // The path the run was started in, walked from the top when no directory is given.
  std::string workingPath = "/";

  // Set-up. Missing directories on the way are made, owned like the new entry;
  // an entry already under the name is replaced.
  void addFile(std::string_view path, std::string bytes, unsigned permissions = 0644);
  void addDirectory(std::string_view path, unsigned permissions = 0755);
  // A symbolic link to `target`, a Linux path from the link's directory or from the top.
  void addLink(std::string_view path, std::string target);
  // A FIFO, device or socket: something that is neither a file nor a directory.
  void addSpecial(std::string_view path);
  // Owner of what the set-up calls make from now on; the running user until
  // set. The group is the owner's own group, or the same number without an account.
  void makeAsUser(unsigned owner) { maker_ = owner; }
  // Changes the owner and group, the permission bits, of the entry under
  // exactly `path`; gives it the access ACL entries `entries` as `setfacl -m`
  // would, the mask made to grant what they and the owning group's grant.
  void setOwner(std::string_view path, unsigned owner, unsigned group);
  void setPermissions(std::string_view path, unsigned permissions);
  void setAcl(std::string_view path, const std::vector<AclEntry>& entries);
  // Marks the directory as on a file system whose owners say nothing of this machine's.
  void setForeignOwners(std::string_view path);
  // Marks the directory as on a file system mounted read-only: it takes no new file.
  void setReadOnlyMount(std::string_view path);
  // A second name for the entry under `existing`.
  void addHardLink(std::string_view path, std::string_view existing);
  // Moves an entry to another name, as any writer of both directories could; the
  // node keeps its identity, and a directory its contents.
  void renameEntry(std::string_view from, std::string_view to);
  // Takes the entry away from its directory; an open reader keeps reading it,
  // and a directory keeps what it holds, as one renamed out of reach does.
  void removeName(std::string_view path);
  // Removes the entry and, for a directory, everything in it, as `rm -r` does;
  // what is open or held lives on, without names.
  void removeAll(std::string_view path);
  // Changes a file's bytes in place, as a writer would, just now (files are
  // made long before the run); open readers see it.
  void rewrite(std::string_view path, std::string bytes);
  // Empties the file as a look finds it while the kernel is still truncating
  // it: the new size beside the old times (rewrite then finishes the change).
  void truncationUnderWay(std::string_view path);
  // Lets `time` pass for every file, which the twin's time otherwise does
  // not: what was modified just now ages by as much.
  void passTime(std::chrono::nanoseconds time);
  // Another process takes (or, with false, drops) an advisory write lock on
  // part of the file under exactly `path`, as a BBS does around a change.
  void lockForWriting(std::string_view path, bool locked = true);
  // Another process takes (or, with false, drops) the exclusive whole-file
  // lock (flock) on the file under exactly `path`, as another run does.
  void holdExclusiveLock(std::string_view path, bool locked = true);

  // The bytes of the regular file under exactly `path` (links not followed).
  std::optional<std::string> contents(std::string_view path) const;
  // The owner and the permission bits of the entry under exactly `path`.
  std::optional<unsigned> ownerOf(std::string_view path) const;
  std::optional<unsigned> permissionsOf(std::string_view path) const;
  // Every path there is, directories included, in byte order.
  std::vector<std::string> allNames() const;

  // What the program did, one line each, with paths from the top: "open P",
  // "read P", "create P", "write P", "sync P", "rename P Q", "sync-directory P"
  // (the top directory is "."), "remove P", "lock P".
  std::vector<std::string> operations;
  // The next operation starting with `prefix` fails with `error`, once `skip`
  // of them have passed; each planned failure strikes once. Besides the
  // logged ones, the walk's "list P" (reading the directory P) and "look P" (the
  // entry P, links not followed) can fail, as getdents64 and openat can.
  void failOperation(std::string prefix, std::error_code error, int skip = 0);
  // Runs after each part of a name is looked up, with the path looked at;
  // a test swaps entries here to play the race between a lookup and a use.
  std::function<void(const std::string& path)> afterLookUp;
  // Runs before each read of an open file, with its path and the reads before it.
  std::function<void(const std::string& path, int readsBefore)> beforeRead;

  // The walk's own view of it (the tree the walk goes through), for the walk's tests.
  std::unique_ptr<WalkTree> walkTree();

  RunDirectory enterRunDirectory(const std::optional<std::string>& named) override;
  OpenedInput openForReading(std::string_view name, const std::vector<Writer>& alsoCarried) override;
  ProblemOr<ReplaceTarget> findReplaceTarget(std::string_view name) override;

 private:
  // The walk's view of this file system (memory/tree.h), and the objects the
  // file system hands out; they reach its nodes as the kernel reaches inodes.
  class Tree;
  class Input;
  class Replacing;
  class Target;

  struct Node {
    NodeKind kind = NodeKind::Directory;
    std::string bytes;
    std::string linkTarget;
    unsigned owner = 0;
    unsigned group = 0;
    unsigned permissions = 0755;
    std::uint64_t links = 1;  // a file's names; 0 once it has none
    AccessAcl acl;  // its mask shows in the group bits, as the kernel keeps it
    bool foreignOwners = false;
    bool readOnlyMount = false;
    std::uint64_t version = 0;  // moves on with every change, like a change time
    std::chrono::nanoseconds sinceModified = std::chrono::hours(1);  // as of any moment: the twin's time stands still
    bool writeLocked = false;  // another process holds an advisory write lock on part of it
    bool exclusivelyLocked = false;  // someone holds its flock lock
    // One of its names, for the log's paths: a directory's only one, empty once it has none.
    std::size_t parent = 0;
    std::string name;
    std::map<std::string, std::size_t, std::less<>> children;
  };
  struct PlannedFailure {
    std::string prefix;
    std::error_code error;
    int skip;
  };

  Node& node(std::size_t id) { return nodes_[id]; }
  // The path from the top of node `id` ("." for the top), and of `name` in `directory`.
  std::string pathOf(std::size_t id) const;
  std::string pathIn(std::size_t directory, std::string_view name) const;
  // A fresh temporary name beside `target`: "<target>.tmp-1", "-2" and so on.
  std::string temporaryNameFor(std::string_view target);
  // Logs `operation` and tells whether a planned failure strikes it.
  std::error_code perform(std::string operation);
  // The error of the planned failure that strikes `operation`, if one does.
  std::error_code plannedFailure(const std::string& operation);
  // Why the kernel would refuse a new file in `directory`, or a rename over
  // `name` there (the sticky rule: only root, the directory's owner or the
  // file's may); nothing where it would not.
  std::error_code newFileRefusal(std::size_t directory) const;
  std::error_code renameRefusal(std::size_t directory, std::string_view name) const;
  // Gives the new `node` the entry `name` in `directory`, replacing what stands there.
  std::size_t place(std::size_t directory, std::string_view name, Node node);
  // The node under exactly `name` in `directory`, if any.
  std::optional<std::size_t> entryIn(std::size_t directory, std::string_view name) const;
  // The directory and the last part of `path`, where the directory is there.
  std::optional<std::pair<std::size_t, std::string>> entryOf(std::string_view path) const;
  // As link(2), unlink(2) and rename(2): a name more or less for node `id`,
  // which lives on (open, or held) without any; a node moved keeps its
  // identity, and a directory its contents, its descriptors following it.
  void link(std::size_t id, std::size_t directory, std::string_view name);
  void unlink(std::size_t directory, std::string_view name);
  void move(std::size_t fromDirectory, std::string_view fromName, std::size_t toDirectory, std::string_view toName);
  // Takes every entry out of the directory `id` and those in it, as a removal of
  // the whole tree does; nothing for a file.
  void empty(std::size_t id);
  // Its link count as stat shows it: a directory's counts the directories in it.
  std::uint64_t linksOf(std::size_t id) const;
  // Whether the directory is on a read-only mount: its own, or one above it.
  bool onReadOnlyMount(std::size_t directory) const;
  bool allowed(const Node& node, unsigned ownerBit) const;
  // The groups the running user holds, and whether it may give a file of
  // its own `group` (root, or a member of it).
  std::vector<unsigned> heldGroups() const;
  bool mayGiveGroup(unsigned group) const;
  unsigned groupOf(unsigned user) const;
  std::optional<std::size_t> find(std::string_view path) const;
  std::size_t makeDirectories(std::string_view path);
  void add(std::string_view path, Node node);

  std::vector<Node> nodes_;  // 0 is the top directory
  std::vector<PlannedFailure> failures_;
  std::optional<unsigned> maker_;
  int temporaries_ = 0;
  std::size_t runDirectory_ = 0;
  std::string runDirectoryPath_ = ".";
  std::vector<Writer> runDirectoryWriters_;
};

}  // namespace glimvor::platform
