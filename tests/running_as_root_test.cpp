// The built program run as root in directories another account can write, with
// that account (nobody) playing the attacker with its own rights; and the
// program stopped by a signal in the middle of replacing a bulletin. Skipped
// where the suite does not run as root or the tools are missing. The safety
// rule's tables, played on the disk as well, are in safety_rule_test.cpp.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
#include "support/temp_directory.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

namespace fs = std::filesystem;
using testing::haveTool;
using testing::namesIn;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

const std::string kBinary = GLIMVOR_BINARY;
constexpr uid_t kNobody = 65534;
// The BBS's own account: one every Debian system has. (nobody cannot be it: a
// user namespace shows unmapped owners as that id, so its directories are refused.)
constexpr uid_t kBbsAccount = 1;  // daemon
const std::string kSecret = "root-only:$6$secret-hash\n";

// Runs a shell command with the rights of `user` and `group` alone.
void asUser(uid_t user, gid_t group, const std::string& command) {
  const std::string line = "setpriv --reuid " + std::to_string(user) + " --regid " + std::to_string(group) +
                           " --clear-groups sh -c '" + command + "'";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

// Runs a shell command with nobody's rights, as the attacker would.
void asNobody(const std::string& command) { asUser(kNobody, kNobody, command); }

uid_t ownerOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// A BBS directory with the sample's configuration and user file, and beside it a
// directory only root may enter, holding a secret.
class RootRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    if (!haveTool("setpriv")) GTEST_SKIP() << "setpriv is missing";
    ::chmod(top_.path().c_str(), 0755);
    fs::create_directory(bbs_);
    ASSERT_TRUE(testing::writeBbsDirectory(bbs_, testing::makeSampleBbs()));
    fs::create_directory(vault_);
    ::chmod(vault_.c_str(), 0700);
    writeFile(vault_ / "secret", kSecret);
    ::chmod((vault_ / "secret").c_str(), 0600);
  }

  // The BBS directory, its data directory and everything in them given to `user`.
  void giveBbsTo(uid_t user, gid_t group) {
    for (const auto& entry : fs::recursive_directory_iterator(bbs_)) ::lchown(entry.path().c_str(), user, group);
    ::chown(bbs_.c_str(), user, group);
  }

  // Every file of the run's world, the secret among them, as it should stay.
  void expectSecretUntouched() {
    EXPECT_EQ(readFile(vault_ / "secret"), kSecret);
    EXPECT_EQ(namesIn(vault_), std::set<std::string>{"secret"});
  }

  TempDirectory top_;
  fs::path bbs_ = top_.path() / "bbs";
  fs::path vault_ = top_.path() / "vault";
};

TEST_F(RootRun, InADirectoryOfRootsStaysRoot) {
  const testing::ProgramRun run = testing::runProgram(kBinary, bbs_);
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(ownerOf(bbs_ / "GLIMVORS.ASC"), 0u);
}

// The directory's owner is the attacker: whatever links they lay, the run has
// only their rights, so a root-only file can be neither read nor replaced.
TEST_F(RootRun, TheDirectoryOwnersLinksReachNothingOfRoots) {
  giveBbsTo(kBbsAccount, kBbsAccount);
  const std::string secret = (vault_ / "secret").string();
  const auto asOwner = [](const std::string& command) { asUser(kBbsAccount, kBbsAccount, command); };
  {
    SCOPED_TRACE("GLIMVORS.ASC a link to a root-only file");
    asOwner("cd " + bbs_.string() + " && ln -s " + secret + " GLIMVORS.ASC");
    const testing::ProgramRun run = testing::runProgram(kBinary, bbs_);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors.rfind("glimvor: cannot write GLIMVORS.ASC: ", 0), 0u) << run.errors;
    expectSecretUntouched();
    fs::remove(bbs_ / "GLIMVORS.ASC");
  }
  {
    SCOPED_TRACE("GLIMVOR.CFG a link to a root-only file");
    asOwner("cd " + bbs_.string() + " && rm -f GLIMVOR.CFG GLIMVORS.ANS && ln -s " + secret + " GLIMVOR.CFG");
    const testing::ProgramRun run = testing::runProgram(kBinary, bbs_);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, "glimvor: cannot read GLIMVOR.CFG: Permission denied; run as root, glimvor took the "
                          "rights of user daemon (1), the owner of " +
                              fs::canonical(bbs_).string() + ", who may not read it\n");
    EXPECT_EQ(namesIn(bbs_), (std::set<std::string>{"GLIMVOR.CFG", "data"}));
    expectSecretUntouched();
  }
}

