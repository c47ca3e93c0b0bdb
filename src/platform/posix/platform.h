#pragma once

// The real platform, in one include for main and the end-to-end tests.
#include "platform/posix/console.h"
#include "platform/posix/files.h"
#include "platform/posix/process.h"
#include "platform/posix/signal_cleanup.h"
#include "platform/posix/system_clock.h"
