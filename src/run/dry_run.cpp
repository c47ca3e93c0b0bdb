/*
 * Foretells what a run would do to the files it writes and tells it either as a full report on
 * standard output or as bare error lines. Both public functions take their forecasts from
 * forecastsOf and historyForecastOf, so they judge failure alike and return the same status for
 * the same findings. The text functions above them only build strings; the report grows as one
 * string and is printed once, after every forecast is made.
 */
#include "run/dry_run.h"

#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "run/exit_status.h"
#include "run/history.h"
#include "run/messages.h"
#include "run/run.h"

namespace glimvor::run {
namespace {

using platform::RunIdentity;

// OwnRights leaves the switch for the last return, so every path gives a text. With no default
// case, a compiler that checks switches can point out an enumerator added later.
std::string whyActingAs(const RunIdentity& identity) {
  switch (identity.why) {
    case RunIdentity::Why::StayedRoot:
      return "run by root in a directory of root's that no one else can write";
    case RunIdentity::Why::DirectoryOwner:
      return "the owner of " + shown(identity.directory);
    case RunIdentity::Why::OwnRights:
      break;
  }
  return "the account that started it";
}

// Pads the label and its colon to 17 columns so that the values line up: "User file:" has 10
// characters and gets 7 spaces. The resize also cuts, so a label must stay within 15 characters to
// keep its colon and one space; "Records counted" just fits. The value goes in as it is, so names
// must pass through shown() first.
std::string field(std::string_view label, const std::string& value) {
  std::string text(label);
  text += ':';
  text.resize(17, ' ');
  return text + value + "\n";
}

// The file a name led to, and the name when the two differ.
std::string foundAs(std::string_view found, std::string_view name) {
  return found == name ? shown(found) : shown(found) + " (for " + shown(name) + ")";
}

std::string inputs(const DryRunFindings& findings) {
  const census::Settings& settings = findings.settings.settings;
  // The path means something only when a settings file was found; otherwise the name that was
  // looked for is told instead.
  const std::string configuration = findings.settings.found
                                        ? foundAs(findings.settings.path, census::kSettingsFileName)
                                        : "none (no " + std::string(census::kSettingsFileName) + "): the defaults apply";
  const std::string directory =
      settings.dataDirectory.empty() ? "none: the current directory" : shown(settings.dataDirectory);
  return field("Configuration", configuration) + field("Data directory", directory) +
         field("User file", foundAs(findings.userFileFound, findings.userFile)) +
         field("Records counted", std::to_string(findings.census.usersRead)) +
         field(census::kUndatedRecordsName, std::to_string(findings.census.undatedRecords) + " (" +
                                                std::string(census::kUndatedRecordsNote) + ")") +
         field(census::kLeftoverBytesName,
               std::to_string(findings.census.trailingBytes) + " (" + census::leftoverBytesNote() + ")");
}

// The files a run would write, in its order, each with what would become of it.
std::vector<std::pair<std::string_view, bulletin::ReplaceForecast>> forecastsOf(const platform::Platform& platform,
                                                                               const DryRunFindings& findings) {
  // The names are views, not copies, so what findings.names refers to must outlive the returned
  // pairs.
  std::vector<std::string_view> names = {findings.names.ansi, findings.names.plain};
  if (findings.page) names.push_back(findings.names.page);
  std::vector<std::pair<std::string_view, bulletin::ReplaceForecast>> forecasts;
  for (const std::string_view name : names) forecasts.emplace_back(name, bulletin::forecastBulletin(platform.files, name));
  return forecasts;
}

// One bulletin's line of the report.
std::string fateOf(std::string_view name, const bulletin::ReplaceForecast& forecast, std::string_view hint) {
  // A forecast may have no path; the name asked for then stands in for it.
  const std::string where = forecast.path.empty() ? shown(name) : shown(forecast.path);
  switch (forecast.result.outcome) {
    case bulletin::ReplaceOutcome::Replaced:
      return shown(name) + ": " + (forecast.result.existed ? "replace " : "create ") + where + "\n";
    case bulletin::ReplaceOutcome::LeftReadOnly:
      return shown(name) + ": leave alone " + where + " (read-only)\n";
    case bulletin::ReplaceOutcome::Failed:
      break;
  }
  // Only Failed gets here, and only here is the hint used.
  return shown(name) + ": fail: " + bulletinFailureMessage(name, forecast.result.problem, hint) + "\n";
}

// No value means that no history was asked for, which is not a failure; a history that could not
// be read comes back as a forecast whose outcome is Failed.
std::optional<HistoryForecast> historyForecastOf(const platform::Platform& platform, const DryRunFindings& findings) {
  if (!findings.history) return std::nullopt;
  // The run is dated by the time it counted, which sets the latest census the forecast accepts as
  // usable.
  return forecastHistory(platform.files, *findings.history, platform::unixSeconds(findings.countedAt));
}

// The history's fate, what of it a run would keep and use, and who else may write it.
std::string historyReport(std::string_view name, const HistoryForecast& forecast) {
  const std::string where = forecast.path.empty() ? shown(name) : shown(forecast.path);
  const HistoryLines& lines = forecast.lines;
  std::string report;
  switch (forecast.result.result.outcome) {
    case bulletin::ReplaceOutcome::Replaced:
      report = shown(name) + ": " + (forecast.result.result.existed ? "replace " : "create ") + where +
               ", adding this run's census\n";
      break;
    case bulletin::ReplaceOutcome::LeftReadOnly:
      report = shown(name) + ": leave alone " + where + " (read-only); this run's census is not added\n";
      break;
    case bulletin::ReplaceOutcome::Failed:
      // Returns without the counts below, since they may never have been filled: forecastHistory
      // gives up before reading any line when the file cannot be opened.
      return shown(name) + ": fail: " +
             historyFailureMessage(name, forecast.result.result.problem, forecast.result.lockTimedOut) + "\n";
  }
  // Each kept line is either usable or unused, so the last two numbers add up to the first: 10
  // kept may be 8 the trend uses and 2 not.
  report += field("History lines", std::to_string(lines.linesKept) + " kept, " + std::to_string(lines.usable.size()) +
                                       " of them censuses the trend uses, " + std::to_string(lines.unused) + " not");
  // The division is in whole numbers, so a limit that is not a full number of MB would be shown
  // rounded down.
  report += field("Lines dropped", std::to_string(lines.olderDropped) + " older than the last " +
                                       std::to_string(kHistoryReadLimit / (1024 * 1024)) + " MB, " +
                                       std::to_string(lines.longDropped) + " longer than " +
                                       std::to_string(kHistoryLineLimit) + " bytes");
  // A history yet to be created has no file that others could have written, so the field is left
  // out.
  if (forecast.result.result.existed) report += field("Also written by", otherWritersText(forecast.writers));
  return report;
}

}  // namespace

int reportDryRun(const platform::Platform& platform, const DryRunFindings& findings) {
  const RunIdentity identity = platform.process.identity();
  std::string report = "Dry run: nothing is written.\n";
  report += field("Directory", shown(identity.directory));
  report += field("Acting as", accountText(identity.user, identity.account) + ", " + whyActingAs(identity));
  report += inputs(findings);
  report += "\nThe plain bulletin, " + shown(findings.names.plain) + ":\n";
  report += platform::cp437::utf8FromCp437(findings.bulletins.plain());
  report += "\n";
  bool failed = false;
  for (const auto& [name, forecast] : forecastsOf(platform, findings)) {
    // A failure is remembered rather than returned, so the files after it still get their lines.
    failed = failed || forecast.result.failed();
    report += fateOf(name, forecast, bulletinHint(platform, name, forecast.result.problem));
  }
  if (const std::optional<HistoryForecast> history = historyForecastOf(platform, findings)) {
    failed = failed || history->result.result.failed();
    report += historyReport(*findings.history, *history);
  }
  // The screen's last line ends before the report begins.
  platform.console.finishLine();
  // The report goes to standard output even when something would fail; the failure then shows in
  // its lines and in the exit status.
  platform.console.printText(report);
  return failed ? kExitFailed : kExitDone;
}

int foretellFailures(const platform::Platform& platform, const DryRunFindings& findings) {
  int status = kExitDone;
  for (const auto& [name, forecast] : forecastsOf(platform, findings)) {
    // A file that would not fail is passed over in silence; this function has no other output than
    // errors.
    if (!forecast.result.failed()) continue;
    const platform::Problem& problem = forecast.result.problem;
    platform.console.reportError(bulletinFailureMessage(name, problem, bulletinHint(platform, name, problem)));
    status = kExitFailed;
  }
  // The history is looked at even when a bulletin has already failed, so one call tells every
  // failure.
  const std::optional<HistoryForecast> history = historyForecastOf(platform, findings);
  if (history && history->result.result.failed()) {
    platform.console.reportError(
        historyFailureMessage(*findings.history, history->result.result.problem, history->result.lockTimedOut));
    status = kExitFailed;
  }
  return status;
}

}  // namespace glimvor::run