// A directory of root's that others may write: whatever they lay there, root
// does not act for them, and nothing in it is read.
TEST_F(RootRun, ARootDirectoryOthersCanWriteIsRefusedWhateverTheyLay) {
  ::chmod(bbs_.c_str(), 0777);
  const std::string secret = (vault_ / "secret").string();
  struct Case {
    const char* what;
    std::string attack;  // run as nobody in the BBS directory
  };
  const std::vector<Case> cases = {
      {"the configuration", "rm -f GLIMVOR.CFG && ln -s " + secret + " GLIMVOR.CFG"},
      {"a configuration beside the sysop's lowercase one",
       "mv GLIMVOR.CFG glimvor.cfg && printf \"X\\r\\nY\\r\\n" + vault_.string() + "/\\r\\n\" > GLIMVOR.CFG"},
      {"the data directory", "mv data data.real && ln -s " + vault_.string() + " data"},
      {"the user file a FIFO", "rm -f data/USERFILE.DAT && mkfifo data/USERFILE.DAT"},
  };
  const testing::SampleBbs sample = testing::makeSampleBbs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"GLIMVOR.CFG", "glimvor.cfg", "GLIMVORS.ANS", "GLIMVORS.ASC", "data", "data.real"}) {
      fs::remove_all(bbs_ / name);
    }
    ASSERT_TRUE(testing::writeBbsDirectory(bbs_, sample));
    ::chmod((bbs_ / "data").c_str(), 0777);
    asNobody("cd " + bbs_.string() + " && " + c.attack);
    const auto started = std::chrono::steady_clock::now();
    const testing::ProgramRun run = testing::runProgram(kBinary, bbs_);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "nothing blocks";
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, "glimvor: refused " + bbs_.string() + ": run by root, glimvor does not work for others: " +
                              "every account can write " + bbs_.string() +
                              " (anyone may write it); chown the directory to the BBS's account so that the run takes "
                              "its rights, or take away that write access\n");
    EXPECT_FALSE(fs::exists(bbs_ / "GLIMVORS.ASC"));
    expectSecretUntouched();
  }
}

// Run by hand as an account that may read the BBS but not write its directory,
// before any bulletin exists: the BBS would show none, so the run must say so.
TEST_F(RootRun, AnAccountThatCannotWriteTheDirectoryIsToldOfEveryBulletin) {
  for (const bool oldBulletins : {false, true}) {
    SCOPED_TRACE(oldBulletins ? "old bulletins there" : "no bulletins yet");
    if (oldBulletins) {
      writeFile(bbs_ / "GLIMVORS.ANS", "old ANSI");
      writeFile(bbs_ / "GLIMVORS.ASC", "old plain");
    }
    const testing::ProgramRun run = testing::runCommand(
        {"setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups", kBinary, "-q"}, bbs_);
    EXPECT_EQ(run.exitStatus, 1);
    // The directory as the run entered it, by $PWD.
    const std::string how = ": Permission denied (the run acts as user nobody (65534); the new bulletin is made in " +
                            fs::canonical(bbs_).string() +
                            ", which belongs to user root (0), mode 0755; run it as root: sudo glimvor -C " +
                            bbs_.string() + ")\n";
    EXPECT_EQ(run.errors, "glimvor: cannot write GLIMVORS.ANS" + how + "glimvor: cannot write GLIMVORS.ASC" + how);
    const std::set<std::string> inputs = {"GLIMVOR.CFG", "data"};
    const std::set<std::string> withBulletins = {"GLIMVOR.CFG", "data", "GLIMVORS.ANS", "GLIMVORS.ASC"};
    EXPECT_EQ(namesIn(bbs_), oldBulletins ? withBulletins : inputs);
  }
}

// Root's link, renamed into place by a member of the directory's group with
// that account's own rights.
TEST_F(RootRun, RootsLinkRenamedInByAMemberOfTheDirectoriesGroupIsNotFollowed) {
  const std::string secret = (vault_ / "secret").string();
  giveBbsTo(kBbsAccount, kNobody);
  ::chmod(bbs_.c_str(), 02775);  // nobody's group (nogroup) may write it
  fs::create_symlink(secret, bbs_ / "SYSOP.PW");
  ::lchown((bbs_ / "SYSOP.PW").c_str(), kBbsAccount, kBbsAccount);
  asUser(kNobody, kNobody,
         "cd " + bbs_.string() + " && mv GLIMVOR.CFG old.cfg && mv SYSOP.PW GLIMVOR.CFG");
  const testing::ProgramRun renamed = testing::runProgram(kBinary, bbs_);
  EXPECT_EQ(renamed.exitStatus, 1);
  EXPECT_EQ(renamed.errors.rfind("glimvor: refused GLIMVOR.CFG: the symbolic link " + bbs_.string() +
                                     "/GLIMVOR.CFG is not followed, since group nogroup (65534) can write " +
                                     bbs_.string() + " (its group may write it)",
                                 0),
            0u)
      << renamed.errors;
  expectSecretUntouched();
}

