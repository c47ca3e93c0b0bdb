#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "support/disk_files.h"
#include "support/program_run.h"
#include "support/temp_directory.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

using testing::TempDirectory;

// Runs a shell command and gives back what it printed.
std::string capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  ::pclose(pipe);
  return out;
}

// The program on a real 80x25 terminal: a tmux server of its own, no status
// line, the screen read back once the program has ended and before anything
// else is drawn. The pane's shell is named: without $SHELL (cron, CI) tmux
// takes the account's login shell, which for nobody is nologin.
struct TerminalRun {
  std::vector<std::string> rows;  // 25 rows, trailing spaces trimmed by tmux
  int cursorColumn = 0;           // from 1
  int cursorRow = 0;
};

// Each run has a server of its own: one just told to stop may still be
// taking commands, and the next run's session would end with it.
TerminalRun runOnTerminal(const TempDirectory& directory, const std::string& options = "") {
  static int runs = 0;
  std::string socket = "glimvor-test-" + std::to_string(::getpid());
  socket += '-';
  socket += std::to_string(++runs);
  testing::writeFile(directory / "tmux.conf", "set -g status off\nset -g default-shell /bin/sh\n");
  const std::string tmux = "tmux -L " + socket + " -f '" + (directory / "tmux.conf") + "' ";
  const std::string program = "cd '" + directory.path().string() + "' && '" + GLIMVOR_BINARY + "' " + options + "; " + tmux +
                              "wait-for -S glimvor-done; sleep 60";
  std::system((tmux + "new-session -d -s g -x 80 -y 25 \"" + program + "\"").c_str());
  std::system(("timeout 20 " + tmux + "wait-for glimvor-done").c_str());
  TerminalRun run;
  run.rows = testing::splitLines(capture(tmux + "capture-pane -p -t g"));
  const std::string cursor = capture(tmux + "display -p -t g '#{cursor_x} #{cursor_y}'");
  std::sscanf(cursor.c_str(), "%d %d", &run.cursorColumn, &run.cursorRow);
  ++run.cursorColumn;
  ++run.cursorRow;
  std::system((tmux + "kill-server 2>/dev/null").c_str());
  return run;
}

TEST(RealTerminal, TitleAndCounterStandWhereTheyShould) {
  if (!testing::haveTool("tmux")) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    int records;
    std::size_t strayBytes;
  };
  for (const Case c : {Case{0, 0}, Case{2, 100}, Case{134, 0}}) {
    SCOPED_TRACE(std::to_string(c.records) + " records");
    const TempDirectory directory;
    testing::writeFile(directory / "GLIMVOR.CFG", "Example BBS\r\nThe Sysop\r\n\r\n");
    std::vector<std::string> dates(static_cast<std::size_t>(c.records), "01-01-70");
    testing::writeFile(directory / "userfile.dat", testing::makeUserFile(dates) + std::string(c.strayBytes, 'x'));
    const TerminalRun run = runOnTerminal(directory);
    ASSERT_EQ(run.rows.size(), 25u);
    EXPECT_EQ(run.rows[0], "");
    EXPECT_EQ(run.rows[1].rfind("Glimvor", 0), 0u) << run.rows[1];
    EXPECT_EQ(run.rows[2], "");
    EXPECT_EQ(run.rows[3], "");
    EXPECT_EQ(run.rows[4], "");
    const std::string counter = "Processing: " + std::to_string(c.records);
    EXPECT_EQ(run.rows[5], counter);
    // A partial record at the end is warned of, below the counter's row.
    std::size_t end = 6;
    if (c.strayBytes > 0) {
      const std::string warning = "glimvor: warning: userfile.dat does not look like a user file: ";
      EXPECT_EQ(run.rows[end].rfind(warning, 0), 0u) << run.rows[end];
      while (end < run.rows.size() && !run.rows[end].empty()) ++end;
    }
    for (std::size_t row = end; row < run.rows.size(); ++row) EXPECT_EQ(run.rows[row], "") << "row " << row + 1;
    // The run ends the counter's line (and the warning's), so the shell's prompt starts on the next.
    EXPECT_EQ(run.cursorRow, static_cast<int>(end) + 1);
    EXPECT_EQ(run.cursorColumn, 1);
  }
}

TEST(RealTerminal, VerboseTellsWhatWasDoneBelowTheCounter) {
  if (!testing::haveTool("tmux")) GTEST_SKIP() << "tmux is not installed";
  const TempDirectory directory;
  testing::writeFile(directory / "GLIMVOR.CFG", "Example BBS\r\nThe Sysop\r\n\r\n");
  testing::writeFile(directory / "userfile.dat", testing::threeUsers());
  testing::writeFile(directory / "GLIMVORS.ASC", "old\r\n");
  const TerminalRun run = runOnTerminal(directory, "-v");
  ASSERT_EQ(run.rows.size(), 25u);
  EXPECT_EQ(run.rows[5], "Processing: 3") << "rows 1 to 6 as without -v";
  EXPECT_EQ(run.rows[6], "Records counted: 3");
  EXPECT_EQ(run.rows[7], "GLIMVORS.ANS: created");
  EXPECT_EQ(run.rows[8], "GLIMVORS.ASC: replaced");
  EXPECT_EQ(run.rows[9], "");
  EXPECT_EQ(run.cursorRow, 10);
  EXPECT_EQ(run.cursorColumn, 1);
}

}  // namespace
}  // namespace glimvor
