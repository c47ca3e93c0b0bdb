#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "bulletin/replace.h"
#include "platform/posix/platform.h"
#include "support/disk_files.h"
#include "support/example_bbs.h"
#include "support/memory_run.h"

// What only the real platform shows; the file rules both worlds share are in
// file_rules_test.cpp.
namespace glimvor::platform {
namespace {

// The real clock's pause takes real time: the run's wait for a file modified
// just now is no mere count.
TEST(SystemClock, APauseWaitsAtLeastItsLength) {
  const auto start = std::chrono::steady_clock::now();
  SystemClock().pause(std::chrono::milliseconds(20));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace glimvor::platform

// The replacement of a bulletin on a real disk, through the whole run.
namespace glimvor {
namespace {

using testing::ExampleBbsDirectory;
using testing::expectedBulletin;
using testing::readFile;
using testing::writeFile;

const std::string kAns(bulletin::kAnsiBulletinName);
const std::string kAsc(bulletin::kPlainBulletinName);

TEST_F(ExampleBbsDirectory, KeepsPermissionBitsAndGivesNewFilesTheUmasksBits) {
  writeFile(kAns, "old");
  ::chmod(kAns.c_str(), 0640);
  const mode_t mask = ::umask(027);
  testing::MemoryRun run;
  run.in(posix_);
  ::umask(mask);
  EXPECT_EQ(run.status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(kAns.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::stat(kAsc.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // 0666 less the umask 027
  EXPECT_EQ(readFile(kAns), expectedBulletin("example-1995.ans"));
}

}  // namespace
}  // namespace glimvor