// The run's attributes go on the new bulletin before it has a name: an
// attacker who watches the directory and opens whatever appears gets nothing,
// even with the run held in each fchown and fchmod.
TEST_F(RootRun, NoOneElseCanOpenTheNewBulletinWhileItIsMade) {
  if (!haveTool("strace")) GTEST_SKIP() << "strace is missing";
  for (const char* name : {"GLIMVORS.ANS", "GLIMVORS.ASC"}) {
    writeFile(bbs_ / name, "private");
    ::chmod((bbs_ / name).c_str(), 0600);
  }
  const fs::path watcher = top_.path() / "watch_and_open";
  fs::copy_file(WATCH_AND_OPEN_BINARY, watcher);
  ::chmod(watcher.c_str(), 0755);
  const fs::path stop = top_.path() / "stop";
  const fs::path watched = top_.path() / "watched";
  std::thread attacker([&] {
    const std::string line = "setpriv --reuid 65534 --regid 65534 --clear-groups " + watcher.string() + " " +
                             bbs_.string() + " GLIMVORS " + stop.string() + " > " + watched.string();
    EXPECT_EQ(std::system(line.c_str()), 0);
  });
  for (int tries = 0; tries < 250 && readFile(watched).empty(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const testing::ProgramRun run = testing::runCommand(
      testing::straceCommand({"-f", "-o", "/dev/null", "-e", "trace=fchmod,fchown", "-e",
                              "inject=fchmod:delay_enter=300000", "-e", "inject=fchown:delay_enter=300000", kBinary}),
      bbs_);
  writeFile(stop, "");
  attacker.join();
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  const std::string report = readFile(watched);
  EXPECT_NE(report.find("seen GLIMVORS.ANS.tmp-"), std::string::npos) << "the watch saw the temporary's name\n" << report;
  EXPECT_EQ(report.find("opened"), std::string::npos) << report;
  EXPECT_EQ(namesIn(bbs_), (std::set<std::string>{"GLIMVOR.CFG", "data", "GLIMVORS.ANS", "GLIMVORS.ASC"}));
}

// Where strace holds a run that replaces the bulletins of `directory`: the sync
// of the unnamed ANSI temporary (nothing named yet), the link that names it
// (held once it is made), or the directory's sync after its rename.
enum class Held { DataSync, Link, DirectorySync };

std::vector<std::string> heldRun(Held held, int microseconds = 1000000) {
  const std::string delay = std::to_string(microseconds);
  const std::vector<std::string> inject =
      held == Held::Link ? std::vector<std::string>{"-e", "trace=linkat", "-e", "inject=linkat:delay_exit=" + delay + ":when=1+"}
                         : std::vector<std::string>{"-e", "trace=fsync", "-e",
                                                    "inject=fsync:delay_enter=" + delay +
                                                        (held == Held::DataSync ? ":when=1" : ":when=2")};
  std::vector<std::string> arguments = {"-f", "-o", "/dev/null"};
  arguments.insert(arguments.end(), inject.begin(), inject.end());
  arguments.push_back(kBinary);
  return testing::straceCommand(arguments);
}

bool hasNamedTemporary(const fs::path& directory) {
  const std::set<std::string> names = namesIn(directory);
  return std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.find(".tmp-") != std::string::npos; });
}

// Whether `program` holds a file open that O_TMPFILE made in `directory`.
bool holdsUnnamedFile(pid_t program, const fs::path& directory) {
  std::error_code ignored;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(program) + "/fd", ignored)) {
    const std::string target = fs::read_symlink(fd.path(), ignored).string();
    if (target.rfind(directory.string() + "/#", 0) == 0) return true;
  }
  return false;
}

// Waits (up to a minute) until the program strace runs is where `held` says
// and held there in its system call, and gives its process id; 0 when it
// never got there.
pid_t waitUntilHeld(pid_t strace, Held held, const fs::path& directory, const std::string& oldAnsi) {
  const long call = held == Held::Link ? SYS_linkat : SYS_fsync;
  for (int tries = 0; tries < 3000; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const pid_t program = testing::tracedProgram(strace);
    if (program <= 0) continue;
    const bool there = held == Held::DataSync ? holdsUnnamedFile(program, directory)
                       : held == Held::Link   ? hasNamedTemporary(directory)
                                              : readFile(directory / "GLIMVORS.ANS") != oldAnsi;
    if (there && testing::inSystemCall(program, call)) return program;
  }
  return 0;
}

// A BBS directory with old bulletins, for runs stopped midway.
class StoppedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveTool("strace")) GTEST_SKIP() << "strace is missing";
    ASSERT_TRUE(testing::writeBbsDirectory(directory_.path(), testing::makeSampleBbs()));
    writeFile(directory_ / "GLIMVORS.ANS", kOldAnsi);
    writeFile(directory_ / "GLIMVORS.ASC", "old plain");
  }

  const std::set<std::string> kFinished = {"GLIMVOR.CFG", "data", "GLIMVORS.ANS", "GLIMVORS.ASC"};
  const std::string kOldAnsi = "old ANSI";
  TempDirectory directory_;
};

