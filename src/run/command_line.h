#pragma once

#include <span>
#include <string_view>

#include "platform/platform.h"
#include "run/options.h"

namespace glimvor::run {

// The whole program behind main(): with no arguments, exactly runGlimvor.
// Returns the exit status: 0 done, 1 a failure of the run (or DIR could not
// be entered), 2 a usage error.
int runCommandLine(std::span<const std::string_view> arguments, const platform::Platform& platform);

}  // namespace glimvor::run
