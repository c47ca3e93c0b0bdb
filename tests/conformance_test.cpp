// The twin held against the disk. Each row is a sequence of operations, the
// program's own (a lookup for a file to replace, the replacement's steps, an
// open for reading, a walk's lookups in a directory it holds) among those of
// other writers (renames, links, removals), played unchanged in the twin and
// in a temporary directory on disk. What each step saw and what the directory
// holds at the end, every entry's kind, contents, owner, group, mode, ACL,
// link count and identity (which entries are the same node, never the
// numbers), must be the same in both; where they part, the twin is wrong.

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/walk.h"
#include "platform/writers.h"
#include "support/file_world.h"

namespace glimvor::testing {
namespace {

using platform::AclEntry;
using platform::NodeKind;
using platform::Problem;

// The accounts of the rows, the same numbers in both worlds: the BBS's
// account (1000, its own group 1000), another account, and a group shared
// by several.
constexpr unsigned kBbs = 1000;
constexpr unsigned kOther = 1001;
constexpr unsigned kShared = 1100;

// What a row needs of the disk beyond a temporary directory.
enum class Needs { Nothing, Root, Mount };

std::string octal(unsigned mode) {
  std::ostringstream text;
  text << std::oct << mode;
  return "0" + text.str();
}

std::string kindName(NodeKind kind) {
  switch (kind) {
    case NodeKind::Missing: return "missing";
    case NodeKind::Directory: return "directory";
    case NodeKind::RegularFile: return "file";
    case NodeKind::SymbolicLink: return "link";
    case NodeKind::Other: return "other";
  }
  return "?";
}

// A problem as both worlds can show it: its kind, the system's reason and the name.
std::string problemText(const Problem& problem) {
  static constexpr const char* kKinds[] = {
      "none", "missing", "not a directory", "failed", "listing failed", "untrusted link", "not a regular file", "swapped",
      "link in an open directory", "beyond a writer", "shared hard link", "ambiguous", "run directory unknown",
      "run directory unnamed", "root in an open directory", "no account", "overflow owner", "rights not taken",
      "relative run directory unknown"};
  static_assert(std::size(kKinds) == static_cast<std::size_t>(Problem::Kind::RelativeRunDirectoryUnknown) + 1);
  if (!problem) return "ok";
  std::string text = kKinds[static_cast<std::size_t>(problem.kind)];
  if (problem.error) text += " (" + problem.error.message() + ")";
  return text + " at " + problem.where;
}

// One row played in one world: set-up through the world, the program's
// operations through its file system and walk tree, and what each showed,
// one line at a time.
class Sequence {
 public:
  Sequence(FileWorld& world, bool asRoot) : world_(world), tree_(world.walkTree()) {
    if (world.twin() == nullptr) previousUmask_ = ::umask(022);  // the twin's new files get 0644
    if (asRoot) {
      world.becomeRoot();
      world.makeAs(0);
      me_ = 0;
    } else if (::geteuid() == 0 && world.twin() == nullptr) {
      // On disk a run as root plays the row as the BBS's account, as the twin does.
      world.setOwner("", kBbs, kBbs);
      as(kBbs, {kBbs});
    } else {
      me_ = world.self();
    }
    world.setOwner("", me_, me_);
    world.setMode("", 0755);
  }
  ~Sequence() {
    replacements_.clear();
    targets_.clear();
    inputs_.clear();
    tree_.reset();
    if (acting_) {
      (void)!::seteuid(0);
      (void)!::setegid(0);
      (void)!::setgroups(rootGroups_.size(), rootGroups_.data());
    }
    if (previousUmask_) ::umask(*previousUmask_);
  }
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  FileWorld& world() { return world_; }
  // The account the row runs as when it is not root's.
  unsigned me() const { return me_; }
  // What the world could not lay, when it could not.
  const std::optional<std::string>& unlaid() const { return unlaid_; }

