#include <gtest/gtest.h>

#include <string>

#include "census/user_file.h"
#include "support/disk_files.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

using testing::readFile;

// The shipped directory is the generator's output; regenerate it with
// make_sample_bbs examples/sample-bbs when the generator changes.
TEST(SampleBbs, ShippedDirectoryMatchesTheGenerator) {
  const testing::SampleBbs sample = testing::makeSampleBbs();
  const std::string directory = std::string(GLIMVOR_SOURCE_DIR) + "/examples/sample-bbs/";
  EXPECT_EQ(readFile(directory + "GLIMVOR.CFG"), sample.settingsFile);
  EXPECT_EQ(readFile(directory + "data/USERFILE.DAT"), sample.userFile);
}

TEST(SampleBbs, FillsEveryBandInItsYear) {
  const census::AgeCensus census = testing::sampleCensus();
  for (std::size_t band = 0; band < census::kAgeGroupCount; ++band) {
    SCOPED_TRACE(band);
    EXPECT_EQ(census.bandCount[band], testing::kSampleCounts[band]);
    EXPECT_GT(census.bandCount[band], 0);
  }
}

// The page shipped beside the picture of the bulletin is the sample BBS's,
// dated by a fixed clock in its year; remake it with make_sample_bbs (see
// CONTRIBUTING.md).
TEST(SampleBbs, ShippedWebPageIsTheSampleBbssAtItsFixedTime) {
  EXPECT_EQ(readFile(std::string(GLIMVOR_SOURCE_DIR) + "/examples/sample-bulletin.html"), testing::samplePage());
}

}  // namespace
}  // namespace glimvor