// Stopped by a signal while the kernel holds it in the replacement: no
// temporary left, each bulletin whole (old or new), and the process ends by
// that same signal.
TEST_F(StoppedRun, BySignalLeavesNothingBehindAndDiesOfTheSignal) {
  struct Case {
    int signal;
    Held held;
  };
  // Those that end with a core dump take the same path; they are left out
  // here only because they may leave a core file.
  const std::vector<Case> cases = {{SIGINT, Held::DataSync}, {SIGTERM, Held::Link},   {SIGUSR1, Held::Link},
                                   {SIGALRM, Held::Link},    {SIGVTALRM, Held::Link}, {SIGHUP, Held::DirectorySync}};
  for (const Case& c : cases) {
    SCOPED_TRACE("signal " + std::to_string(c.signal) + " while held in " +
                 (c.held == Held::DataSync ? "the data sync" : c.held == Held::Link ? "the link" : "the directory sync"));
    writeFile(directory_ / "GLIMVORS.ANS", kOldAnsi);
    const testing::ProgramRun run = testing::runCommand(heldRun(c.held), directory_.path(), [&](pid_t strace) {
      if (const pid_t program = waitUntilHeld(strace, c.held, directory_.path(), kOldAnsi)) ::kill(program, c.signal);
    });
    EXPECT_EQ(run.exitSignal, c.signal) << run.errors;
    EXPECT_EQ(namesIn(directory_.path()), kFinished);
    EXPECT_EQ(readFile(directory_ / "GLIMVORS.ANS") == kOldAnsi, c.held != Held::DirectorySync);
    EXPECT_EQ(readFile(directory_ / "GLIMVORS.ASC"), "old plain");
  }
}

// As under nohup: a signal ignored from the start ends nothing.
TEST_F(StoppedRun, ASignalIgnoredFromTheStartStaysIgnored) {
  std::vector<std::string> argv = heldRun(Held::Link);
  argv.insert(argv.end() - 1, {"sh", "-c", "trap '' HUP; exec \"$0\""});
  const testing::ProgramRun run = testing::runCommand(argv, directory_.path(), [&](pid_t strace) {
    if (const pid_t program = waitUntilHeld(strace, Held::Link, directory_.path(), kOldAnsi)) ::kill(program, SIGHUP);
  });
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(namesIn(directory_.path()), kFinished);
  EXPECT_NE(readFile(directory_ / "GLIMVORS.ANS"), kOldAnsi);
}

TEST_F(StoppedRun, ByKillLeavesATemporaryThatTheNextRunRemoves) {
  const testing::ProgramRun killed = testing::runCommand(heldRun(Held::Link), directory_.path(), [&](pid_t strace) {
    if (const pid_t program = waitUntilHeld(strace, Held::Link, directory_.path(), kOldAnsi)) ::kill(program, SIGKILL);
  });
  EXPECT_EQ(killed.exitSignal, SIGKILL) << killed.errors;
  EXPECT_TRUE(hasNamedTemporary(directory_.path()));
  EXPECT_EQ(readFile(directory_ / "GLIMVORS.ANS"), kOldAnsi);
  const testing::ProgramRun next = testing::runProgram(kBinary, directory_.path());
  EXPECT_EQ(next.exitStatus, 0) << next.errors;
  EXPECT_EQ(namesIn(directory_.path()), kFinished);
}

TEST_F(StoppedRun, ARunHeldMidwayKeepsItsTemporaryWhileAnotherCompletes) {
  std::set<std::string> duringSecondRun;
  testing::ProgramRun second;
  const testing::ProgramRun first = testing::runCommand(heldRun(Held::Link, 2000000), directory_.path(), [&](pid_t strace) {
    if (waitUntilHeld(strace, Held::Link, directory_.path(), kOldAnsi) == 0) return;
    const std::set<std::string> before = namesIn(directory_.path());
    second = testing::runProgram(kBinary, directory_.path());
    duringSecondRun = namesIn(directory_.path());
    EXPECT_EQ(duringSecondRun, before);
  });
  EXPECT_EQ(second.exitStatus, 0) << second.errors;
  EXPECT_TRUE(std::any_of(duringSecondRun.begin(), duringSecondRun.end(),
                          [](const std::string& name) { return name.rfind("GLIMVORS.ANS.tmp-", 0) == 0; }));
  EXPECT_EQ(first.exitStatus, 0) << first.errors;
  EXPECT_EQ(namesIn(directory_.path()), kFinished);
  EXPECT_NE(readFile(directory_ / "GLIMVORS.ANS"), kOldAnsi);
}

}  // namespace
}  // namespace glimvor
