// The access model held against the kernel itself: directories and files of
// random modes, owners, groups and access ACLs (seeded), on the real disk
// and on a tmpfs, each tried by a fixed pool of identities that need no
// account, one process each (setpriv). For one account the model must agree
// with the kernel exactly; for a group, everyone, or an id without an
// account, "granted" must hold for every sampled member and "denied" must
// be shown by at least one, so that a model too strict fails as well as one
// too lax. Needs root, setpriv and a file system that keeps ACLs.
//
// Where the kernel differs from a plain reading of the ACL rules, it won,
// and this test is how it was found: under a mask of none (group bits of
// none) the kernel asks no ACL at all, so a named user gets the others'
// bits; and a group that has both the owning group's entry and a named one
// is granted by either.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/access.h"
#include "platform/posix/fd.h"
#include "platform/posix/tree.h"
#include "support/acl_bytes.h"
#include "support/identity_pool.h"
#include "support/kernel_probes.h"
#include "support/program_run.h"

namespace glimvor::platform {
namespace {

namespace fs = std::filesystem;
using testing::groupsText;
using testing::Identity;
using Tag = AclEntry::Tag;

constexpr unsigned kSeed = 22;
constexpr int kCases = 300;
// Identities: these users, each holding every subset of these groups, and
// a gid of its own none of the entries names.
const std::vector<unsigned> kUsers = {5001, 5002, 5003, 5009};  // 5009 is never an owner nor named
const std::vector<unsigned> kOwners = {5001, 5002, 5003, 5004};
const std::vector<unsigned> kGroups = {6001, 6002, 6003};
constexpr unsigned kOwnGid = 7000;

std::vector<Identity> identities() { return testing::everySetOfGroups(kUsers, kGroups); }

// The accesses the probe tries, in its order, and of which entry.
struct Asked {
  Access need;
  bool ofDirectory;
  const char* what;
};
const std::vector<Asked> kAsked = {{Access::Search, true, "search directory"},
                                   {Access::Read, true, "list directory"},
                                   {Access::WriteIn, true, "make in directory"},
                                   {Access::Read, false, "read file"},
                                   {Access::Write, false, "write file"}};

// One entry laid with random rights; `text` tells them, for a failure.
struct Laid {
  std::string text;
  Rights rights;  // as the model reads them back from the disk
};

class Layer {
 public:
  explicit Layer(unsigned seed) : random_(seed) {}

  // Gives `path` a random owner, group, mode and perhaps an access ACL.
  std::string lay(const std::string& path) {
    const unsigned owner = kOwners[pick(kOwners.size())];
    const unsigned group = kGroups[pick(kGroups.size())];
    const unsigned mode = pick(01000);
    if (::chown(path.c_str(), owner, group) != 0 || ::chmod(path.c_str(), mode) != 0) return "chown/chmod failed";
    std::ostringstream text;
    text << "owner " << owner << " group " << group << " mode " << std::oct << mode << std::dec;
    if (pick(5) < 2) return text.str();
    std::vector<AclEntry> named;
    for (const unsigned user : {5001u, 5002u, 5003u}) {
      if (pick(3) == 0) named.push_back({Tag::User, user, pick(8)});
    }
    for (const unsigned g : kGroups) {
      if (pick(3) == 0) named.push_back({Tag::Group, g, pick(8)});
    }
    const std::optional<unsigned> mask = pick(2) == 0 ? std::optional<unsigned>(pick(8)) : std::nullopt;
    if (!testing::setAccessAcl(path, mode, named, mask)) return "setxattr failed";
    return text.str() + testing::aclText(named, mask);
  }

 private:
  unsigned pick(std::size_t n) { return static_cast<unsigned>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random_)); }
  std::mt19937 random_;
};

