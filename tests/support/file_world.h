#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/access.h"
#include "platform/file_system.h"
#include "platform/walk.h"
#include "support/memory/file_system.h"
#include "support/memory/fixed_clock.h"
#include "support/memory/recording_console.h"

namespace glimvor::testing {

// A step of replacing a file, as a world can make it fail.
enum class ReplaceStep { Create, Write, Sync, Rename, SyncFolder };

// Where the file rules are played: the in-memory twin, or a temporary folder
// on the real disk that is the current directory while the world lives. The
// same case laid in both must come out the same; where it does not, the twin
// is wrong. Paths take "/" only and start at the world's top, which is the
// run's folder; "" is the top itself.
class FileWorld {
 public:
  virtual ~FileWorld() = default;

  virtual std::string name() const = 0;
  // Who the program runs as; another account that the world can give entries
  // to when `canGiveAway()`; whether the run is root's.
  virtual unsigned self() const = 0;
  virtual unsigned other() const = 0;
  virtual bool canGiveAway() const = 0;
  virtual bool root() const = 0;
  // Makes the coming runs root's; false where this world cannot.
  virtual bool becomeRoot() = 0;
  // How the program's messages name `user` and `group`.
  virtual std::string userLabel(unsigned user) const = 0;
  virtual std::string groupLabel(unsigned group) const = 0;
  // `path` from the top of the machine, as an absolute link or a message names it.
  virtual std::string absolute(std::string_view path) const = 0;

  // Set-up. Entries and the folders made on their way belong to `owner` of
  // makeAs (self until set), group alike.
  void makeAs(unsigned owner) { maker_ = owner; }
  virtual void addFile(std::string_view path, std::string_view bytes, unsigned mode = 0644) = 0;
  virtual void addFolder(std::string_view path, unsigned mode = 0755) = 0;
  virtual void addLink(std::string_view path, std::string_view target) = 0;
  virtual void addFifo(std::string_view path) = 0;
  void setOwner(std::string_view path, unsigned owner) { setOwner(path, owner, owner); }
  virtual void setOwner(std::string_view path, unsigned owner, unsigned group) = 0;
  virtual void setMode(std::string_view path, unsigned mode) = 0;
  // Removes the entry and, for a folder, everything in it.
  virtual void remove(std::string_view path) = 0;
  // A second name for the entry under `existing`; `from` moved to `to`, as
  // any writer of both folders could.
  virtual void addHardLink(std::string_view path, std::string_view existing) = 0;
  virtual void rename(std::string_view from, std::string_view to) = 0;
  // An access ACL on `path` (which has none yet) with the named entries
  // `named`, its mask what they and the owning group's entry grant, as
  // `setfacl -m` makes it; the folder `path` on a file system that keeps no
  // owners of this machine's. Each false where this world cannot lay it.
  virtual bool setAcl(std::string_view path, const std::vector<platform::AclEntry>& named) = 0;
  virtual bool setForeignOwners(std::string_view path) = 0;
  // The folder `path`, with what it holds, on a mount of its own made
  // read-only; false where this world cannot make one.
  virtual bool mountReadOnly(std::string_view path) = 0;
  // New bytes in place, as a writer would put them, just now.
  virtual void rewrite(std::string_view path, std::string_view bytes) = 0;
  // Another program takes (or, with false, lets go of) an advisory write
  // lock on part of the file `path`, as a BBS does around a change.
  virtual void lockForWriting(std::string_view path, bool locked) = 0;
  // Another run takes (or, with false, lets go of) the exclusive lock on the
  // whole file `path` that a run holds on its history.
  virtual void holdExclusiveLock(std::string_view path, bool locked) = 0;

  // The bytes of the regular file under exactly `path` (links not followed).
  virtual std::optional<std::string> contents(std::string_view path) const = 0;
  virtual std::optional<unsigned> modeOf(std::string_view path) const = 0;
  virtual std::optional<unsigned> ownerOf(std::string_view path) const = 0;
  // The names in the folder `path`.
  virtual std::set<std::string> namesIn(std::string_view path) const = 0;

  // The program's file system, started in the top.
  virtual platform::FileSystem& files() = 0;
  // The walk's view of the world from its top, as the program's walks see it:
  // nodes held as descriptors, lookups judged for who runs now.
  virtual std::unique_ptr<platform::WalkTree> walkTree() = 0;
  // Makes `step` of replacing `bulletin` fail with `error` in the next run;
  // false where this world cannot play it.
  virtual bool failStep(ReplaceStep step, std::string_view bulletin, std::error_code error) = 0;
  // The twin itself, in the memory world only.
  virtual platform::MemoryFileSystem* twin() { return nullptr; }
  // The top folder on disk, in the disk world only.
  virtual std::optional<std::filesystem::path> top() const { return std::nullopt; }

 protected:
  unsigned maker() const { return maker_.value_or(self()); }

 private:
  std::optional<unsigned> maker_;
};

// The top of `world` as a message or an absolute link starts it: "" in
// memory, the temporary folder on disk.
std::string topPath(const FileWorld& world);
// `text` with each field (such as "{top}") replaced by its value.
std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& fields);

// The world with the twin: running as user 1000, another account 666.
std::unique_ptr<FileWorld> makeMemoryWorld();
// The world on disk: running as this process does, another account uid 1
// (whose folders a run as root may work in, unlike the overflow id's).
std::unique_ptr<FileWorld> makeDiskWorld();

// A suite played in both worlds: its parameter names the world, "Memory" or
// "Disk" (instantiate it with kBothWorlds and worldName).
class BothWorldsTest : public ::testing::TestWithParam<std::string> {
 protected:
  bool inMemory() const { return GetParam() == "Memory"; }
  // A fresh world of this test's kind, for a case of a table.
  std::unique_ptr<FileWorld> freshWorld() const { return inMemory() ? makeMemoryWorld() : makeDiskWorld(); }
  // Notes a case left out in this world, so that a run shows what was not played.
  static void leftOut(const std::string& what);
};

inline const auto kBothWorlds = ::testing::Values(std::string("Memory"), std::string("Disk"));
inline std::string worldName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace glimvor::testing
