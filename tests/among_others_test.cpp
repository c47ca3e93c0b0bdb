// The built program among others on the real disk: many runs in one BBS
// directory at once, a BBS that rewrites its user file or holds a lock on it
// while the run reads, and root started through sudo, which clears $PWD.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "census/input_failure.h"
#include "census/user_file.h"
#include "support/disk_files.h"
#include "support/program_run.h"
#include "support/temp_directory.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::haveTool;
using testing::namesIn;
using testing::readFile;

const std::string kBinary = GLIMVOR_BINARY;
// The BBS's own account: one every Debian system has.
constexpr uid_t kBbsAccount = 1;  // daemon
const std::set<std::string> kFinished = {"GLIMVOR.CFG", "data", "GLIMVORS.ANS", "GLIMVORS.ASC"};

// The command that runs the program with the BBS account's rights alone.
std::vector<std::string> asBbsAccount() {
  const std::string id = std::to_string(kBbsAccount);
  return {"setpriv", "--reuid", id, "--regid", id, "--clear-groups", kBinary};
}

// A BBS directory with the sample's configuration and user file, and the
// bulletins a lone run writes there.
class AmongOthers : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(top_.path().c_str(), 0755);  // for the BBS account's runs
    ASSERT_TRUE(testing::writeBbsDirectory(bbs_, testing::makeSampleBbs()));
    const testing::ProgramRun lone = testing::runProgram(kBinary, bbs_);
    ASSERT_EQ(lone.exitStatus, 0) << lone.errors;
    ansi_ = readFile(bbs_ / "GLIMVORS.ANS");
    plain_ = readFile(bbs_ / "GLIMVORS.ASC");
  }

  // Both bulletins are byte for byte those of a lone run, and nothing else is left.
  void expectBulletinsOfALoneRun() const {
    EXPECT_EQ(readFile(bbs_ / "GLIMVORS.ANS"), ansi_);
    EXPECT_EQ(readFile(bbs_ / "GLIMVORS.ASC"), plain_);
    EXPECT_EQ(namesIn(bbs_), kFinished);
  }

  fs::path userFile() const { return bbs_ / "data" / "USERFILE.DAT"; }

  testing::TempDirectory top_;
  fs::path bbs_ = top_.path() / "bbs";
  std::string ansi_;
  std::string plain_;
};

// Twenty runs at once that keep one history, missing at first: each run's
// line is kept, in one file, and nothing else is left.
TEST_F(AmongOthers, TwentyRunsAtOnceKeepTwentyLinesInTheHistory) {
  const testing::TempDirectory errors;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<testing::StartedCommand> runs;
    for (int i = 0; i < 20; ++i) {
      runs.push_back(testing::startCommand({kBinary, "--history", "AGES.JSONL", "--html"}, bbs_,
                                           errors / ("run-" + std::to_string(i))));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const testing::ProgramRun run = testing::finishCommand(runs[i]);
      EXPECT_EQ(run.exitStatus, 0) << "run " << i << ": " << run.errors;
      EXPECT_EQ(run.errors, "") << "run " << i;
    }
    const std::vector<std::string> lines = testing::splitLines(readFile(bbs_ / "AGES.JSONL"));
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(20 * round));
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("{\"format\":1,", 0), 0u) << line;
    std::set<std::string> finished = kFinished;
    finished.insert({"AGES.JSONL", "GLIMVORS.HTM"});
    EXPECT_EQ(namesIn(bbs_), finished);
  }
}

// Twenty runs at once, five times over; as root, half of them by root (which
// takes the BBS account's rights) and half as the BBS account itself. The
// bulletins keep the mode the sysop gave them.
TEST_F(AmongOthers, TwentyRunsAtOnceAllSucceed) {
  const bool root = ::geteuid() == 0;
  if (root && !haveTool("setpriv")) GTEST_SKIP() << "setpriv is missing";
  if (root) {
    for (const auto& entry : fs::recursive_directory_iterator(bbs_)) ::lchown(entry.path().c_str(), kBbsAccount, kBbsAccount);
    ::chown(bbs_.c_str(), kBbsAccount, kBbsAccount);
  }
  ::chmod((bbs_ / "GLIMVORS.ANS").c_str(), 0640);
  ::chmod((bbs_ / "GLIMVORS.ASC").c_str(), 0604);
  const testing::TempDirectory errors;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    std::vector<testing::StartedCommand> runs;
    for (int i = 0; i < 20; ++i) {
      const bool asAccount = root && i % 2 == 1;
      runs.push_back(testing::startCommand(asAccount ? asBbsAccount() : std::vector<std::string>{kBinary}, bbs_,
                                           errors / ("run-" + std::to_string(i))));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const testing::ProgramRun run = testing::finishCommand(runs[i]);
      EXPECT_EQ(run.exitStatus, 0) << "run " << i << ": " << run.errors;
      EXPECT_EQ(run.errors, "") << "run " << i;
    }
    expectBulletinsOfALoneRun();
    struct stat ansi {}, plain {};
    ASSERT_EQ(::stat((bbs_ / "GLIMVORS.ANS").c_str(), &ansi), 0);
    ASSERT_EQ(::stat((bbs_ / "GLIMVORS.ASC").c_str(), &plain), 0);
    EXPECT_EQ(ansi.st_mode & 07777, 0640u);
    EXPECT_EQ(plain.st_mode & 07777, 0604u);
    if (root) {
      EXPECT_EQ(ansi.st_uid, kBbsAccount);
    }
  }
}

