/*
 * Builds the example BBS's files and, for each test, a directory to run in.
 */
#include "support/example_bbs.h"

#include "support/disk_files.h"
#include "support/user_file_builder.h"

namespace glimvor::testing {

std::string exampleUserFile() { return makeUserFile(spreadBirthDates(kExampleCounts, 1995)); }

std::string expectedBulletin(const char* name) {
  return readFile(std::string(GLIMVOR_SOURCE_DIR) + "/tests/data/" + name);
}

void ExampleBbsDirectory::SetUp() {
  previous_ = std::filesystem::current_path();
  // The old directory has to be saved before this, and the relative names below depend on it.
  std::filesystem::current_path(dir_.path());
  writeFile("GLIMVOR.CFG", kExampleSettingsFile);
  std::filesystem::create_directory("data");
  writeFile("data/USERFILE.DAT", exampleUserFile());
}

// Runs before dir_ is destroyed, so the process is no longer inside it by then.
void ExampleBbsDirectory::TearDown() { std::filesystem::current_path(previous_); }

std::set<std::string> ExampleBbsDirectory::directoryNames() { return namesIn("."); }

}  // namespace glimvor::testing
