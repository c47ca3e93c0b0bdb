// An input that cannot be read whole must never become a bulletin: each fault
// stops the run with one line naming the file and why, and the old bulletins
// stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bulletin/compose.h"
#include "bulletin/replace.h"
#include "census/input_failure.h"
#include "census/user_file.h"
#include "run/progress_display.h"
#include "run/run.h"
#include "support/memory/fixed_clock.h"
#include "support/memory_run.h"
#include "support/screen_model.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

using platform::MemoryFileSystem;

const std::string kUserPath = "data/USERFILE.DAT";
const std::string kOldAnsi = "the old ANSI bulletin of 500 users";
const std::string kOldPlain = "the old plain bulletin of 500 users";

// More records than one read of the scan takes, so that there is a later read.
std::string usersOf(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += testing::makeUserRecord("01-01-70", static_cast<std::uint32_t>(i));
  return bytes;
}

// The plain bulletin of the BBS of usersOf(count), in 1995: each of them 25.
std::string plainBulletinOf(int count) {
  census::AgeCensus ages{count, {}};
  ages.bandCount[3] = count;
  return testing::expectedBulletins(ages).plain();
}

// The small BBS with 600 users born in 1970, and the bulletins of a run before.
void layBbsRunBefore(MemoryFileSystem& files) {
  testing::layBbs(files, {.users = usersOf(600)});
  files.addFile("GLIMVORS.ANS", kOldAnsi);
  files.addFile("GLIMVORS.ASC", kOldPlain);
}

struct FaultCase {
  const char* what;
  std::function<void(MemoryFileSystem&)> fault;
  std::string error;  // the one line on the error stream
};

// `change` done to the user file before the first read of each of its first
// `scans` scans.
std::function<void(MemoryFileSystem&)> changedDuring(int scans, std::function<void(MemoryFileSystem&)> change) {
  return [scans, change](MemoryFileSystem& files) {
    auto seen = std::make_shared<int>(0);
    files.beforeRead = [&files, scans, change, seen](const std::string& path, int readsBefore) {
      if (path == kUserPath && readsBefore == 0 && (*seen)++ < scans) change(files);
    };
  };
}

void shrink(MemoryFileSystem& files) { files.rewrite(kUserPath, usersOf(3)); }
void grow(MemoryFileSystem& files) { files.rewrite(kUserPath, usersOf(700)); }
void replaceByRename(MemoryFileSystem& files) {
  files.removeName(kUserPath);
  files.addFile(kUserPath, usersOf(600));
}

// More scans than the watch of a file that never holds still leaves time for.
constexpr int kEveryScan = 1000;

TEST(InputFaults, EachStopsTheRunAndKeepsTheOldBulletins) {
  const std::string changing =
      "glimvor: cannot read DATA\\userfile.dat: it kept changing while being read, for the 10.0 s it was watched";
  const std::vector<FaultCase> cases = {
      {"the user file may not be read", [](auto& files) { files.addFile(kUserPath, usersOf(600), 0200); },
       "glimvor: cannot read DATA\\userfile.dat: Permission denied (the run acts as user bbs (1000); "
       "data/USERFILE.DAT belongs to user 1000, mode 0200; give it read permission: chmod u+r data/USERFILE.DAT)"},
      {"the user file cannot be opened",
       [](auto& files) { files.failOperation("open " + kUserPath, std::make_error_code(std::errc::io_error)); },
       "glimvor: cannot read DATA\\userfile.dat: Input/output error"},
      {"a read error at the first read",
       [](auto& files) { files.failOperation("read " + kUserPath, std::make_error_code(std::errc::io_error)); },
       "glimvor: cannot read DATA\\userfile.dat: Input/output error"},
      {"a read error at a later read",
       [](auto& files) { files.failOperation("read " + kUserPath, std::make_error_code(std::errc::io_error), 1); },
       "glimvor: cannot read DATA\\userfile.dat: Input/output error"},
      {"shrinks during every scan", changedDuring(kEveryScan, shrink), changing},
      {"grows during every scan", changedDuring(kEveryScan, grow), changing},
      {"replaced during every scan", changedDuring(kEveryScan, replaceByRename), changing},
      {"the configuration cannot be read",
       [](auto& files) { files.failOperation("read GLIMVOR.CFG", std::make_error_code(std::errc::io_error)); },
       "glimvor: cannot read GLIMVOR.CFG: Input/output error"},
      {"the configuration changes during every read",
       [](auto& files) {
         files.beforeRead = [&files](const std::string& path, int) {
           if (path == "GLIMVOR.CFG") files.rewrite(path, "Other BBS\r\n");
         };
       },
       "glimvor: cannot read GLIMVOR.CFG: it kept changing while being read, for the 10.0 s it was watched"},
      {"another program never lets go of its write lock on the user file",
       [](auto& files) { files.lockForWriting(kUserPath); },
       "glimvor: cannot read DATA\\userfile.dat: another program kept it locked for writing, for the 10.0 s it was "
       "watched"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::MemoryRun run;
    MemoryFileSystem& files = run.files;
    layBbsRunBefore(files);
    c.fault(files);
    run.run();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console.errors, std::vector<std::string>{c.error});
    EXPECT_EQ(files.contents("GLIMVORS.ANS"), kOldAnsi);
    EXPECT_EQ(files.contents("GLIMVORS.ASC"), kOldPlain);
  }
}

