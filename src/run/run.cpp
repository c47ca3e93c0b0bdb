#include "run/run.h"

#include "bulletin/bulletin_files.h"
#include "census/settings.h"
#include "census/user_file.h"
#include "run/progress_display.h"

namespace glimvor::run {

int runGlimvor(const platform::Platform& platform) {
  const int currentYear = platform.clock.currentYear();
  const census::Settings settings = census::readSettings(platform.files);
  std::unique_ptr<platform::InputFile> userFile =
      census::openUserFile(platform.files, census::userFilePath(settings));

  showTitle(platform.console);
  ProgressDisplay progress(platform.console);
  progress.start();
  const census::AgeCensus census = census::scanUserFile(
      userFile.get(), currentYear, [&progress](std::int32_t count) { progress.show(count); });
  const bool written = bulletin::writeBulletins(platform, settings, census);

  userFile.reset();
  platform.console.flush();
  return written ? 0 : 1;
}

}  // namespace glimvor::run
