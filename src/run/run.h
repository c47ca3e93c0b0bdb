#pragma once

#include "platform/platform.h"

namespace glimvor::run {

// One whole run, from reading the date to the bulletins. Returns the exit
// status: 1 when a bulletin could not be written, else 0.
int runGlimvor(const platform::Platform& platform);

}  // namespace glimvor::run