// A run held inside the writing of its first bulletin (in the sync of its
// data: a sanitized build makes write calls of its own) while another run
// replaces both: the held one then finds the name replaced, looks again and
// still succeeds, and the bulletins are a lone run's.
TEST_F(AmongOthers, ARunHeldInsideItsWriteWhileAnotherReplacesTheBulletins) {
  if (!haveTool("strace")) GTEST_SKIP() << "strace is missing";
  const testing::TempDirectory errors;
  const std::string trace = errors / "trace";
  ::unlink((bbs_ / "GLIMVORS.ANS").c_str());  // the held run sees no old file, the other makes one
  const testing::StartedCommand held =
      testing::startCommand(testing::straceCommand({"-f", "-o", trace, "-e", "trace=openat,fsync", "-e",
                                                    "inject=fsync:delay_enter=1500000:when=1", kBinary}),
                            bbs_, errors / "held");
  // Its first temporary is made just before the held sync.
  const auto tmpfiles = [&] {
    const std::string log = readFile(trace);
    std::size_t count = 0;
    for (std::size_t at = log.find("O_TMPFILE"); at != std::string::npos; at = log.find("O_TMPFILE", at + 1)) ++count;
    return count;
  };
  const auto heldInSync = [&] {
    const pid_t program = testing::tracedProgram(held.pid);
    return program > 0 && testing::inSystemCall(program, SYS_fsync);
  };
  for (int tries = 0; tries < 3000 && !heldInSync(); ++tries) std::this_thread::sleep_for(milliseconds(10));
  ASSERT_TRUE(heldInSync()) << readFile(trace);
  ASSERT_EQ(tmpfiles(), 1u) << readFile(trace);
  const testing::ProgramRun other = testing::runProgram(kBinary, bbs_);
  EXPECT_EQ(other.exitStatus, 0) << other.errors;
  EXPECT_EQ(readFile(bbs_ / "GLIMVORS.ANS"), ansi_) << "the other run finished first";
  const testing::ProgramRun first = testing::finishCommand(held);
  EXPECT_EQ(first.exitStatus, 0) << first.errors;
  EXPECT_EQ(first.errors, "");
  EXPECT_EQ(tmpfiles(), 3u) << "the ANSI bulletin made again, then the plain one";
  expectBulletinsOfALoneRun();
}

// What the BBS does to its user file while runs read it, from a thread of the
// test until `stop`. A file the BBS leaves unfinished (truncated, or filled
// in part) is never that for long; but on a busy machine the BBS's thread
// may itself be held up while it is, until the unfinished file has stood
// still for as long as a run takes to call a file settled, and a run may
// then rightly count what it holds. `stalls` counts those refills, and
// `refills` all those finished, so that the test can tell which runs met one.
struct BusyBbs {
  std::atomic<bool> stop = false;
  std::atomic<int> refills = 0;
  std::atomic<int> stalls = 0;
};
using Writer = void (*)(const fs::path& userFile, BusyBbs& bbs);

// A logon every 50 ms: one record's last-call field rewritten in place.
void logonsInPlace(const fs::path& userFile, BusyBbs& bbs) {
  const int fd = ::open(userFile.c_str(), O_WRONLY | O_CLOEXEC);
  const off_t records = static_cast<off_t>(fs::file_size(userFile) / census::kRecordSize);
  for (off_t n = 0; !bbs.stop; ++n) {
    const std::string lastCall = "12-25-26 " + std::to_string(n % 100000);
    (void)!::pwrite(fd, lastCall.data(), lastCall.size(), (n % records) * static_cast<off_t>(census::kRecordSize));
    std::this_thread::sleep_for(milliseconds(50));
  }
  ::close(fd);
}

