#include <gtest/gtest.h>

#include <string>

#include "bulletin/compose.h"
#include "bulletin/web_page.h"
#include "census/settings.h"
#include "census/user_file.h"
#include "support/disk_files.h"
#include "support/memory/file_system.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

using testing::readFile;

// The shipped folder is the generator's output; regenerate it with
// make_sample_bbs examples/sample-bbs when the generator changes.
TEST(SampleBbs, ShippedFolderMatchesTheGenerator) {
  const testing::SampleBbs sample = testing::makeSampleBbs();
  const std::string folder = std::string(GLIMVOR_SOURCE_DIR) + "/examples/sample-bbs/";
  EXPECT_EQ(readFile(folder + "GLIMVOR.CFG"), sample.settingsFile);
  EXPECT_EQ(readFile(folder + "data/USERFILE.DAT"), sample.userFile);
}

// The sample BBS's census in its year.
census::AgeCensus sampleCensus() {
  platform::MemoryFileSystem files;
  files.addFile("userfile.dat", testing::makeSampleBbs().userFile);
  const platform::OpenedInput opened = files.openForReading("userfile.dat");
  return census::scanUserFile(*opened.file, testing::kSampleYear, [](std::int32_t) {}).census;
}

TEST(SampleBbs, FillsEveryBandInItsYear) {
  const census::AgeCensus census = sampleCensus();
  for (std::size_t band = 0; band < census::kAgeGroupCount; ++band) {
    SCOPED_TRACE(band);
    EXPECT_EQ(census.bandCount[band], testing::kSampleCounts[band]);
    EXPECT_GT(census.bandCount[band], 0);
  }
}

// The page shipped beside the picture of the bulletin is the sample BBS's in
// its year; remake it with glimvor --html (see CONTRIBUTING.md).
TEST(SampleBbs, ShippedWebPageIsTheSampleBbssInItsYear) {
  const census::AgeCensus census = sampleCensus();
  const census::Settings settings = census::parseSettings(testing::makeSampleBbs().settingsFile);
  EXPECT_EQ(readFile(std::string(GLIMVOR_SOURCE_DIR) + "/examples/sample-bulletin.html"),
            bulletin::webPage(bulletin::composeBulletins(settings, census), settings, census, testing::kSampleYear));
}

}  // namespace
}  // namespace glimvor
