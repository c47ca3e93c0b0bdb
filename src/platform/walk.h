#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/writers.h"

// The walk: a name is taken one part at a time from a held directory, and every
// step is judged on what was actually found there, so nothing can be swapped
// in between a check and a use. It carries the writers of every directory it
// passes (writers.h) and never drops them: each directory passed must be
// searchable, and what is read readable, by every one of them, since any of
// them could have renamed it into place. In a directory with writers no symbolic
// link is followed; elsewhere only links of root or of the user judged for are.
// ".." adds no writer: whoever could change where it leads could move the
// directory left, and was carried when that directory was entered.

namespace glimvor::platform {

// As many links as the kernel follows in one path.
inline constexpr int kMaxLinkHops = 40;

// A tree hands out nodes as integers, as O_PATH descriptors are: one stays the
// same node whatever happens to names. kNoNode is none.
inline constexpr int kNoNode = -1;

// The entry a lookup found, links not followed.
struct LookedUp {
  int node = kNoNode;
  NodeInfo info;          // kind Missing when there is no such entry
  std::error_code error;  // the lookup itself failed
};

// What the walk needs of a file system, and nothing more: the real one
// (`PosixTree`) and the in-memory twin both offer it, so the rule is written
// once and every test of it meets the product's own code. A tree owns every
// node it hands out until it is destroyed.
class WalkTree {
 public:
  virtual ~WalkTree() = default;

  // The directory relative names start from, and "/": held, or the error of opening it.
  virtual LookedUp start() = 0;
  virtual std::string startPath() const = 0;  // that directory's path, for messages
  virtual LookedUp root() = 0;
  // The entry `name` of the directory `directory`, links not followed.
  virtual LookedUp lookUp(int directory, std::string_view name) = 0;
  virtual std::error_code readLink(int link, std::string& target) const = 0;
  // Every name in the directory `directory`; an error when it could not be read to its end.
  virtual std::error_code listNames(int directory, std::vector<std::string>& names) const = 0;
  virtual AccessAcl accessAcl(int node) const = 0;  // as far as it can be read
  virtual bool foreignOwners(int directory) const = 0;  // its file system's owners mean nothing here
  // For messages alone: no account database decides who may do what.
  virtual std::string userLabel(unsigned user) const = 0;
  virtual std::string groupLabel(unsigned group) const = 0;
};

// What a walk is for: its last part is read, replaced, or worked in.
enum class WalkGoal { Read, Replace, EnterDirectory };

// Where a walk ended: the directory holding the last part, the entry's name in
// it as found (or as written, when missing), and the entry itself. A walk
// that stopped with a problem holds the directory it stood in, if any, and no
// entry: the problem names the entry it is about.
struct Resolved {
  int directory = kNoNode;
  NodeInfo directoryInfo;
  std::string directoryPath;  // as walked, for messages
  std::string name;
  int node = kNoNode;     // none when nothing stands under the name
  NodeInfo info;
  Writers carried;         // everyone who could have put the entry where it is
  Problem problem;         // set when the walk could not reach the last part
};

// Walks `name` the DOS way in `tree`, for `goal`, judged for the user `user`
// and carrying `carried` from the start: a name holding "\" is first tried
// with "/" alone as the separator and exact parts (a Linux name may hold a
// backslash); then, and for every other name, "\" and "/" both separate and
// each part missing as written is matched without regard to case (A to Z
// only, as DOS knew it). A name starting with a separator starts from the top.
Resolved resolveDosName(WalkTree& tree, std::string_view name, WalkGoal goal, const Writers& carried, unsigned user);

// Walks the Linux path `path` to the directory a run by `user` is to work in.
// Run by root in a directory of another user's, the run will act as that user,
// so the walk is made again judged for that user, and must meet the same directory.
std::pair<Resolved, RunDirectory> resolveRunDirectory(WalkTree& tree, std::string_view path, unsigned user);

// Why what a walk found cannot be read: the walk's own problem, nothing there,
// or something other than a regular file; no problem otherwise.
Problem problemForReading(const Resolved& found);

// Why what a walk found cannot be replaced: the walk's own problem, or
// something other than a regular file or nothing at all.
Problem problemForReplacing(const Resolved& found);

// The writers of `node` (writers.h) judged for `user`; for a directory, its file
// system counts too. A group is a writer as a group, whoever the account
// database lists in it.
Writers writersOfNode(WalkTree& tree, int node, const NodeInfo& info, const std::string& path, unsigned user);

// Everyone who could have put the file a walk for reading found under its
// name, or changed what it holds: what a walk its text chooses must carry.
Writers inputWriters(WalkTree& tree, const Resolved& found, unsigned user);

// The parts of the Linux path `path`, empty ones and "." dropped.
std::vector<std::string> pathParts(std::string_view path);

// `name` in the directory shown as `directory`, for messages.
std::string joined(const std::string& directory, std::string_view name);

}  // namespace glimvor::platform
