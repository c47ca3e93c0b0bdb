#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/screen_model.h"
#include "support/temp_dir.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

using testing::readFile;
using testing::runProgram;
using testing::TempDir;

const std::string kBinary = GLIMVOR_BINARY;

// The shipped sample BBS, copied into a fresh folder.
class SampleBbsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy(std::string(GLIMVOR_SOURCE_DIR) + "/examples/sample-bbs", dir_.path(),
                          std::filesystem::copy_options::recursive);
  }
  TempDir dir_;
};

TEST_F(SampleBbsRun, ScansTheWholeUserFileAndExitsZero) {
  const testing::ProgramRun run = runProgram(kBinary, dir_.path());
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errors, "");
  testing::ScreenModel screen;
  screen.play(run.output);
  const int users = static_cast<int>(testing::makeSampleBbs().userFile.size() / 393);
  EXPECT_EQ(screen.row(6), "Processing: " + std::to_string(users));
}

TEST_F(SampleBbsRun, NeverChangesItsInputs) {
  const std::string settings = readFile(dir_ / "GLIMVOR.CFG");
  const std::string users = readFile(dir_ / "data/USERFILE.DAT");
  const auto stamp = std::filesystem::last_write_time(dir_ / "data/USERFILE.DAT");
  ASSERT_EQ(runProgram(kBinary, dir_.path()).exitStatus, 0);
  EXPECT_EQ(readFile(dir_ / "GLIMVOR.CFG"), settings);
  EXPECT_EQ(readFile(dir_ / "data/USERFILE.DAT"), users);
  EXPECT_EQ(std::filesystem::last_write_time(dir_ / "data/USERFILE.DAT"), stamp);
}

TEST(EmptyFolderRun, NoConfigurationAndNoUserFileStillEndsWell) {
  const TempDir dir;
  const testing::ProgramRun run = runProgram(kBinary, dir.path());
  EXPECT_EQ(run.exitStatus, 0);
  testing::ScreenModel screen;
  screen.play(run.output);
  EXPECT_EQ(screen.row(6), "Processing: 0");
}

TEST(EmptyFolderRun, AUserFileThatIsAFolderCountsNothing) {
  const TempDir dir;
  std::filesystem::create_directory(dir / "userfile.dat");
  const testing::ProgramRun run = runProgram(kBinary, dir.path());
  EXPECT_EQ(run.exitStatus, 0);
  testing::ScreenModel screen;
  screen.play(run.output);
  EXPECT_EQ(screen.row(6), "Processing: 0");
}

}  // namespace
}  // namespace glimvor
