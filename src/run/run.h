#pragma once

#include "platform/platform.h"

namespace glimvor::run {

// One whole run, from reading the date to the bulletins; returns the exit status.
int runGlimvor(const platform::Platform& platform);

}  // namespace glimvor::run
