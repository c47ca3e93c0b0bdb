// The walk's verdict held against real processes, never against its own
// rules: random chains of folders down to a file (seeded), of random owners,
// groups, modes with the sticky and setgid bits, group-deny modes and access
// ACLs, walked by root from the top, relatively with "..", and by a detour.
// The truth is what each identity of a pool (users holding every set of a
// few groups, one process each, started by setpriv with descriptors of the
// entries) may do to each entry: one that could change a name on the way
// (make an entry in a folder, and in a sticky folder own it or the next
// entry) must be able to reach and read the file from there (searching each
// folder after it and reading the file, or owning what denies it, which it
// could chmod), or the walk must refuse. A read the truth calls unsafe fails
// the test; a refusal it calls needless is counted by kind and reported, as
// are spellings from one folder that disagree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/access.h"
#include "platform/posix/fd.h"
#include "platform/posix/tree.h"
#include "platform/walk.h"
#include "support/acl_bytes.h"
#include "support/identity_pool.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace glimvor::platform {
namespace {

namespace fs = std::filesystem;
using testing::groupsText;
using testing::Identity;
using Tag = AclEntry::Tag;

constexpr unsigned kSeed = 29;
constexpr int kCases = 400;
const std::vector<unsigned> kUsers = {5001, 5002, 5003, 5009};  // 5009 never owns nor is named
const std::vector<unsigned> kOwners = {0, 0, 0, 0, 5001, 5002, 5003};
const std::vector<unsigned> kGroups = {6001, 6002, 6003};
const std::vector<unsigned> kHeld = {0, 6001, 6002, 6003};  // the groups the identities hold sets of, root's too
constexpr unsigned kOwnGid = 7000;
// Modes a BBS tree meets, group-deny ones among them; any mode besides.
const std::vector<unsigned> kFolderModes = {0755, 0775, 0777, 01777, 01775, 01755, 02775, 03775, 0750,
                                            0711, 0703, 0730, 0725, 0757, 0752, 0705, 0770};
const std::vector<unsigned> kFileModes = {0600, 0644, 0604, 0640, 0460, 0664, 0606, 0444, 0404, 0660};


// The real tree with a temporary folder for "/" and a chosen folder to start from.
class TopTree final : public WalkTree {
 public:
  TopTree(int top, int start, std::string startPath) : top_(top), start_(start), startPath_(std::move(startPath)) {}

  int start() override { return real_.lookUp(start_, ".").node; }
  std::string startPath() const override { return startPath_; }
  int root() override { return real_.lookUp(top_, ".").node; }
  std::error_code infoOf(int node, NodeInfo& info) const override { return real_.infoOf(node, info); }
  LookedUp lookUp(int folder, std::string_view name) override {
    // ".." of the top stays there, as the kernel keeps it at "/".
    if (name == ".." && sameNode(folder, top_)) return real_.lookUp(folder, ".");
    return real_.lookUp(folder, name);
  }
  std::error_code readLink(int link, std::string& target) const override { return real_.readLink(link, target); }
  std::error_code listNames(int folder, std::vector<std::string>& names) const override {
    return real_.listNames(folder, names);
  }
  AccessAcl accessAcl(int node) const override { return real_.accessAcl(node); }
  bool foreignOwners(int folder) const override { return real_.foreignOwners(folder); }
  std::string userLabel(unsigned id) const override { return "user " + std::to_string(id); }
  std::string groupLabel(unsigned id) const override { return "group " + std::to_string(id); }

 private:
  static bool sameNode(int a, int b) {
    struct stat sa {}, sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sameFile(sa, sb);
  }

  int top_;
  int start_;
  std::string startPath_;
  PosixTree real_;
};

// One chain: folders c<N>/a/b... and the file f in the last, each laid at random.
struct Chain {
  std::vector<std::string> folders;  // from the top, without "/": "c3", "c3/a", "c3/a/b"
  std::vector<NodeInfo> infos;       // of each folder, then of the file
  std::vector<UniqueFd> fds;         // of each folder, then of the file, inherited by the probes
  std::string text;                  // what was laid, for a failure
  std::string file() const { return folders.back() + "/f"; }
};

class Layer {
 public:
  explicit Layer(unsigned seed) : random_(seed) {}

