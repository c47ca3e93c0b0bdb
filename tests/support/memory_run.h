#pragma once

#include "platform/file_system.h"
#include "run/run.h"
#include "support/memory/fixed_clock.h"
#include "support/memory/process.h"
#include "support/memory/recording_console.h"

namespace glimvor::testing {

// A whole run of the program over a file system (the twin's, mostly) on a
// recording console, in 1995 unless the clock is set otherwise.
struct MemoryRun {
  platform::RecordingConsole console;
  platform::MemoryProcess process;
  platform::FixedClock clock{1995};
  int status = -1;

  void in(platform::FileSystem& files, const run::RunOptions& options = {}) {
    status = run::runGlimvor({console, files, clock, process}, options);
  }
};

}  // namespace glimvor::testing
