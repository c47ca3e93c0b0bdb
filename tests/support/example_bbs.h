#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>

#include "census/user_file.h"
#include "platform/file_system.h"
#include "platform/posix/files.h"
#include "support/temp_directory.h"
#include "support/user_file_builder.h"

namespace glimvor::testing {

// The worked example: «Example BBS» and 134 users (3, 12, 40, 25, 18, 22, 9,
// 4, 1, 0) in 1995. tests/data holds both bulletins typed in by hand, in code
// page 437 with CR LF line ends.
inline constexpr std::array<int, census::kAgeGroupCount> kExampleCounts = {3, 12, 40, 25, 18, 22, 9, 4, 1, 0};

// The example's user file.
std::string exampleUserFile();
// A bulletin of tests/data, such as "example-1995.asc".
std::string expectedBulletin(const char* name);

// A real directory holding the example BBS as the current directory, for runs
// of the whole program through the POSIX file system in 1995.
class ExampleBbsDirectory : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The names in the current directory.
  static std::set<std::string> directoryNames();

  TempDirectory dir_;
  platform::PosixFileSystem posix_;

 private:
  std::filesystem::path previous_;
};

}  // namespace glimvor::testing