  unsigned pick(std::size_t n) {
    return static_cast<unsigned>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random_));
  }

  // Gives `path` a random owner, group, mode and perhaps an access ACL; false where the ACL cannot be set.
  bool lay(const std::string& path, bool folder, std::ostringstream& text) {
    const unsigned owner = kOwners[pick(kOwners.size())];
    const unsigned group = pick(4) == 0 ? 0 : kGroups[pick(kGroups.size())];
    const std::vector<unsigned>& modes = folder ? kFolderModes : kFileModes;
    unsigned mode = pick(4) == 0 ? pick(01000) : pick(3) == 0 ? (folder ? 0755u : 0644u) : modes[pick(modes.size())];
    if (folder && pick(6) == 0) mode |= 01000;
    ::chown(path.c_str(), owner, group);
    ::chmod(path.c_str(), mode);
    text << " " << path << " " << owner << ":" << group << " " << std::oct << mode << std::dec;
    if (pick(4) != 0) return true;
    std::vector<AclEntry> named;
    for (const unsigned user : {5001u, 5002u, 5003u}) {
      if (pick(4) == 0) named.push_back({Tag::User, user, pick(8)});
    }
    for (const unsigned g : kGroups) {
      if (pick(3) == 0) named.push_back({Tag::Group, g, pick(2) == 0 ? 0u : pick(8)});  // g:X:--- often
    }
    const std::optional<unsigned> mask = pick(3) == 0 ? std::optional<unsigned>(pick(8)) : std::nullopt;
    const std::vector<unsigned char> acl = testing::aclBytes(mode & 0777, named, mask);
    if (::lsetxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) return false;
    text << " acl";
    for (const AclEntry& e : named) text << (e.tag == Tag::User ? " u:" : " g:") << e.id << ":" << e.bits;
    if (mask) text << " mask " << *mask;
    return true;
  }

 private:
  std::mt19937 random_;
};

NodeInfo infoOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return nodeInfo(st);
}

std::string kindName(Problem::Kind kind) {
  switch (kind) {
    case Problem::Kind::BeyondWriter:
      return "beyond a writer";
    case Problem::Kind::SharedHardLink:
      return "shared hard link";
    case Problem::Kind::Failed:
      return "failed";
    default:
      return "kind " + std::to_string(static_cast<int>(kind));
  }
}

// The path from the folder `from` of `chain` to its file.
std::string restFrom(const Chain& chain, std::size_t from) {
  std::string rest;
  for (std::size_t i = from + 1; i < chain.folders.size(); ++i) {
    rest += fs::path(chain.folders[i]).filename().string() + "/";
  }
  return rest + "f";
}

class WalkAgainstKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to other ids and starting processes as them needs root";
    if (!testing::haveTool("setpriv")) GTEST_SKIP() << "setpriv is missing: it starts the probes as other ids";
    ::chmod(dir_.path().c_str(), 0755);
  }

  testing::TempFolder dir_;
};

