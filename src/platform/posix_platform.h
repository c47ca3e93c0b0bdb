#pragma once

// The real platform, in one include for main and the end-to-end tests.
#include "platform/posix_console.h"
#include "platform/posix_files.h"
#include "platform/posix_process.h"
#include "platform/signal_cleanup.h"
#include "platform/system_clock.h"
