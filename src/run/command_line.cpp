#include "run/command_line.h"

#include "run/exit_status.h"
#include "run/messages.h"
#include "run/run.h"
#include "run/version.h"

namespace glimvor::run {

namespace {

constexpr std::string_view kHint = "Try 'glimvor --help'.";

}  // namespace

int runCommandLine(std::span<const std::string_view> arguments, const platform::Platform& platform) {
  const CommandLine line = parseCommandLine(arguments);
  platform::Console& console = platform.console;
  switch (line.action) {
    case CommandLine::Action::ShowHelp:
      console.printText(kUsage);
      return kExitDone;
    case CommandLine::Action::ShowVersion:
      console.printText(std::string(kProgramName) + " " + std::string(kVersion) + "\n");
      return kExitDone;
    case CommandLine::Action::UsageError:
      console.reportError(errorLine(line.problem));
      console.reportError(kHint);
      return kExitUsage;
    case CommandLine::Action::Run:
      break;
  }
  // Under timeout, cron or a closed session, a run that is stopped says so.
  platform.process.tellWhenStopped(stoppedBy(), stoppedNote());
  const platform::RunFolder folder = platform.files.enterRunFolder(line.folder);
  // Shown escaped, as every name in a message is.
  const std::string folderName = line.folder.value_or(folder.path.empty() ? "." : folder.path);
  if (folder.problem) {
    console.reportError(runFolderMessage(folderName, folder.problem));
    return kExitFailed;
  }
  // After the folder is entered (its owner is the one that counts) and before
  // anything is opened.
  if (const platform::Problem problem = platform.process.takeFolderOwnersRights(folder)) {
    console.reportError(runFolderMessage(folderName, problem));
    return kExitFailed;
  }
  // The JSON takes the screen's place.
  if (line.quiet || line.json) console.silence();
  const int status = runGlimvor(platform, {.names = bulletin::bulletinNames(line.bulletinBase),
                                           .dryRun = line.dryRun,
                                           .verbose = line.verbose,
                                           .page = line.page,
                                           .json = line.json,
                                           .history = line.history});
  // As programs ended under DOS: the shell's prompt on a line of its own.
  console.finishLine();
  return status;
}

}  // namespace glimvor::run
