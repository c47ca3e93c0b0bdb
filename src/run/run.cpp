#include "run/run.h"

#include "bulletin/compose.h"
#include "bulletin/replace.h"
#include "bulletin/web_page.h"
#include "census/settings.h"
#include "census/user_file.h"
#include "run/census_json.h"
#include "run/dry_run.h"
#include "run/exit_status.h"
#include "run/history.h"
#include "run/messages.h"
#include "run/progress_display.h"

namespace glimvor::run {
namespace {

// The hint for a file the run may not `doing` ("read", "write"): empty unless
// `problem` is a denial and the run took the directory owner's rights.
std::string directoryOwnerHint(const platform::Platform& platform, const platform::Problem& problem,
                               std::string_view doing) {
  using Kind = platform::Problem::Kind;
  const bool failed = problem.kind == Kind::Failed || problem.kind == Kind::ListingFailed;
  if (!failed || problem.error != std::errc::permission_denied) return {};
  const platform::RunIdentity identity = platform.process.identity();
  // A directory one may write and search but not list fails the caseless match.
  if (problem.kind == Kind::ListingFailed) doing = "list";
  return identity.why == platform::RunIdentity::Why::DirectoryOwner ? rightsHint(identity, doing) : std::string();
}

// A refusal of the system's for want of a right (not a listing's, which
// its own reason words), or of a read-only mount.
bool denied(const platform::Problem& problem) {
  if (problem.kind != platform::Problem::Kind::Failed) return false;
  return problem.error == std::errc::permission_denied || problem.error == std::errc::operation_not_permitted ||
         problem.error == std::errc::read_only_file_system;
}

bool endsInSeparator(std::string_view directory) { return directory.ends_with('/') || directory.ends_with('\\'); }

// The data directory with its final separator, where that makes a user file
// of one that is missing; empty otherwise. The lookup is the user file's own
// open, carrying what the configuration's writers could have chosen.
std::string pathWithSeparator(const platform::Platform& platform, const census::SettingsRead& settings) {
  const std::string& directory = settings.settings.dataDirectory;
  if (directory.empty() || endsInSeparator(directory)) return {};
  // The separator the directory already uses, "/" where it uses none.
  const bool dos = directory.find('\\') != std::string::npos && directory.find('/') == std::string::npos;
  const std::string path = directory + (dos ? "\\" : "/") + std::string(census::kUserFileName);
  return census::openUserFile(platform.files, path, settings.writers).problem ? std::string() : path;
}

// What may point the sysop at the fix for an input that failed.
std::string hintFor(const platform::Platform& platform, const census::SettingsRead& settings,
                    const census::InputFailure& failure) {
  if (failure.kind != census::InputFailure::Kind::CannotOpen) return {};
  if (std::string hint = directoryOwnerHint(platform, failure.access, "read"); !hint.empty()) return hint;
  if (denied(failure.access)) return inputDenialHint(platform.process.identity(), failure.access, failure.path);
  if (failure.access.kind != platform::Problem::Kind::Missing || settings.failure) return {};
  if (!settings.found) return noSettingsHint(platform.process.identity().directory);
  if (settings.lines < 3) return shortSettingsHint(settings.lines, platform.process.identity().directory);
  if (settings.spaceCutDataDirectory) return spaceHint(settings.settings.dataDirectory);
  const std::string path = pathWithSeparator(platform, settings);
  return path.empty() ? std::string() : separatorHint(path);
}

// What became of a bulletin, in a word or a few.
std::string doneWith(const bulletin::ReplaceResult& result) {
  switch (result.outcome) {
    case bulletin::ReplaceOutcome::Replaced:
      return result.existed ? "replaced" : "created";
    case bulletin::ReplaceOutcome::LeftReadOnly:
      return "left alone (read-only)";
    case bulletin::ReplaceOutcome::Failed:
      break;
  }
  return "failed, as told on standard error";
}

int stop(const platform::Platform& platform, const census::SettingsRead& settings,
         const census::InputFailure& failure) {
  // After all screen output so far.
  platform.console.reportError(inputFailureMessage(failure, hintFor(platform, settings, failure)));
  return kExitFailed;
}

// What a verbose run tells at its end; the history last, when it is kept.
std::string doneReport(const census::AgeCensus& census, const std::vector<bulletin::BulletinWritten>& written,
                       const std::optional<bulletin::BulletinWritten>& history) {
  std::string report = "Records counted: " + std::to_string(census.usersRead) + "\n";
  for (const bulletin::BulletinWritten& bulletin : written) {
    report += shown(bulletin.name) + ": " + doneWith(bulletin.result) + "\n";
  }
  if (history) report += shown(history->name) + ": " + doneWith(history->result) + "\n";
  return report;
}

// The censuses the page draws: the history's usable ones and this run's.
std::vector<bulletin::TrendPoint> trendOf(const History& history, const census::AgeCensus& census,
                                          const platform::LocalTime& countedAt) {
  std::vector<bulletin::TrendPoint> points = history.lines().usable;
  points.push_back({countedAt, census.usersRead});
  return points;
}

// Adds this run's census `line` to the history `name`, telling a failure.
bulletin::BulletinWritten keepHistory(const platform::Platform& platform, History& history, const std::string& name,
                                      std::string_view line) {
  const HistoryResult result = history.keep(line);
  if (result.result.failed()) {
    const platform::Problem& problem = result.result.problem;
    platform.console.reportError(
        historyFailureMessage(name, problem, result.lockTimedOut, directoryOwnerHint(platform, problem, "write")));
  }
  return {name, result.result};
}

// -n --json: the census in place of the report, and each file a run would
// fail to write told as a run tells it.
int dryRunForScripts(const platform::Platform& platform, const DryRunFindings& findings,
                     const platform::LocalTime& countedAt) {
  const int status = foretellFailures(platform, findings);
  platform.console.printText(censusJson(findings.settings.settings, findings.census, countedAt));
  return status;
}

}  // namespace

std::string bulletinHint(const platform::Platform& platform, std::string_view name, const platform::Problem& problem) {
  if (std::string hint = directoryOwnerHint(platform, problem, "write"); !hint.empty()) return hint;
  if (!denied(problem)) return {};
  // Looked at again for the directory, only to word the line.
  const platform::ProblemOr<platform::ReplaceTarget> target = platform.files.findReplaceTarget(name);
  if (!target.value) return {};
  // What decided it is told only where the directory's rights themselves refuse.
  const platform::ReplacePlan plan = target.value->plan();
  if (plan.path.empty() || plan.refusal.error != problem.error) return {};
  return bulletinDenialHint(platform.process.identity(), plan, problem.error);
}

int runGlimvor(const platform::Platform& platform, const RunOptions& options) {
  // One reading: the ages are reckoned in the year of the time the census and the page are dated by.
  const platform::LocalTime startedAt = platform.clock.localTime();
  const int currentYear = startedAt.year;
  const census::SettingsRead settings = census::readSettings(platform.files, platform.clock);
  if (settings.failure) return stop(platform, settings, settings.failure);
  const std::string path = census::userFilePath(settings.settings);
  platform::OpenedInput userFile = census::openUserFile(platform.files, path, settings.writers);
  // Before the screen is touched: a run that cannot count shows nothing but why.
  if (census::endsReading(userFile.problem)) {
    return stop(platform, settings, census::cannotOpen(path, userFile.problem));
  }

  // Off a terminal (a pipe, a log, a cron mail) and with -q nothing is drawn,
  // so no redraw is even formatted.
  ProgressDisplay progress(platform.console);
  census::RecordCallback onRecord;
  std::function<void()> onRestart;
  if (platform.console.showsScreen()) {
    showTitle(platform.console);
    progress.start();
    onRecord = [&progress](std::int32_t usersRead) { progress.show(usersRead); };
    onRestart = [&progress] { progress.restart(); };
  }
  const census::UserCount count = census::countUsers(platform.files, platform.clock, path, std::move(userFile),
                                                     currentYear, onRecord, onRestart, settings.writers);
  if (count.failure) return stop(platform, settings, count.failure);
  // Both signs at once: another kind of file, whose bulletins would show its
  // bytes as ages. The dry run stops here too, as the run would.
  if (census::notAUserFile(count.census)) {
    platform.console.reportError(userFileRefusal(path, count.census));
    return kExitFailed;
  }
  // One sign alone is seen in real user files: counted, as the format says,
  // with a warning.
  if (census::looksUnlikeAUserFile(count.census)) platform.console.reportError(userFileWarning(path, count.census));
  // A run without a configuration is as designed, so cron gets no mail for
  // it; whoever watches (a terminal, -v, -n) is told, in case -C named the
  // wrong directory.
  if (!settings.found && (platform.console.showsScreen() || options.verbose || options.dryRun)) {
    platform.console.reportError(noSettingsNotice(platform.process.identity().directory));
  }

  const bulletin::BulletinPair bulletins = bulletin::composeBulletins(settings.settings, count.census);
  if (options.dryRun) {
    const DryRunFindings findings{settings,   path,         count.census,    bulletins, options.names,
                                  count.path, options.page, options.history, startedAt};
    return options.json ? dryRunForScripts(platform, findings, startedAt) : reportDryRun(platform, findings);
  }
  // Read and locked before the page is made, which draws its lines; written after the bulletins.
  std::optional<History> history;
  if (options.history) {
    history.emplace(platform.files, platform.clock, *options.history, platform::unixSeconds(startedAt));
  }
  std::optional<std::string> page;
  if (options.page) {
    std::optional<std::vector<bulletin::TrendPoint>> trend;
    if (history) trend = trendOf(*history, count.census, startedAt);
    page = bulletin::webPage(bulletins, settings.settings, count.census, startedAt, trend);
  }
  int status = kExitDone;
  // A signal from here on tells which bulletins it found already replaced.
  const auto tellProgress = [&platform](const std::vector<bulletin::BulletinWritten>& done,
                                        std::span<const std::string_view> toCome) {
    platform.process.tellWhenStopped(stoppedBy(), stoppedNote(done, toCome));
  };
  const std::vector<bulletin::BulletinWritten> written =
      bulletin::writeBulletins(platform.files, platform.clock, bulletins, options.names, page, tellProgress);
  for (const bulletin::BulletinWritten& bulletin : written) {
    if (!bulletin.result.failed()) continue;
    const platform::Problem& problem = bulletin.result.problem;
    platform.console.reportError(
        bulletinFailureMessage(bulletin.name, problem, bulletinHint(platform, bulletin.name, problem)));
    status = kExitFailed;
  }
  std::optional<bulletin::BulletinWritten> kept;
  if (history) {
    // A bulletin's failure does not keep the census from the history.
    kept = keepHistory(platform, *history, *options.history, censusJson(settings.settings, count.census, startedAt));
    if (kept->result.failed()) status = kExitFailed;
  }
  if (options.verbose) {
    // Below the counter's line, which keeps its row.
    platform.console.finishLine();
    platform.console.printText(doneReport(count.census, written, kept));
  }
  if (options.json) platform.console.printText(censusJson(settings.settings, count.census, startedAt));
  return status;
}

}  // namespace glimvor::run