  // From now on the program runs as `user` holding `groups`, its own first
  // (root rows only); in the twin the account database says the same.
  void as(unsigned user, std::vector<unsigned> groups) {
    if (platform::MemoryFileSystem* twin = world_.twin()) {
      twin->accounts[user] = groups;
      twin->runningUser = user;
      return;
    }
    if (!acting_) {
      rootGroups_.resize(static_cast<std::size_t>(::getgroups(0, nullptr)));
      rootGroups_.resize(static_cast<std::size_t>(::getgroups(static_cast<int>(rootGroups_.size()), rootGroups_.data())));
      acting_ = true;
    }
    const std::vector<gid_t> held(groups.begin(), groups.end());
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_EQ(::setgroups(held.size(), held.data()), 0);
    ASSERT_EQ(::setegid(groups.front()), 0);
    ASSERT_EQ(::seteuid(user), 0);
  }

  // Lays a read-only mount; a row the world cannot lay it in is left out.
  void mountReadOnly(std::string_view path) {
    if (!world_.mountReadOnly(path)) unlaid_ = "a read-only mount";
  }
  void acl(std::string_view path, const std::vector<AclEntry>& named) {
    if (!world_.setAcl(path, named)) unlaid_ = "an access ACL";
  }
  void failStep(ReplaceStep step, std::string_view bulletin) {
    if (!world_.failStep(step, bulletin, std::make_error_code(std::errc::no_space_on_device))) unlaid_ = "that failure";
  }

  // The program looks for `name` to replace; the number of the lookup.
  int look(std::string_view name) {
    platform::ProblemOr<platform::ReplaceTarget> found = world_.files().findReplaceTarget(name);
    std::string line = "look " + std::string(name) + ": " + problemText(found.problem);
    if (found.value) line += found.value->exists() ? (found.value->readOnly() ? ", read-only" : ", exists") : ", new";
    note(line);
    targets_.push_back(std::move(found.value));
    return static_cast<int>(targets_.size()) - 1;
  }
  // What replacing the file of look `at` would meet.
  void plan(int at) {
    if (targets_.at(at)) note("plan: " + problemText(targets_.at(at)->plan().refusal));
  }
  // Creates the new version of look `at`'s file; the number of the replacement.
  int begin(int at) {
    std::unique_ptr<platform::Replacement> replacement;
    if (targets_.at(at)) {
      platform::ProblemOr<platform::Replacement> created = targets_.at(at)->createReplacement();
      note("create: " + problemText(created.problem));
      replacement = std::move(created.value);
    }
    replacements_.push_back(std::move(replacement));
    return static_cast<int>(replacements_.size()) - 1;
  }
  // Writes `bytes` into replacement `at` and commits it, each step told;
  // then lets it go, as a run does, with whatever temporary it left.
  void complete(int at, std::string_view bytes) {
    const std::unique_ptr<platform::Replacement> replacement = std::move(replacements_.at(at));
    if (replacement == nullptr) return;
    const Problem written = replacement->write(bytes);
    note("write: " + problemText(written));
    if (written) return;  // as a run, which commits nothing it could not write whole
    note("commit: " + problemText(replacement->commit()));
  }
  // The whole replacement of look `at`'s file by `bytes`.
  void finish(int at, std::string_view bytes) { complete(begin(at), bytes); }
  void replace(std::string_view name, std::string_view bytes) { finish(look(name), bytes); }

  // The program opens `name` for reading; the number of the open.
  int open(std::string_view name) {
    platform::OpenedInput opened = world_.files().openForReading(name, {});
    note("open " + std::string(name) + ": " + problemText(opened.problem) + (opened.file ? " as " + opened.path : ""));
    inputs_.push_back(std::move(opened.file));
    return static_cast<int>(inputs_.size()) - 1;
  }
  // Reads open `at` to its end: what it held, and whether it still counts as unchanged.
  void read(int at) {
    platform::InputFile* file = inputs_.at(at).get();
    if (file == nullptr) return;
    std::string bytes;
    unsigned char buffer[64];
    for (;;) {
      const platform::ReadResult got = file->read(buffer);
      bytes.append(reinterpret_cast<const char*>(buffer), got.bytes);
      if (got.error) note("read error: " + got.error.message());
      if (got.bytes < sizeof buffer) break;
    }
    note("read \"" + bytes + "\"" + (file->unchangedSinceOpen() ? ", unchanged" : ", changed"));
  }