TEST_F(WalkAgainstKernel, NoReadTheKernelCallsUnsafe) {
  const fs::path top = dir_.path();
  Layer layer(kSeed);
  std::vector<Chain> chains(kCases);
  for (int n = 0; n < kCases; ++n) {
    Chain& chain = chains[n];
    std::ostringstream text;
    const std::size_t depth = layer.pick(3) == 0 ? 1 + layer.pick(2) : 3 + layer.pick(2);  // mostly deep enough to go up
    std::string path = "c";
    path += std::to_string(n);
    for (std::size_t d = 0; d < depth; ++d) {
      if (d > 0) path.append(1, '/').append(1, static_cast<char>('a' + d - 1));
      chain.folders.push_back(path);
      fs::create_directory(top / path);
    }
    UniqueFd(::open((top / chain.file()).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    // The file first, then the folders from the bottom: a folder laid closed still lets root in.
    if (!layer.lay((top / chain.file()).string(), false, text)) GTEST_SKIP() << top << " keeps no POSIX ACLs";
    for (std::size_t d = depth; d-- > 0;) layer.lay((top / chain.folders[d]).string(), true, text);
    for (const std::string& folder : chain.folders) {
      chain.infos.push_back(infoOf((top / folder).string()));
      chain.fds.emplace_back(::open((top / folder).c_str(), O_PATH | O_DIRECTORY));  // inherited: no O_CLOEXEC
      ASSERT_TRUE(chain.fds.back().valid());
    }
    chain.infos.push_back(infoOf((top / chain.file()).string()));
    chain.fds.emplace_back(::open((top / chain.file()).c_str(), O_PATH | O_NOFOLLOW));
    ASSERT_TRUE(chain.fds.back().valid());
    chain.text = text.str();
  }

  // The truth: for each identity, for each folder of each chain, whether it
  // could make an entry there and whether it could read the file from there.
  const std::vector<Identity> pool = testing::everySetOfGroups(kUsers, kHeld);
  std::vector<std::vector<std::string>> seen;  // per identity, per chain and folder in order
  for (const Identity& identity : pool) {
    std::vector<std::string> argv = testing::setprivAs(identity, kOwnGid);
    argv.push_back(WALK_PROBE_BINARY);
    for (const Chain& chain : chains) {
      for (std::size_t i = 0; i < chain.fds.size(); ++i) {
        argv.push_back((i < chain.folders.size() ? "d:" : "f:") + std::to_string(chain.fds[i].get()));
      }
    }
    const testing::ProgramRun run = testing::runCommand(argv, top);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    seen.push_back(testing::splitLines(run.output));
  }

  const UniqueFd topFd(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::map<std::string, int> stricter;  // needless refusals, by kind
  int reads = 0, disagreements = 0, refusals = 0;
  std::size_t at = 0;  // of the chain's first folder in each identity's answers
  std::mt19937 spell(kSeed + 1);
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain.text);
    const std::size_t depth = chain.folders.size();
    // Who could have changed a name on the way and may not read the file from there.
    std::string unsafeBecause;
    for (std::size_t p = 0; p < pool.size() && unsafeBecause.empty(); ++p) {
      const auto said = [&](std::size_t entry) {
        const std::string& line = seen[p][at + entry];
        EXPECT_EQ(line.find('E'), std::string::npos) << line;
        return line;
      };
      const auto owns = [&](std::size_t entry) { return chain.infos[entry].owner == pool[p].user; };
      for (std::size_t i = 0; i < depth; ++i) {
        const bool sticky = (chain.infos[i].permissions & 01000) != 0;
        if (said(i)[0] != '1' || (sticky && !owns(i) && !owns(i + 1))) continue;
        bool reaches = said(depth) == "1" || owns(depth);
        for (std::size_t m = i + 1; m < depth; ++m) reaches = reaches && (said(m)[1] == '1' || owns(m));
        if (!reaches) {
          unsafeBecause = "user " + std::to_string(pool[p].user) + " holding " + groupsText(pool[p].groups) +
                          " could change a name in " + chain.folders[i] + " but may not read the file";
          break;
        }
      }
    }
    at += depth + 1;

    // The spellings: from the top; relatively from a folder of the chain, up
    // by ".." and down again; from the top by a detour through a folder.
    // Up by at least one ".." where the chain is deep enough.
    const auto pick = [&](std::size_t low, std::size_t high) {
      return std::uniform_int_distribution<std::size_t>(std::min(low, high), high)(spell);
    };
    const std::size_t k = pick(1, depth - 1);
    const std::size_t j = k == 0 ? 0 : pick(0, k - 1);
    const std::size_t d = pick(1, depth - 1);
    std::string fromTop = "/" + chain.file();
    std::string relative;
    for (std::size_t up = j; up < k; ++up) relative += "../";
    relative += restFrom(chain, j);
    std::string detour = "/" + chain.folders[d] + "/../" + fs::path(chain.folders[d]).filename().string() + "/" +
                         restFrom(chain, d);
    TopTree plain(topFd.get(), topFd.get(), "/");
    const Resolved startWalk = resolveDosName(plain, "/" + chain.folders[k], WalkGoal::EnterFolder, {}, 0);
    struct Spelling {
      std::string name;
      std::string start;  // from the top, "" for the top
      Writers carried;
    };
    std::vector<Spelling> spellings = {{fromTop, "", {}}};
    if (!startWalk.problem) {
      spellings.push_back({fromTop, chain.folders[k], startWalk.carried});
      spellings.push_back({relative, chain.folders[k], startWalk.carried});
      spellings.push_back({detour, chain.folders[k], startWalk.carried});
    }
    std::optional<bool> firstRead;  // of the spellings started from the same folder
    for (const Spelling& spelling : spellings) {
      SCOPED_TRACE(spelling.name + " from /" + spelling.start);
      const UniqueFd startFd(::open((top / spelling.start).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      TopTree tree(topFd.get(), startFd.get(), "/" + spelling.start);
      const Resolved found = resolveDosName(tree, spelling.name, WalkGoal::Read, spelling.carried, 0);
      const bool read = !problemForReading(found);
      if (read) {
        ++reads;
        EXPECT_TRUE(unsafeBecause.empty()) << "the walk reads it, yet " << unsafeBecause;
      } else {
        ++refusals;
        if (unsafeBecause.empty()) ++stricter[kindName(problemForReading(found).kind)];
      }
      if (spelling.start.empty()) continue;
      if (firstRead && *firstRead != read) ++disagreements;
      if (!firstRead) firstRead = read;
    }
  }
  std::ostringstream report;
  report << reads << " reads, " << refusals << " refusals; needless refusals by kind:";
  for (const auto& [kind, count] : stricter) report << " " << kind << " x" << count;
  report << "; spellings from one folder that disagree: " << disagreements;
  RecordProperty("verdicts", report.str());
  std::printf("[ VERDICTS ] %s\n", report.str().c_str());
  EXPECT_GT(reads, 0) << "a test that never reads proves nothing";
}

}  // namespace
}  // namespace glimvor::platform
