#include "run/run.h"

#include "bulletin/compose.h"
#include "bulletin/replace.h"
#include "census/settings.h"
#include "census/user_file.h"
#include "run/dry_run.h"
#include "run/exit_status.h"
#include "run/messages.h"
#include "run/progress_display.h"

namespace glimvor::run {
namespace {

int stop(platform::Console& console, const census::InputFailure& failure) {
  console.reportError(inputFailureMessage(failure));  // after all screen output so far
  return kExitFailed;
}

}  // namespace

int runGlimvor(const platform::Platform& platform, const RunOptions& options) {
  const int currentYear = platform.clock.currentYear();
  const census::SettingsRead settings = census::readSettings(platform.files);
  if (settings.failure) return stop(platform.console, settings.failure);
  const std::string path = census::userFilePath(settings.settings);
  platform::OpenedInput userFile = census::openUserFile(platform.files, path, settings.writers);
  // Before the screen is touched: a run that cannot count shows nothing but why.
  if (userFile.problem) return stop(platform.console, census::cannotOpen(path, userFile.problem));

  showTitle(platform.console);
  ProgressDisplay progress(platform.console);
  progress.start();
  const census::UserCount count = census::countUsers(
      platform.files, path, std::move(userFile), currentYear,
      [&progress](std::int32_t usersRead) { progress.show(usersRead); }, [&progress] { progress.restart(); },
      settings.writers);
  if (count.failure) return stop(platform.console, count.failure);

  const bulletin::BulletinPair bulletins = bulletin::composeBulletins(settings.settings, count.census);
  if (options.dryRun) return reportDryRun(platform, {settings, path, count.census, bulletins, options.names});
  int status = kExitDone;
  for (const bulletin::BulletinFailure& failure :
       bulletin::writeBulletins(platform.files, bulletins, options.names)) {
    platform.console.reportError(bulletinFailureMessage(failure.name, failure.problem));
    status = kExitFailed;
  }
  platform.console.flush();
  return status;
}

}  // namespace glimvor::run
