#pragma once

#include <optional>
#include <string>

#include "bulletin/replace.h"
#include "platform/platform.h"

namespace glimvor::run {

// What the command line changes about a run.
struct RunOptions {
  bulletin::BulletinNames names;  // the bulletins' names
  bool dryRun = false;            // report what a run would do instead of doing it
  bool verbose = false;           // tell at the end what became of each bulletin, on standard output
  bool page = false;              // write the web page too (--html)
  bool json = false;              // the census as JSON on standard output (--json), nothing else there
  std::optional<std::string> history = std::nullopt;  // the file that keeps the census over time (--history)
};

// What may point the sysop at the fix for the bulletin `name` that failed
// (or would fail) for `problem`: the rights a run by root took, or, for a
// denial, who the run acts as, what refused it and the way out; else empty.
std::string bulletinHint(const platform::Platform& platform, std::string_view name, const platform::Problem& problem);

// One whole run, from reading the date to the bulletins. Returns the exit
// status (exit_status.h): kExitFailed when an input could not be read whole
// or a bulletin or the history could not be written (or, in a dry run, would
// not be), else kExitDone.
// Verbose, a run that wrote its bulletins ends with the records counted and
// one line per bulletin: replaced, created, left alone (read-only) or failed.
int runGlimvor(const platform::Platform& platform, const RunOptions& options = {});

}  // namespace glimvor::run
