// The walk's verdict held against real processes, never against its own
// rules: random chains of directories down to a file (seeded), of random owners,
// groups, modes with the sticky and setgid bits, group-deny modes and access
// ACLs, walked by root from the top, relatively with "..", and by a detour.
// The truth is what each identity of a pool (users holding every set of a
// few groups, one process each, started by setpriv with descriptors of the
// entries) may do to each entry: one that could change a name on the way
// (make an entry in a directory, and in a sticky directory own it or the next
// entry) must be able to reach and read the file from there (searching each
// directory after it and reading the file, or owning what denies it, which it
// could chmod), or the walk must refuse. A read the truth calls unsafe fails
// the test; a refusal it calls needless is counted by kind and reported, as
// are spellings from one directory that disagree.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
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
#include "support/disk_tree.h"
#include "support/identity_pool.h"
#include "support/kernel_probes.h"
#include "support/program_run.h"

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
const std::vector<unsigned> kDirectoryModes = {0755, 0775, 0777, 01777, 01775, 01755, 02775, 03775, 0750,
                                            0711, 0703, 0730, 0725, 0757, 0752, 0705, 0770};
const std::vector<unsigned> kFileModes = {0600, 0644, 0604, 0640, 0460, 0664, 0606, 0444, 0404, 0660};


// One chain: directories c<N>/a/b... and the file f in the last, each laid at random.
struct Chain {
  std::vector<std::string> directories;  // from the top, without "/": "c3", "c3/a", "c3/a/b"
  std::vector<NodeInfo> infos;       // of each directory, then of the file
  std::vector<UniqueFd> fds;         // of each directory, then of the file, inherited by the probes
  std::string text;                  // what was laid, for a failure
  std::string file() const { return directories.back() + "/f"; }
};

class Layer {
 public:
  explicit Layer(unsigned seed) : random_(seed) {}

  unsigned pick(std::size_t n) {
    return static_cast<unsigned>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random_));
  }

  // Gives `path` a random owner, group, mode and perhaps an access ACL; false where the ACL cannot be set.
  bool lay(const std::string& path, bool directory, std::ostringstream& text) {
    const unsigned owner = kOwners[pick(kOwners.size())];
    const unsigned group = pick(4) == 0 ? 0 : kGroups[pick(kGroups.size())];
    const std::vector<unsigned>& modes = directory ? kDirectoryModes : kFileModes;
    unsigned mode = pick(4) == 0 ? pick(01000) : pick(3) == 0 ? (directory ? 0755u : 0644u) : modes[pick(modes.size())];
    if (directory && pick(6) == 0) mode |= 01000;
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
    if (!testing::setAccessAcl(path, mode & 0777, named, mask)) return false;
    text << testing::aclText(named, mask);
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
    case Problem::Kind::DeniedToWriter:
      return "beyond a writer";
    case Problem::Kind::SharedHardLink:
      return "shared hard link";
    case Problem::Kind::Failed:
      return "failed";
    default:
      return "kind " + std::to_string(static_cast<int>(kind));
  }
}

// The path from the directory `from` of `chain` to its file.
std::string restFrom(const Chain& chain, std::size_t from) {
  std::string rest;
  for (std::size_t i = from + 1; i < chain.directories.size(); ++i) {
    rest += fs::path(chain.directories[i]).filename().string() + "/";
  }
  return rest + "f";
}

