// The dry run of the real program: it writes nothing but its report, as the
// system calls it makes show, and foretells a directory it may not write.
#include <gtest/gtest.h>

#include <algorithm>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/disk_files.h"
#include "support/program_run.h"
#include "support/temp_directory.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

namespace fs = std::filesystem;
using testing::haveTool;
using testing::readFile;
using testing::TempDirectory;
using testing::writeFile;

// The tests run the built binary as a child process in a real directory and judge it from outside,
// by its exit status, its output and, in the first test, the strace log of its calls. The board
// they lay already holds both bulletins, so a bulletin that can be written is foretold as
// replaced, not created. Checks that need a missing tool, account or root's rights are skipped.
// The permission test expects other texts as root than as an ordinary user, and both must be kept
// when a message changes.
const std::string kBinary = GLIMVOR_BINARY;

// The sample BBS with bulletins from an earlier run, and a directory for -b.
void makeBbs(const fs::path& directory) {
  // A failed ASSERT returns from makeBbs only; the calling test goes on and is marked failed.
  ASSERT_TRUE(testing::writeBbsDirectory(directory, testing::makeSampleBbs()));
  writeFile(directory / "GLIMVORS.ANS", "old ANSI bulletin\r\n");
  writeFile(directory / "GLIMVORS.ASC", "old plain bulletin\r\n");
  // The name is in lower case while the strace test asks for TEXT/bullet5, so the run has to find
  // it without regard to case.
  fs::create_directory(directory / "text");
}

// The calls of a strace log that could change a file, or write anywhere but
// to standard output, standard error and the pipes the process made itself
// (a sanitizer's runtime talks to itself through some).
std::vector<std::string> writingCalls(const std::string& log) {
  // The number in front is the process id strace writes under -f. From `12 openat(AT_FDCWD, "a",
  // O_RDONLY) = 3` the name is openat and the rest starts at AT_FDCWD; lines of another form, such
  // as exits, are passed over.
  static const std::regex call(R"(^(?:\d+ +)?(\w+)\((.*)$)");
  static const std::regex reading(R"(O_RDONLY|O_PATH)");
  static const std::regex changing(R"(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND)");
  static const std::regex pipeEnds(R"(^\[(\d+), (\d+)\])");
  std::vector<std::string> found;
  // Descriptors are kept as text because they are compared with the start of a call's arguments.
  std::vector<std::string> ownPipes = {"1", "2"};
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch parts;
    if (!std::regex_match(line, parts, call)) continue;
    const std::string name = parts[1].str();
    const std::string rest = parts[2].str();
    // In `pipe2([5, 6], O_CLOEXEC)` both 5 and 6 become own descriptors. A pipe call not shown
    // with such a pair falls through and is counted as a writing call.
    if (std::smatch ends; (name == "pipe" || name == "pipe2") && std::regex_search(rest, ends, pipeEnds)) {
      ownPipes.push_back(ends[1].str());
      ownPipes.push_back(ends[2].str());
      continue;
    }
    const auto toOwnPipe = [&] {
      // The comma keeps descriptor 1 from matching `12, "x"`, which also starts with a 1.
      return std::any_of(ownPipes.begin(), ownPipes.end(), [&](const std::string& fd) { return rest.starts_with(fd + ","); });
    };
    // An open must show a reading flag and no changing one, so O_RDONLY|O_CREAT counts as writing.
    // Calls other than open and write, such as rename or mkdir, count by merely appearing, even
    // when they failed.
    const bool harmless = (name == "openat" || name == "open")
                              ? std::regex_search(rest, reading) && !std::regex_search(rest, changing)
                              : name == "write" && toOwnPipe();
    if (!harmless) found.push_back(line);
  }
  return found;
}

TEST(DryRunEndToEnd, UnderStraceMakesNoWritingCallButTheReport) {
  if (!haveTool("strace")) GTEST_SKIP() << "strace is missing";
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-n"}, {"-qn", "-b", "TEXT/bullet5"}}) {
    SCOPED_TRACE(options.back());
    const TempDirectory directory;
    makeBbs(directory.path());
    const std::string log = directory / "strace.log";
    std::vector<std::string> arguments = {"-f", "-o", log, "-e",
                                          "trace=openat,open,creat,write,rename,renameat,renameat2,unlink,unlinkat,"
                                          "linkat,mkdir,fchmod,fchown,pipe,pipe2",
                                          kBinary};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // Taken before strace makes its log in this same directory; the log is removed again before
    // the names are compared.
    const auto before = testing::namesIn(directory.path());
    const testing::ProgramRun run = testing::runCommand(testing::straceCommand(arguments), directory.path());
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_NE(run.output.find("Dry run: nothing is written.\n"), std::string::npos);
    const std::string trace = readFile(log);
    // Proves that the log caught the run's calls; an empty log would pass the next check as well.
    EXPECT_NE(trace.find("write(1, "), std::string::npos) << "the report itself goes out";
    EXPECT_EQ(writingCalls(trace), std::vector<std::string>{});
    fs::remove(log);
    EXPECT_EQ(testing::namesIn(directory.path()), before);
    EXPECT_TRUE(fs::is_empty(directory.path() / "text"));
    EXPECT_EQ(readFile(directory / "GLIMVORS.ANS"), "old ANSI bulletin\r\n");
  }
}