// A change seen once or twice is read again, and the census is that of the
// file as it stands at the end; the counter starts again without leaving
// digits of the longer count behind.
TEST(InputFaults, AChangeSeenOnceOrTwiceIsReadAgain) {
  struct Case {
    const char* what;
    int scansChanged;
    std::function<void(MemoryFileSystem&)> change;
    int users;
  };
  const std::vector<Case> cases = {
      {"shrinks in the first scan", 1, shrink, 3},
      {"shrinks in the first two scans", 2, shrink, 3},
      {"grows in the first scan", 1, grow, 700},
      {"replaced in the first scan", 1, replaceByRename, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::MemoryRun run;
    MemoryFileSystem& files = run.files;
    layBbsRunBefore(files);
    changedDuring(c.scansChanged, c.change)(files);
    run.run();
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.console.errors.empty());
    EXPECT_EQ(files.contents("GLIMVORS.ASC"), plainBulletinOf(c.users));
    testing::ScreenModel screen;
    screen.play(run.console.output);
    std::string shown = screen.row(6);
    shown.erase(shown.find_last_not_of(' ') + 1);  // blanks of the cleared count look like nothing
    EXPECT_EQ(shown, "Processing: " + std::to_string(c.users));
    EXPECT_EQ(screen.cursorColumn(), run::kCounterColumn + static_cast<int>(std::to_string(c.users).size()));
  }
}

// A busy BBS rewrites records in place all day: the user file is counted once
// two reads a pause apart give the same size and census, whatever its times
// did; a write lock held by another program is waited out.
TEST(InputFaults, ABusyUserFileIsCountedOnceItHoldsStill) {
  struct Case {
    const char* what;
    // What the BBS does as the run begins (0) and at each pause (from 1).
    std::function<void(MemoryFileSystem&, int pause)> meanwhile;
    int users;
    int reads;           // of the user file
    int emptyWatches = 0;  // pauses with an empty file held open, besides those between reads
  };
  const std::vector<Case> cases = {
      {"a settled file: one read and no pause", nullptr, 600, 1},
      {"the same records rewritten in place at every pause",
       [](auto& files, int) { files.rewrite(kUserPath, usersOf(600)); }, 600, 2},
      {"a new user at each of the first three pauses",
       [](auto& files, int pause) {
         if (pause <= 3) files.rewrite(kUserPath, usersOf(600 + pause));
       },
       603, 5},
      {"one birth date other as the run begins: the size alone is not enough",
       [](auto& files, int pause) {
         std::string bytes = usersOf(600);
         if (pause == 0) bytes.replace(0, census::kRecordSize, testing::makeUserRecord("01-01-90", 0));
         files.rewrite(kUserPath, bytes);
       },
       600, 3},
      {"a partial record added at the first pause: the census alone is not enough",
       [](auto& files, int pause) { files.rewrite(kUserPath, usersOf(600) + (pause == 1 ? "xx" : "")); }, 600, 4},
      {"emptied as the run begins and at the first pause, as a truncation leaves it: empty twice is no pair",
       [](auto& files, int pause) { files.rewrite(kUserPath, pause <= 1 ? std::string() : usersOf(600)); }, 600, 3, 1},
      {"caught in a truncation under way, the old times beside no bytes, then filled again",
       [](auto& files, int pause) {
         if (pause == 0) files.truncationUnderWay(kUserPath);
         if (pause == 1) files.rewrite(kUserPath, usersOf(600));
       },
       600, 3, 1},
      {"an empty file, long settled: watched once, open, and counted",
       [](auto& files, int pause) {
         if (pause > 0) return;
         files.rewrite(kUserPath, "");
         files.passTime(std::chrono::hours(1));
       },
       0, 1, 1},
      {"write-locked for the first second, then let go",
       [](auto& files, int pause) { files.lockForWriting(kUserPath, pause < 4); }, 600, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::MemoryRun run;
    MemoryFileSystem& files = run.files;
    layBbsRunBefore(files);
    if (c.meanwhile) c.meanwhile(files, 0);
    int pauses = 0;
    run.clock.onPause = [&] {
      if (c.meanwhile) c.meanwhile(files, ++pauses);
    };
    run.run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.console.errors, std::vector<std::string>{});
    EXPECT_EQ(std::count(files.operations.begin(), files.operations.end(), "open " + kUserPath), c.reads);
    EXPECT_EQ(run.clock.pauses.size(), static_cast<std::size_t>(c.reads - 1 + c.emptyWatches));
    EXPECT_EQ(files.contents("GLIMVORS.ASC"), plainBulletinOf(c.users));
  }
}

// A user file of which every question takes 300 ms, in which the BBS
// rewrites it, as a run held by a busy machine meets it; it was last modified
// 1 ms before the read ended. Each answer holds for the version there when the
// question began, its age told by a clock read as the question ends.
class RewrittenWhileAsked final : public platform::InputFile {
 public:
  platform::ReadResult read(std::span<unsigned char>) override { return {0, {}}; }
  bool unchangedSinceOpen() override {
    const bool same = modified_ == kOpened;
    pass();
    return same;
  }
  std::uint64_t sizeAtOpen() const override { return 0; }
  std::chrono::nanoseconds sinceModified() override {
    const std::chrono::milliseconds at = modified_;
    pass();
    return now_ - at;
  }
  bool lockedForWriting() override { return false; }
  std::error_code tryLockExclusively() override { return {}; }

 private:
  void pass() {
    now_ += std::chrono::milliseconds(300);
    modified_ = now_;
  }
  static constexpr std::chrono::milliseconds kOpened{-1};
  std::chrono::milliseconds now_{0};
  std::chrono::milliseconds modified_ = kOpened;
};

// The read's version was gone before the run learned its age: it is a
// change, not a file that held still (taken as settled, a truncated user
// file counted none).
TEST(InputFaults, AVersionGoneWhileTheRunWasHeldIsNeverTakenAsSettled) {
  RewrittenWhileAsked file;
  const platform::FixedClock clock(1995);
  EXPECT_EQ(census::lookAfterRead(file, clock), census::AfterRead::Changed);
}

}  // namespace
}  // namespace glimvor