// The whole file truncated and filled again in two parts, a few
// milliseconds apart, at random moments. Each refill breaks at another
// length, so no two of the unfinished files it leaves are alike, as two
// reads that agree must be to count.
void truncateAndRefill(const fs::path& userFile, BusyBbs& bbs) {
  const std::string bytes = readFile(userFile.string());
  std::minstd_rand random(7);
  for (std::size_t refill = 1; !bbs.stop; ++refill) {
    const std::size_t part = refill * 7919 % bytes.size();  // a prime: a new length each time
    const auto began = std::chrono::steady_clock::now();
    const int fd = ::open(userFile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    std::this_thread::sleep_for(milliseconds(2));
    (void)!::write(fd, bytes.data(), part);
    std::this_thread::sleep_for(milliseconds(2));
    (void)!::write(fd, bytes.data() + part, bytes.size() - part);
    ::close(fd);
    // Half the settle time, for the coarse clock of the file's times.
    if (std::chrono::steady_clock::now() - began >= census::kSettleTime / 2) ++bbs.stalls;
    ++bbs.refills;
    std::this_thread::sleep_for(milliseconds(100 + random() % 200));
  }
}

// Each run is judged once the BBS has finished a refill after it, and only
// when no stalled refill overlapped it (the writer in place has none).
TEST_F(AmongOthers, ABusyBbsNeverFailsARunNorGetsAFalseBulletin) {
  struct Case {
    const char* what;
    Writer writer;
    bool refills;    // whether it leaves the file unfinished at times
    bool mayGiveUp;  // a file that keeps being truncated may be told as changing, never counted wrong
  };
  const std::vector<Case> cases = {{"a logon rewriting a record in place every 50 ms", logonsInPlace, false, false},
                                   {"the whole file truncated and filled again", truncateAndRefill, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BusyBbs busy;
    std::thread bbs(c.writer, userFile(), std::ref(busy));
    int judged = 0;
    for (int tries = 0; judged < 8 && tries < 40; ++tries) {
      const int stallsBefore = busy.stalls;
      const testing::ProgramRun run = testing::runProgram(kBinary, bbs_);
      if (c.refills) {
        const int refillsAfter = busy.refills;
        for (int waits = 0; waits < 1000 && busy.refills == refillsAfter; ++waits) {
          std::this_thread::sleep_for(milliseconds(10));
        }
        if (busy.stalls != stallsBefore) continue;
      }
      ++judged;
      if (c.mayGiveUp && run.exitStatus == 1 && run.errors.find("it kept changing") != std::string::npos) continue;
      EXPECT_EQ(run.exitStatus, 0) << run.errors;
      EXPECT_EQ(run.errors, "");
      expectBulletinsOfALoneRun();
    }
    busy.stop = true;
    bbs.join();
    if (judged < 8) std::cout << c.what << ": " << judged << " runs met no stalled refill of the BBS\n";
  }
}

// Takes a write lock over part of `fd`'s file the way `kind` does: the BBS's
// own lock, open file description or process-associated.
bool lockPart(int fd, int kind) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = census::kRecordSize;  // one record, not the whole file
  lock.l_len = census::kRecordSize;
  return ::fcntl(fd, kind, &lock) == 0;
}

// A lock held for a second is waited out and the count is right; the run
// never locks the file itself, so the BBS's own lock is never refused.
TEST_F(AmongOthers, ALockHeldForASecondIsWaitedOut) {
  for (const int kind : {F_OFD_SETLK, F_SETLK}) {
    SCOPED_TRACE(kind == F_OFD_SETLK ? "an open file description lock" : "a process-associated lock");
    const int fd = ::open(userFile().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(lockPart(fd, kind));
    std::chrono::steady_clock::time_point letGo{};  // read once the thread is joined
    std::thread release([&] {
      std::this_thread::sleep_for(milliseconds(1000));
      letGo = std::chrono::steady_clock::now();
      ::close(fd);  // lets go of either kind
    });
    const testing::ProgramRun run = testing::runProgram(kBinary, bbs_);
    const auto ended = std::chrono::steady_clock::now();
    release.join();
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_GT(ended, letGo) << "the run waited for the lock";
    expectBulletinsOfALoneRun();
  }
}

// A lock never let go: the run stops after its watch, names the file and
// the lock, and leaves the bulletins as they were.
TEST_F(AmongOthers, ALockNeverLetGoStopsTheRunWithinTheWatch) {
  const int fd = ::open(userFile().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_TRUE(lockPart(fd, F_OFD_SETLK));
  testing::writeFile(bbs_ / "GLIMVORS.ASC", "old");
  const auto began = std::chrono::steady_clock::now();
  const testing::ProgramRun run = testing::runProgram(kBinary, bbs_);
  const auto took = std::chrono::steady_clock::now() - began;
  ::close(fd);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.errors.rfind("glimvor: cannot read DATA\\userfile.dat: another program kept it locked for writing, for "
                             "the 10.",
                             0),
            0u)
      << run.errors;
  EXPECT_NE(run.errors.find(" s it was watched\n"), std::string::npos) << run.errors;
  EXPECT_GE(took, census::kWatchLimit);
  // Idle, a run ends some 20 ms after its watch; a busy machine may stretch
  // that many times over, but not to another whole watch.
  EXPECT_LT(took, 2 * census::kWatchLimit);
  EXPECT_EQ(readFile(bbs_ / "GLIMVORS.ASC"), "old");
}

// A user file that keeps growing (a record added every 20 ms) never holds
// still, so the run would watch it for its whole limit; timeout's SIGTERM
// ends it sooner, and cron's mail says so. A signal that finds the first
// bulletin replaced says that too.
TEST_F(AmongOthers, ARunEndedByASignalSaysSo) {
  std::atomic<bool> stop = false;
  std::atomic<int> added = 0;
  std::thread bbs([&] {
    const std::string record = testing::makeUserRecord("01-01-70");
    const int fd = ::open(userFile().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    while (!stop) {
      (void)!::write(fd, record.data(), record.size());
      ++added;
      std::this_thread::sleep_for(milliseconds(20));
    }
    ::close(fd);
  });
  // A run started before the first record is added would find the file
  // settled, and rightly count it.
  for (int waits = 0; waits < 10000 && added == 0; ++waits) std::this_thread::sleep_for(milliseconds(1));
  if (added == 0) {
    stop = true;
    bbs.join();
    FAIL() << "the BBS's thread added no record in 10 s";
  }
  const testing::ProgramRun run = testing::runCommand({"timeout", "-k", "1", "2", kBinary}, bbs_);
  stop = true;
  bbs.join();
  EXPECT_EQ(run.exitStatus, 124) << "ended by timeout's SIGTERM";
  EXPECT_EQ(run.errors, "glimvor: stopped by SIGTERM; the bulletins were left as they were\n");
  expectBulletinsOfALoneRun();
}

TEST_F(AmongOthers, ASignalBetweenTheBulletinsSaysWhichWasReplaced) {
  if (!haveTool("strace")) GTEST_SKIP() << "strace is missing";
  testing::writeFile(bbs_ / "GLIMVORS.ASC", "old");
  testing::writeFile(userFile(), testing::makeUserFile({"01-01-70"}));
  testing::dateBack(userFile());
  // The plain bulletin's link of its temporary is the second linkat.
  const testing::ProgramRun run = testing::runCommand(
      testing::straceCommand({"-qq", "-o", "/dev/null", "-e", "trace=linkat", "-e",
                              "inject=linkat:signal=SIGTERM:when=2", kBinary}),
      bbs_);
  EXPECT_EQ(run.exitSignal, SIGTERM);
  EXPECT_EQ(run.errors,
            "glimvor: stopped by SIGTERM; GLIMVORS.ANS was already replaced, GLIMVORS.ASC was left as it was\n");
  EXPECT_NE(readFile(bbs_ / "GLIMVORS.ANS"), ansi_) << "one user now";
  EXPECT_EQ(readFile(bbs_ / "GLIMVORS.ASC"), "old");
  EXPECT_EQ(namesIn(bbs_), kFinished) << "no temporary left";
}

// Root without $PWD, as sudo leaves it, is told the command that works; a
// $PWD that leads elsewhere is told apart from a missing one.
TEST_F(AmongOthers, RootWithoutAWayToTheDirectoryIsToldTheCommandThatWorks) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: any other user may take the directory's own path";
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no $PWD", {"env", "-u", "PWD", kBinary},
       "glimvor: refused .: the run has no $PWD (sudo clears it), so the way to the current directory is unknown; name "
       "the directory with -C, as in: sudo glimvor -C \"$PWD\"\n"},
      {"a stale $PWD", {"env", "PWD=/nonexistent/bbs", kBinary},
       "glimvor: refused .: $PWD (/nonexistent/bbs) does not lead to the current directory, so the way it was reached is "
       "unknown; name the directory with -C DIR\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::writeFile(bbs_ / "GLIMVORS.ASC", "old");
    const testing::ProgramRun run = testing::runCommand(c.argv, bbs_);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, c.error);
    EXPECT_EQ(readFile(bbs_ / "GLIMVORS.ASC"), "old");
  }
  // The form the line gives works.
  const testing::ProgramRun named =
      testing::runCommand({"env", "-u", "PWD", kBinary, "-C", bbs_.string()}, bbs_);
  EXPECT_EQ(named.exitStatus, 0) << named.errors;
  expectBulletinsOfALoneRun();
}

}  // namespace
}  // namespace glimvor