// Root's rights make every directory writable, so as root the account comes
// from setpriv; otherwise the directory's own write bits are taken away.
TEST(DryRunEndToEnd, ADirectoryTheAccountMayNotWriteIsForetoldAsAFailure) {
  const bool root = ::geteuid() == 0;
  if (root && !haveTool("setpriv")) GTEST_SKIP() << "setpriv is missing";
  const TempDirectory directory;
  // The files go in before the modes change, since an ordinary user could add none to a directory
  // of mode 0555.
  makeBbs(directory.path());
  ::chmod((directory / "GLIMVORS.ASC").c_str(), 0444);
  ::chmod(directory.path().c_str(), root ? 0755 : 0555);
  std::vector<std::string> argv = {kBinary, "-qn"};
  // The command becomes setpriv, its options, then the binary and -qn. Root still owns the
  // directory, so mode 0755 is enough to keep user 65534 from writing.
  if (root) argv.insert(argv.begin(), {"setpriv", "--reuid", "65534", "--regid", "65534", "--clear-groups"});
  const testing::ProgramRun run = testing::runCommand(argv, directory.path());
  ::chmod(directory.path().c_str(), 0755);
  // A foretold failure sets the status a real run would end with, but its message belongs to the
  // report, so standard error stays empty.
  EXPECT_EQ(run.exitStatus, 1) << run.errors;
  EXPECT_EQ(run.errors, "");
  const std::string canonical = fs::canonical(directory.path()).string();
  const std::string account = root ? "user nobody (65534)" : "user " + std::string(::getpwuid(::geteuid())->pw_name) +
                                                                  " (" + std::to_string(::geteuid()) + ")";
  const std::string wayOut = root ? "run it as root: sudo glimvor -C " + canonical
                                  : "give it write permission: chmod u+w " + canonical;
  // The two bulletins differ: GLIMVORS.ANS fails because its new file would be made in the closed
  // directory, while GLIMVORS.ASC, itself read-only, is left alone and is no failure.
  EXPECT_NE(run.output.find("\nGLIMVORS.ANS: fail: glimvor: cannot write GLIMVORS.ANS: Permission denied (the run "
                            "acts as " + account + "; the new bulletin is made in " + canonical +
                            ", which belongs to " + (root ? "user root (0)" : account) + ", mode " +
                            (root ? "0755" : "0555") + "; " + wayOut + ")\n"
                            "GLIMVORS.ASC: leave alone " + canonical + "/GLIMVORS.ASC (read-only)\n"),
            std::string::npos)
      << run.output;
}

TEST(DryRunEndToEnd, RunByRootInADirectoryOfAnotherUserNamesThatUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // Not nobody: its id is the one a user namespace shows for unmapped owners,
  // whose directories a run as root refuses.
  constexpr uid_t kDaemon = 1;
  // A later getpwuid may overwrite this entry, so none may be added before the name is read below.
  const passwd* daemon = ::getpwuid(kDaemon);
  if (daemon == nullptr) GTEST_SKIP() << "no account for user 1";
  const TempDirectory top;
  ::chmod(top.path().c_str(), 0755);
  const fs::path bbs = top.path() / "bbs";
  fs::create_directory(bbs);
  makeBbs(bbs);
  // The iterator yields what lies in bbs but not bbs itself, which needs its own chown. lchown
  // changes a link rather than its target.
  for (const auto& entry : fs::recursive_directory_iterator(bbs)) ::lchown(entry.path().c_str(), kDaemon, kDaemon);
  ::chown(bbs.c_str(), kDaemon, kDaemon);
  const testing::ProgramRun run = testing::runProgram(kBinary, top.path(), {"-qn", "-C", "bbs"});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  const std::string directory = fs::canonical(bbs).string();
  EXPECT_NE(run.output.find("\nDirectory:       " + directory + "\nActing as:       user " +
                            std::string(daemon->pw_name) + " (1), the owner of " + directory + "\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\nGLIMVORS.ANS: replace " + directory + "/GLIMVORS.ANS\n"), std::string::npos);
}

}  // namespace
}  // namespace glimvor