class WalkAgainstKernel : public testing::KernelProbesTest {};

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
      chain.directories.push_back(path);
      fs::create_directory(top / path);
    }
    UniqueFd(::open((top / chain.file()).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    // The file first, then the directories from the bottom: a directory laid closed still lets root in.
    if (!layer.lay((top / chain.file()).string(), false, text)) GTEST_SKIP() << top << " keeps no POSIX ACLs";
    for (std::size_t d = depth; d-- > 0;) layer.lay((top / chain.directories[d]).string(), true, text);
    for (const std::string& directory : chain.directories) {
      chain.infos.push_back(infoOf((top / directory).string()));
      chain.fds.emplace_back(::open((top / directory).c_str(), O_PATH | O_DIRECTORY));  // inherited: no O_CLOEXEC
      ASSERT_TRUE(chain.fds.back().valid());
    }
    chain.infos.push_back(infoOf((top / chain.file()).string()));
    chain.fds.emplace_back(::open((top / chain.file()).c_str(), O_PATH | O_NOFOLLOW));
    ASSERT_TRUE(chain.fds.back().valid());
    chain.text = text.str();
  }

  // The truth: for each identity, for each directory of each chain, whether it
  // could make an entry there and whether it could read the file from there.
  const std::vector<Identity> pool = testing::everySetOfGroups(kUsers, kHeld);
  std::vector<std::vector<std::string>> seen;  // per identity, per chain and directory in order
  for (const Identity& identity : pool) {
    std::vector<std::string> argv = testing::setprivAs(identity, kOwnGid);
    argv.push_back(WALK_PROBE_BINARY);
    for (const Chain& chain : chains) {
      for (std::size_t i = 0; i < chain.fds.size(); ++i) {
        argv.push_back((i < chain.directories.size() ? "d:" : "f:") + std::to_string(chain.fds[i].get()));
      }
    }
    const testing::ProgramRun run = testing::runCommand(argv, top);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    seen.push_back(testing::splitLines(run.output));
  }

  const UniqueFd topFd(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::map<std::string, int> stricter;  // needless refusals, by kind
  int reads = 0, disagreements = 0, refusals = 0;
  std::size_t at = 0;  // of the chain's first directory in each identity's answers
  std::mt19937 spell(kSeed + 1);
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain.text);
    const std::size_t depth = chain.directories.size();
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
                          " could change a name in " + chain.directories[i] + " but may not read the file";
          break;
        }
      }
    }
    at += depth + 1;

    // The spellings: from the top; relatively from a directory of the chain, up
    // by ".." and down again; from the top by a detour through a directory.
    // Up by at least one ".." where the chain is deep enough.
    const auto pick = [&](std::size_t low, std::size_t high) {
      return std::uniform_int_distribution<std::size_t>(std::min(low, high), high)(spell);
    };
    const std::size_t k = pick(1, depth - 1);
    const std::size_t j = k == 0 ? 0 : pick(0, k - 1);
    const std::size_t d = pick(1, depth - 1);
    std::string fromTop = "/";
    fromTop += chain.file();
    std::string relative;
    for (std::size_t up = j; up < k; ++up) relative += "../";
    relative += restFrom(chain, j);
    std::string detour = "/" + chain.directories[d] + "/../" + fs::path(chain.directories[d]).filename().string() + "/" +
                         restFrom(chain, d);
    testing::DiskTree plain(topFd.get(), topFd.get(), "/");
    const Resolved startWalk = resolveDosName(plain, "/" + chain.directories[k], WalkGoal::EnterDirectory, {}, 0);
    struct Spelling {
      std::string name;
      std::string start;  // from the top, "" for the top
      Writers carried;
    };
    std::vector<Spelling> spellings = {{fromTop, "", {}}};
    if (!startWalk.problem) {
      spellings.push_back({fromTop, chain.directories[k], startWalk.carried});
      spellings.push_back({relative, chain.directories[k], startWalk.carried});
      spellings.push_back({detour, chain.directories[k], startWalk.carried});
    }
    std::optional<bool> firstRead;  // of the spellings started from the same directory
    for (const Spelling& spelling : spellings) {
      SCOPED_TRACE(spelling.name + " from /" + spelling.start);
      const UniqueFd startFd(::open((top / spelling.start).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      testing::DiskTree tree(topFd.get(), startFd.get(), "/" + spelling.start);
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
  report << "; spellings from one directory that disagree: " << disagreements;
  RecordProperty("verdicts", report.str());
  std::printf("[ VERDICTS ] %s\n", report.str().c_str());
  EXPECT_GT(reads, 0) << "a test that never reads proves nothing";
}

}  // namespace
}  // namespace glimvor::platform
