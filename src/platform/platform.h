#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace glimvor::platform {

// The machine as a run sees it.
struct Platform {
  Console& console;
  FileSystem& files;
  const Clock& clock;
  Process& process;
};

}  // namespace glimvor::platform