Rights readBack(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  const UniqueFd node(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  return rightsOf(st.st_mode & 07777, st.st_uid, st.st_gid, PosixTree().accessAcl(node.get()));
}


class KernelAccess : public testing::KernelProbesTest {
 protected:
  // Lays the cases in `top`, runs the probe as each identity and holds the model to what the kernel said.
  void checkIn(const fs::path& top) {
    ::chmod(top.c_str(), 0755);
    Layer layer(kSeed);
    std::vector<Laid> directories, files;
    for (int n = 0; n < kCases; ++n) {
      const std::string number = std::to_string(n);
      const std::string directory = (top / ("d" + number)).string();
      const std::string file = (top / ("f" + number)).string();
      fs::create_directory(directory);
      ::close(::open((directory + "/x").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
      ::close(::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
      const std::string directoryText = layer.lay(directory);
      const std::string fileText = layer.lay(file);
      if (directoryText == "setxattr failed") GTEST_SKIP() << top << " keeps no POSIX ACLs";
      directories.push_back({directoryText, readBack(directory)});
      files.push_back({fileText, readBack(file)});
    }
    const std::vector<Identity> pool = identities();
    std::vector<std::vector<std::string>> seen;  // per identity, per case
    for (const Identity& identity : pool) {
      std::vector<std::string> argv = testing::setprivAs(identity, kOwnGid);
      argv.insert(argv.end(), {ACCESS_PROBE_BINARY, top.string(), std::to_string(kCases)});
      const testing::ProgramRun run = testing::runCommand(argv, top);
      ASSERT_EQ(run.exitStatus, 0) << run.errors;
      std::vector<std::string> answers = testing::splitLines(run.output);
      ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCases));
      seen.push_back(std::move(answers));
    }
    for (int n = 0; n < kCases; ++n) {
      for (std::size_t a = 0; a < kAsked.size(); ++a) {
        const Asked& asked = kAsked[a];
        const Laid& laid = asked.ofDirectory ? directories[n] : files[n];
        SCOPED_TRACE(std::string(asked.what) + " of case " + std::to_string(n) + ": " + laid.text);
        checkCase(laid.rights, asked.need, pool, [&](std::size_t i) { return seen[i][n][a]; });
      }
    }
  }

  template <typename Kernel>
  void checkCase(const Rights& rights, Access need, const std::vector<Identity>& pool, Kernel kernel) {
    // A model's "granted" for a set of members, against what the kernel said to each.
    const auto holdsFor = [&](bool granted, const std::string& who, auto member) {
      bool anyDenied = false, anyMember = false;
      for (std::size_t i = 0; i < pool.size(); ++i) {
        if (!member(pool[i])) continue;
        anyMember = true;
        const char said = kernel(i);
        ASSERT_NE(said, 'E');
        if (said == '0') anyDenied = true;
        if (granted) {
          EXPECT_EQ(said, '1') << who << ": the model grants it, the kernel denies user " << pool[i].user
                               << " with groups " << groupsText(pool[i].groups);
        }
      }
      if (!granted && anyMember) {
        EXPECT_TRUE(anyDenied) << who << ": the model denies it, the kernel grants every member";
      }
    };
    for (std::size_t i = 0; i < pool.size(); ++i) {
      const char said = kernel(i);
      ASSERT_NE(said, 'E');
      EXPECT_EQ(accountMay(rights, pool[i].user, pool[i].groups, need), said == '1')
          << "user " << pool[i].user << " with groups " << groupsText(pool[i].groups);
    }
    const auto notOwner = [&](const Identity& id) { return id.user != rights.owner; };
    for (const unsigned group : kGroups) {
      holdsFor(groupMay(rights, group, need), "group " + std::to_string(group), [&](const Identity& id) {
        return notOwner(id) && std::find(id.groups.begin(), id.groups.end(), group) != id.groups.end();
      });
    }
    holdsFor(everyoneMay(rights, need), "everyone", notOwner);
    for (const unsigned user : kUsers) {
      holdsFor(accountMay(rights, user, std::nullopt, need), "user " + std::to_string(user) + " without an account",
               [&](const Identity& id) { return id.user == user; });
    }
    // "Might": some member is granted exactly where the model says one might be.
    const auto someFor = [&](bool might, const std::string& who, auto member) {
      bool anyGranted = false;
      for (std::size_t i = 0; i < pool.size(); ++i) anyGranted = anyGranted || (member(pool[i]) && kernel(i) == '1');
      EXPECT_EQ(might, anyGranted) << who << ": might be granted by the model, and by the kernel to some member";
    };
    for (const unsigned group : kGroups) {
      someFor(groupMight(rights, group, need), "group " + std::to_string(group), [&](const Identity& id) {
        return notOwner(id) && std::find(id.groups.begin(), id.groups.end(), group) != id.groups.end();
      });
    }
    someFor(anyoneMight(rights, need), "anyone", notOwner);
    for (const unsigned user : kUsers) {
      someFor(accountMight(rights, user, need), "user " + std::to_string(user) + " with some groups",
              [&](const Identity& id) { return id.user == user; });
    }
  }
};

TEST_F(KernelAccess, TheModelJudgesAsTheKernelOnTheDisk) {
  struct statfs fs {};
  ::statfs(dir_.path().c_str(), &fs);
  RecordProperty("file system type", std::to_string(fs.f_type));
  checkIn(dir_.path());
}

TEST_F(KernelAccess, TheModelJudgesAsTheKernelOnATmpfs) {
  const fs::path mount = dir_.path() / "tmpfs";
  fs::create_directory(mount);
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "mode=0755,size=8m") != 0) {
    GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
  }
  checkIn(mount);
  ::umount2(mount.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace glimvor::platform
