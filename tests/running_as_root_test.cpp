// The built program run as root in folders another account can write, with
// that account (nobody) playing the attacker; and the program stopped by a
// signal in the middle of replacing a bulletin. Skipped where the suite does
// not run as root or the tools are missing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/disk_files.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

namespace fs = std::filesystem;
using testing::haveTool;
using testing::namesIn;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

const std::string kBinary = GLIMVOR_BINARY;
constexpr uid_t kNobody = 65534;
const std::string kSecret = "root-only:$6$secret-hash\n";

// Runs a shell command with nobody's rights, as the attacker would.
void asNobody(const std::string& command) {
  const std::string line = "setpriv --reuid 65534 --regid 65534 --clear-groups sh -c '" + command + "'";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

uid_t ownerOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// A BBS folder with the sample's configuration and user file, and beside it a
// folder only root may enter, holding a secret.
class RootRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    if (!haveTool("setpriv")) GTEST_SKIP() << "setpriv is missing";
    ::chmod(top_.path().c_str(), 0755);
    fs::create_directory(bbs_);
    ASSERT_TRUE(testing::writeBbsFolder(bbs_, testing::makeSampleBbs()));
    fs::create_directory(vault_);
    ::chmod(vault_.c_str(), 0700);
    writeFile(vault_ / "secret", kSecret);
    ::chmod((vault_ / "secret").c_str(), 0600);
  }

  // The BBS folder, its data folder and everything in them given to nobody.
  void giveBbsToNobody() {
    for (const auto& entry : fs::recursive_directory_iterator(bbs_)) ::lchown(entry.path().c_str(), kNobody, kNobody);
    ::chown(bbs_.c_str(), kNobody, kNobody);
  }

  // Every file of the run's world, the secret among them, as it should stay.
  void expectSecretUntouched() {
    EXPECT_EQ(readFile(vault_ / "secret"), kSecret);
    EXPECT_EQ(namesIn(vault_), std::set<std::string>{"secret"});
  }

  TempDir top_;
  fs::path bbs_ = top_.path() / "bbs";
  fs::path vault_ = top_.path() / "vault";
};

TEST_F(RootRun, InAFolderOfAnotherUserTakesThatUsersRights) {
  giveBbsToNobody();
  const testing::ProgramRun run = testing::runProgram(kBinary, bbs_);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(ownerOf(bbs_ / "GLIMVORS.ANS"), kNobody);
  EXPECT_EQ(ownerOf(bbs_ / "GLIMVORS.ASC"), kNobody);
}

TEST_F(RootRun, AUserIdWithoutAnAccountGetsTheFoldersGroupAndNoOthers) {
  constexpr uid_t kStranger = 4242;  // no account on the machine
  for (const auto& entry : fs::recursive_directory_iterator(bbs_)) ::lchown(entry.path().c_str(), kStranger, 4343);
  ::chown(bbs_.c_str(), kStranger, 4343);
  const testing::ProgramRun run = testing::runProgram(kBinary, bbs_);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  struct stat st {};
  ASSERT_EQ(::stat((bbs_ / "GLIMVORS.ASC").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kStranger);
  EXPECT_EQ(st.st_gid, 4343u);
}

TEST_F(RootRun, InAFolderOfRootsStaysRoot) {
  const testing::ProgramRun run = testing::runProgram(kBinary, bbs_);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(ownerOf(bbs_ / "GLIMVORS.ASC"), 0u);
}

// The folder's owner is the attacker: whatever links they lay, the run has
// only their rights, so a root-only file can be neither read nor replaced.
TEST_F(RootRun, TheFolderOwnersLinksReachNothingOfRoots) {
  giveBbsToNobody();
  const std::string secret = (vault_ / "secret").string();
  {
    SCOPED_TRACE("GLIMVORS.ASC a link to a root-only file");
    asNobody("cd " + bbs_.string() + " && ln -s " + secret + " GLIMVORS.ASC");
    const testing::ProgramRun run = testing::runProgram(kBinary, bbs_);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors.rfind("glimvor: cannot write GLIMVORS.ASC: ", 0), 0u) << run.errors;
    expectSecretUntouched();
    fs::remove(bbs_ / "GLIMVORS.ASC");
  }
  {
    SCOPED_TRACE("GLIMVOR.CFG a link to a root-only file");
    asNobody("cd " + bbs_.string() + " && rm -f GLIMVOR.CFG GLIMVORS.ANS && ln -s " + secret + " GLIMVOR.CFG");
    const testing::ProgramRun run = testing::runProgram(kBinary, bbs_);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, "glimvor: cannot read GLIMVOR.CFG: Permission denied; run as root, glimvor took the "
                          "rights of nobody (user 65534), the owner of " +
                              fs::canonical(bbs_).string() + ", who may not read it\n");
    EXPECT_EQ(namesIn(bbs_), (std::set<std::string>{"GLIMVOR.CFG", "data"}));
    expectSecretUntouched();
  }
}

