#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bulletin/compose.h"
#include "census/user_file.h"
#include "platform/file_system.h"
#include "run/run.h"
#include "support/memory/file_system.h"
#include "support/memory/fixed_clock.h"
#include "support/memory/process.h"
#include "support/memory/recording_console.h"
#include "support/user_file_builder.h"

namespace glimvor::testing {

// A whole run of the program on the twin and a recording console (a terminal
// unless `screen` is false), in 1995 unless another year is given. It runs
// over its own `files` or over a file system the test wraps around them.
struct MemoryRun {
  explicit MemoryRun(bool screen = true, int year = 1995) : console(screen), clock(year) {}

  platform::MemoryFileSystem files;
  platform::RecordingConsole console;
  platform::MemoryProcess process;
  platform::FixedClock clock;
  int status = -1;

  // The program as a run with no arguments, with `options`.
  void run(const run::RunOptions& options = {}) { in(files, options); }
  void in(platform::FileSystem& on, const run::RunOptions& options = {});
  // The program given the command line `arguments`.
  void commandLine(std::vector<std::string_view> arguments) { commandLineIn(files, std::move(arguments)); }
  void commandLineIn(platform::FileSystem& on, std::vector<std::string_view> arguments);

  // The printed lines from `first` on, each without its line feed.
  std::vector<std::string> printedLines(std::size_t first = 0) const;
  // The last two: what a dry run would do with each bulletin.
  std::vector<std::string> fates() const;
};

// The census of threeUsers() in 1995: aged 25, 10 and 35.
inline const census::AgeCensus kThreeUsersIn1995{3, {1, 0, 0, 1, 0, 1, 0, 0, 0, 0}};

// A BBS: GLIMVOR.CFG holding `settings` and data/USERFILE.DAT holding `users`
// in `directory` ("" is the top).
struct BbsLayout {
  std::string directory{};
  std::string settings = kExampleSettingsFile;
  std::string users = threeUsers();
};

// Lays `bbs` in `files`: the twin, or a two-world suite's world (whose owner
// of new entries is the caller's to set).
template <class Files>
void layBbs(Files& files, const BbsLayout& bbs = {}) {
  const std::string prefix = bbs.directory.empty() ? "" : bbs.directory + "/";
  files.addFile(prefix + "GLIMVOR.CFG", bbs.settings);
  files.addFile(prefix + "data/USERFILE.DAT", bbs.users);
}

// The bulletins a run writes for `census` under the configuration `settings`.
bulletin::BulletinPair expectedBulletins(const census::AgeCensus& census = kThreeUsersIn1995,
                                         const std::string& settings = kExampleSettingsFile);

}  // namespace glimvor::testing
