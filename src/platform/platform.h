#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace glimvor::platform {

// The machine as a run sees it.
struct Platform {
  Console& console;
  FileSystem& files;
  const Clock& clock;
};

}  // namespace glimvor::platform