// A folder of root's that others may write: root stays root, and every link
// the attacker lays there is refused.
TEST_F(RootRun, LinksOfAnotherUserInAFolderRootKeepsAreRefused) {
  ::chmod(bbs_.c_str(), 0777);
  ::chmod((bbs_ / "data").c_str(), 0777);
  const std::string secret = (vault_ / "secret").string();
  struct Case {
    const char* what;
    std::string attack;  // run as nobody in the BBS folder
    std::string errors;
  };
  const std::string refused = ", and only links of root or of the user running glimvor are followed\n";
  const std::vector<Case> cases = {
      {"the configuration", "rm -f GLIMVOR.CFG && ln -s " + secret + " GLIMVOR.CFG",
       "glimvor: refused GLIMVOR.CFG: the symbolic link GLIMVOR.CFG belongs to user 65534" + refused},
      {"the data folder", "mv data data.real && ln -s " + vault_.string() + " data",
       "glimvor: refused DATA\\userfile.dat: the symbolic link data belongs to user 65534" + refused},
      {"the user file", "rm -f data/USERFILE.DAT && ln -s " + secret + " data/USERFILE.DAT",
       "glimvor: refused DATA\\userfile.dat: the symbolic link USERFILE.DAT belongs to user 65534" + refused},
      {"the plain bulletin", "ln -s " + secret + " GLIMVORS.ASC",
       "glimvor: cannot write GLIMVORS.ASC: the symbolic link GLIMVORS.ASC belongs to user 65534" + refused},
      {"the user file a FIFO", "rm -f data/USERFILE.DAT && mkfifo data/USERFILE.DAT",
       "glimvor: refused DATA\\userfile.dat: not a regular file\n"},
  };
  const testing::SampleBbs sample = testing::makeSampleBbs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"GLIMVOR.CFG", "GLIMVORS.ANS", "GLIMVORS.ASC", "data", "data.real"}) fs::remove_all(bbs_ / name);
    ASSERT_TRUE(testing::writeBbsFolder(bbs_, sample));
    ::chmod((bbs_ / "data").c_str(), 0777);
    asNobody("cd " + bbs_.string() + " && " + c.attack);
    const auto started = std::chrono::steady_clock::now();
    const testing::ProgramRun run = testing::runProgram(kBinary, bbs_);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "nothing blocks";
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.output.find("secret"), std::string::npos);
    expectSecretUntouched();
  }
}

// Stopped by a signal while the kernel holds it in a sync of the replacement:
// no temporary left, each bulletin whole (old or new), and the process ends
// by that same signal.
// Run by hand as an account that may read the BBS but not write its folder,
// before any bulletin exists: the BBS would show none, so the run must say so.
TEST_F(RootRun, AnAccountThatCannotWriteTheFolderIsToldOfEveryBulletin) {
  for (const bool oldBulletins : {false, true}) {
    SCOPED_TRACE(oldBulletins ? "old bulletins there" : "no bulletins yet");
    if (oldBulletins) {
      writeFile(bbs_ / "GLIMVORS.ANS", "old ANSI");
      writeFile(bbs_ / "GLIMVORS.ASC", "old plain");
    }
    const testing::CommandRun run = testing::runCommand(
        {"setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups", kBinary, "-q"}, bbs_);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors,
              "glimvor: cannot write GLIMVORS.ANS: Permission denied\n"
              "glimvor: cannot write GLIMVORS.ASC: Permission denied\n");
    const std::set<std::string> inputs = {"GLIMVOR.CFG", "data"};
    const std::set<std::string> withBulletins = {"GLIMVOR.CFG", "data", "GLIMVORS.ANS", "GLIMVORS.ASC"};
    EXPECT_EQ(namesIn(bbs_), oldBulletins ? withBulletins : inputs);
  }
}

TEST(SignalDuringReplacement, LeavesNothingBehindAndDiesOfTheSignal) {
  if (!haveTool("strace")) GTEST_SKIP() << "strace is missing";
  struct Case {
    int signal;
    int fsync;       // which fsync is held: 1 the ANSI temporary, 2 the folder after its rename
    bool ansiIsNew;  // where the signal comes
  };
  // SIGQUIT takes the same path; it is left out here only because it may leave a core file.
  const std::vector<Case> cases = {{SIGINT, 1, false}, {SIGTERM, 1, false}, {SIGHUP, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("signal " + std::to_string(c.signal) + " during fsync " + std::to_string(c.fsync));
    const TempDir dir;
    ASSERT_TRUE(testing::writeBbsFolder(dir.path(), testing::makeSampleBbs()));
    writeFile(dir / "GLIMVORS.ANS", "old ANSI");
    writeFile(dir / "GLIMVORS.ASC", "old plain");
    const std::vector<std::string> argv = testing::straceCommand(
        {"-f", "-o", "/dev/null", "-e", "trace=fsync", "-e",
         "inject=fsync:delay_enter=1000000:when=" + std::to_string(c.fsync), kBinary});
    const auto signalInTheSync = [&](pid_t strace) {
      // Once strace has started the program and it sits in the held sync.
      const std::string children = "/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) + "/children";
      for (int tries = 0; tries < 200; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const pid_t program = static_cast<pid_t>(std::atoi(readFile(children).c_str()));
        const bool held = c.fsync == 1 ? readFile(dir / "GLIMVORS.ANS") == "old ANSI" &&
                                             std::any_of(fs::directory_iterator(dir.path()), fs::directory_iterator(),
                                                         [](const fs::directory_entry& e) {
                                                           return e.path().filename().string().find(".tmp-") != std::string::npos;
                                                         })
                                       : readFile(dir / "GLIMVORS.ANS") != "old ANSI";
        if (program > 0 && held) {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          ::kill(program, c.signal);
          return;
        }
      }
    };
    const testing::CommandRun run = testing::runCommand(argv, dir.path(), signalInTheSync);
    EXPECT_EQ(run.exitSignal, c.signal) << run.errors;
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"GLIMVOR.CFG", "data", "GLIMVORS.ANS", "GLIMVORS.ASC"}));
    EXPECT_EQ(readFile(dir / "GLIMVORS.ANS") == "old ANSI", !c.ansiIsNew);
    EXPECT_EQ(readFile(dir / "GLIMVORS.ASC"), "old plain");
  }
}

}  // namespace
}  // namespace glimvor
