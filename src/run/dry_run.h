#pragma once

#include <optional>
#include <string>

#include "bulletin/compose.h"
#include "bulletin/replace.h"
#include "census/settings.h"
#include "census/user_file.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace glimvor::run {

// What a run has found by the time it would replace the bulletins.
struct DryRunFindings {
  const census::SettingsRead& settings;
  const std::string& userFile;  // the user file's name as it was opened
  const census::AgeCensus& census;
  const bulletin::BulletinPair& bulletins;
  const bulletin::BulletinNames& names;
  const std::string& userFileFound;  // the user file as the walk found it
  bool page = false;  // the web page is asked for too
  const std::optional<std::string>& history;  // the history, when it is asked for
  const platform::LocalTime& countedAt;       // when the run counted
};

// Looks, without trying, at what a run would do with each bulletin and
// prints the report on standard output: the folder, the account and why, the
// inputs, the plain bulletin in UTF-8 and each bulletin's fate. Opens nothing
// for writing. Returns the exit status the run would have.
int reportDryRun(const platform::Platform& platform, const DryRunFindings& findings);

// The same look, with no report: each file a run would fail to write as the
// one error line a run would give. For a dry run whose standard output is
// taken by --json. Returns the exit status the run would have.
int foretellFailures(const platform::Platform& platform, const DryRunFindings& findings);

}  // namespace glimvor::run