  // The walk's descriptor of the directory `path`, looked up part by part from the top.
  int hold(std::string_view path) {
    platform::LookedUp held = tree_->start();
    for (const std::string& part : platform::pathParts(path)) {
      held = tree_->lookUp(held.node, part);
      if (held.node == platform::kNoNode) {
        note("hold " + std::string(path) + ": " + (held.error ? held.error.message() : "missing"));
        return platform::kNoNode;
      }
    }
    note("hold " + (path.empty() ? std::string("the top") : std::string(path)) + ": " + identity(held.info));
    return held.node;
  }
  // The entry `name` of the held directory `directory`, as a lookup there meets it now.
  void lookUpIn(int directory, std::string_view name) {
    const platform::LookedUp found = tree_->lookUp(directory, name);
    std::string line = "in held, " + std::string(name) + ": ";
    if (found.error) {
      line += found.error.message();
    } else {
      line += found.info.kind == NodeKind::Missing ? "missing" : entry(*tree_, found.node, found.info);
    }
    note(line);
  }

  void note(std::string line) { lines_.push_back(std::move(line)); }

  // Everything the row showed, then every entry the top holds, as root sees
  // it where the tests run as root.
  std::string transcript() {
    platform::MemoryFileSystem* twin = world_.twin();
    if (twin != nullptr && ::getuid() == 0) twin->runningUser = platform::MemoryFileSystem::kRoot;
    if (acting_) (void)!::seteuid(0);
    std::vector<std::string> lines = lines_;
    const std::unique_ptr<platform::WalkTree> tree = world_.walkTree();
    const platform::LookedUp top = tree->start();
    lines.push_back("top: " + entry(*tree, top.node, top.info));
    list(*tree, top.node, "", lines);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

 private:
  // Who `id` is in this row: root, the row's own account, the others by role.
  std::string account(unsigned id) const {
    if (id == 0) return "root";
    if (id == me_ && me_ != 0) return "me";
    if (id == kBbs) return "bbs";
    if (id == kOther) return "other";
    if (id == kShared) return "shared";
    return std::to_string(id);
  }

  // Which node, as an equality: the same letter for the same node wherever it was met.
  std::string identity(const platform::NodeInfo& info) {
    const auto key = std::make_pair(info.device, info.inode);
    const auto [it, added] = nodes_.try_emplace(key, nodes_.size());
    return "#" + std::to_string(it->second + 1);
  }

  std::string entry(platform::WalkTree& tree, int node, const platform::NodeInfo& info) {
    std::string text = kindName(info.kind) + " " + identity(info) + " links " + std::to_string(info.links) + " " +
                       account(info.owner) + ":" + account(info.group) + " " + octal(info.permissions);
    const platform::AccessAcl acl = tree.accessAcl(node);
    if (acl.state == platform::AccessAcl::State::Entries) {
      text += " acl group " + octal(acl.owningGroupBits);
      std::vector<AclEntry> named = acl.named;
      std::sort(named.begin(), named.end(), [](const AclEntry& a, const AclEntry& b) {
        return std::make_pair(a.tag, a.id) < std::make_pair(b.tag, b.id);
      });
      for (const AclEntry& e : named) {
        text += std::string(e.tag == AclEntry::Tag::User ? " user " : " group ") + account(e.id) + " " + octal(e.bits);
      }
      if (acl.mask) text += " mask " + octal(*acl.mask);
    } else if (acl.state == platform::AccessAcl::State::Unreadable) {
      text += " acl unreadable";
    }
    if (info.kind == NodeKind::SymbolicLink) {
      std::string target;
      (void)tree.readLink(node, target);
      text += " -> " + target;
    }
    return text;
  }

  void list(platform::WalkTree& tree, int directory, const std::string& prefix, std::vector<std::string>& lines) {
    std::vector<std::string> names;
    if (const std::error_code error = tree.listNames(directory, names)) {
      lines.push_back(prefix + "*: " + error.message());
      return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (name == "." || name == "..") continue;
      const platform::LookedUp found = tree.lookUp(directory, name);
      const std::string path = prefix + name;
      std::string line = path + ": " + entry(tree, found.node, found.info);
      if (found.info.kind == NodeKind::RegularFile) line += " \"" + world_.contents(path).value_or("?") + "\"";
      lines.push_back(line);
      if (found.info.kind == NodeKind::Directory) list(tree, found.node, path + "/", lines);
    }
  }

  FileWorld& world_;
  std::unique_ptr<platform::WalkTree> tree_;  // the program's held descriptors
  unsigned me_ = kBbs;
  bool acting_ = false;  // on disk, the effective ids changed for the row
  std::vector<gid_t> rootGroups_;
  std::optional<mode_t> previousUmask_;
  std::optional<std::string> unlaid_;
  std::vector<std::unique_ptr<platform::ReplaceTarget>> targets_;
  std::vector<std::unique_ptr<platform::Replacement>> replacements_;
  std::vector<std::unique_ptr<platform::InputFile>> inputs_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> nodes_;
  std::vector<std::string> lines_;
};

struct Row {
  std::string name;
  Needs needs;
  std::function<void(Sequence&)> steps;
};
// A failing row is named, not dumped byte by byte.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Lays `path` owned by `owner` and `group`, made as root.
void addOwned(FileWorld& world, std::string_view path, std::string_view bytes, unsigned mode, unsigned owner,
              unsigned group) {
  world.addFile(path, bytes, mode);
  world.setOwner(path, owner, group);
  world.setMode(path, mode);
}

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"CreateWhereThereIsNone", Needs::Nothing,
       [](Sequence& s) {
         s.world().addDirectory("pub");
         s.replace("pub/BULL.ANS", "new");
         s.open("pub/BULL.ANS");
         s.read(0);
       }},
      {"ReplaceOwnFileKeepsItsMode", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("BULL.ANS", "old", 0640);
         const int held = s.hold("");
         s.lookUpIn(held, "BULL.ANS");
         s.replace("BULL.ANS", "new");
         s.lookUpIn(held, "BULL.ANS");
       }},
      {"RenamedAwayAndBackSinceTheLook", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("BULL.ANS", "old");
         const int look = s.look("BULL.ANS");
         s.world().rename("BULL.ANS", "AWAY");
         s.world().rename("AWAY", "BULL.ANS");
         s.finish(look, "new");
       }},
      {"RenamedAwaySinceTheLook", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("BULL.ANS", "old");
         const int look = s.look("BULL.ANS");
         s.world().rename("BULL.ANS", "AWAY");
         s.finish(look, "new");
       }},
      {"DirectoryRenamedUnderAHeldDescriptor", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("pub/BULL.ANS", "old");
         s.world().addDirectory("other");
         const int held = s.hold("pub");
         s.world().rename("pub", "other/pub2");
         s.lookUpIn(held, "BULL.ANS");
         s.lookUpIn(held, "..");
         s.hold("other/pub2");
         s.hold("other");
       }},
      {"DirectoryRemovedUnderAHeldDescriptor", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("pub/BULL.ANS", "old");
         s.world().addFile("pub/sub/DEEP.ANS", "deep");
         const int held = s.hold("pub");
         const int look = s.look("pub/BULL.ANS");
         s.world().remove("pub");
         s.lookUpIn(held, "BULL.ANS");
         s.lookUpIn(held, "sub");
         s.plan(look);
         s.finish(look, "new");
       }},
      {"DirectoryRenamedBetweenLookAndReplacement", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("pub/BULL.ANS", "old");
         const int look = s.look("pub/BULL.ANS");
         s.world().rename("pub", "pub2");
         s.finish(look, "new");
       }},
      {"DirectoryRenamedDuringTheWrite", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("pub/BULL.ANS", "old", 0640);
         const int replacement = s.begin(s.look("pub/BULL.ANS"));
         s.world().rename("pub", "pub2");
         s.complete(replacement, "new");
       }},
      {"FileRenamedOverAnotherWhileRead", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("USERS.DAT", "first");
         s.world().addFile("NEWER.DAT", "second");
         const int open = s.open("USERS.DAT");
         s.world().rename("NEWER.DAT", "USERS.DAT");
         s.read(open);
         s.read(s.open("USERS.DAT"));
       }},
      {"OpenFileRenamedAwayAndBack", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("USERS.DAT", "same");
         const int open = s.open("USERS.DAT");
         s.world().rename("USERS.DAT", "AWAY.DAT");
         s.world().rename("AWAY.DAT", "USERS.DAT");
         s.read(open);
       }},
      {"NameRemovedWhileRead", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("USERS.DAT", "kept");
         const int open = s.open("USERS.DAT");
         s.world().remove("USERS.DAT");
         s.read(open);
       }},
      {"HardLinkedFileReplaced", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("BULL.ANS", "old");
         s.world().addHardLink("SAVED.ANS", "BULL.ANS");
         const int top = s.hold("");
         s.lookUpIn(top, "SAVED.ANS");
         s.replace("BULL.ANS", "new");
         s.lookUpIn(top, "SAVED.ANS");
         s.world().remove("SAVED.ANS");
         s.world().addHardLink("pub/SECOND.ANS", "BULL.ANS");
       }},
      {"SymbolicLinkToTheBulletin", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("real/BULL.ANS", "old");
         s.world().addLink("BULL.ANS", "real/BULL.ANS");
         s.replace("BULL.ANS", "new");
         s.read(s.open("BULL.ANS"));
       }},
      {"DetoursThroughDotDot", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("BULL.ANS", "old");
         s.world().addDirectory("pub/sub");
         s.world().addLink("way", "pub/sub");
         s.replace("pub/../BULL.ANS", "new");
         s.replace("way/../OTHER.ANS", "through the link");
         s.replace("pub/sub/../../pub/BULL.ASC", "plain");
         s.read(s.open("pub/sub/../../BULL.ANS"));
       }},
      {"AclKeptThroughTheReplacement", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("BULL.ANS", "old", 0640);
         s.acl("BULL.ANS", {{AclEntry::Tag::User, kOther, 06}, {AclEntry::Tag::Group, kShared, 04}});
         s.replace("BULL.ANS", "new");
       }},
      {"DirectoryRefusesANewFile", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("pub/BULL.ANS", "old");
         s.world().setMode("pub", 0555);
         const int look = s.look("pub/BULL.ANS");
         s.plan(look);
         s.finish(look, "new");
         s.world().setMode("pub", 0755);
       }},
      {"CreateFails", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("GLIMVORS.ANS", "old");
         s.failStep(ReplaceStep::Create, "GLIMVORS.ANS");
         s.replace("GLIMVORS.ANS", "new");
       }},
      {"WriteFails", Needs::Nothing,
       [](Sequence& s) {
         s.world().addFile("GLIMVORS.ANS", "old");
         s.failStep(ReplaceStep::Write, "GLIMVORS.ANS");
         s.replace("GLIMVORS.ANS", "new");
       }},
      {"RootReplacesAnotherAccountsFile", Needs::Root,
       [](Sequence& s) {
         s.world().addDirectory("pub");
         addOwned(s.world(), "pub/BULL.ANS", "old", 0640, kBbs, kBbs);
         addOwned(s.world(), "pub/BULL.ASC", "old", 0664, kBbs, kShared);
         s.replace("pub/BULL.ANS", "new");
         s.replace("pub/BULL.ASC", "new");
         s.replace("pub/NEW.ANS", "new");
       }},
      {"OwnerReplacesItsFile", Needs::Root,
       [](Sequence& s) {
         s.world().addDirectory("pub");
         s.world().setOwner("pub", kBbs, kBbs);
         addOwned(s.world(), "pub/OWN.ANS", "old", 0640, kBbs, kBbs);
         addOwned(s.world(), "pub/SHARED.ANS", "old", 0664, kBbs, kShared);
         addOwned(s.world(), "pub/STRANGE.ANS", "old", 0640, kBbs, kOther);
         s.as(kBbs, {kBbs, kShared});
         s.replace("pub/OWN.ANS", "new");
         s.replace("pub/SHARED.ANS", "new");
         s.replace("pub/STRANGE.ANS", "new");
         s.replace("pub/NEW.ANS", "new");
       }},
      {"OwnerWithoutTheFilesGroup", Needs::Root,
       [](Sequence& s) {
         s.world().addDirectory("pub");
         s.world().setOwner("pub", kBbs, kBbs);
         addOwned(s.world(), "pub/BULL.ANS", "old", 0664, kBbs, kShared);
         s.acl("pub/BULL.ANS", {{AclEntry::Tag::User, kOther, 04}});
         s.as(kBbs, {kBbs});
         s.replace("pub/BULL.ANS", "new");
       }},
      {"SetGroupIdDirectory", Needs::Root,
       [](Sequence& s) {
         s.world().addDirectory("pub");
         s.world().setOwner("pub", kBbs, kShared);
         s.world().setMode("pub", 02755);
         addOwned(s.world(), "pub/OWN.ANS", "old", 0640, kBbs, kBbs);
         addOwned(s.world(), "pub/STRANGE.ANS", "old", 0640, kBbs, kOther);
         s.as(kBbs, {kBbs});
         s.replace("pub/OWN.ANS", "new");
         s.replace("pub/STRANGE.ANS", "new");
         s.replace("pub/NEW.ANS", "new");
       }},
      {"StickyDirectoryWithAnotherAccountsFile", Needs::Root,
       [](Sequence& s) {
         s.world().addDirectory("pub", 01777);
         addOwned(s.world(), "pub/BULL.ANS", "old", 0644, kOther, kOther);
         addOwned(s.world(), "pub/OWN.ANS", "old", 0644, kBbs, kBbs);
         s.as(kBbs, {kBbs});
         const int look = s.look("pub/BULL.ANS");
         s.plan(look);
         s.finish(look, "new");
         s.replace("pub/OWN.ANS", "new");
         s.as(0, {0});
         s.replace("pub/BULL.ANS", "root's");
       }},
      {"ReadOnlyMount", Needs::Mount,
       [](Sequence& s) {
         s.world().addFile("pub/BULL.ANS", "old");
         s.world().addDirectory("pub/sub");
         s.mountReadOnly("pub");
         const int look = s.look("pub/BULL.ANS");
         s.plan(look);
         s.finish(look, "new");
         s.replace("pub/sub/NEW.ANS", "new");
       }},
  };
  return table;
}

class Conformance : public ::testing::TestWithParam<Row> {};

// What the row shows in `world`, or why the world could not lay it.
std::pair<std::string, std::optional<std::string>> play(std::unique_ptr<FileWorld> world, const Row& row) {
  Sequence sequence(*world, row.needs != Needs::Nothing);
  row.steps(sequence);
  return {sequence.transcript(), sequence.unlaid()};
}

TEST_P(Conformance, TwinShowsWhatTheDiskShows) {
  const Row& row = GetParam();
  if (row.needs != Needs::Nothing && ::geteuid() != 0) GTEST_SKIP() << "needs root";
  const auto [disk, unlaid] = play(makeDiskWorld(), row);
  if (unlaid) GTEST_SKIP() << "the disk cannot lay " << *unlaid << " here";
  const auto [memory, unused] = play(makeMemoryWorld(), row);
  EXPECT_EQ(memory, disk) << "the twin (first) parts from the disk (second)";
}

INSTANTIATE_TEST_SUITE_P(BothWorlds, Conformance, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace glimvor::testing
