#pragma once

#include <filesystem>
#include <string>

#include "support/program_run.h"

namespace glimvor::testing {

// Headless Chromium's run that lays out the page file `page` in `folder` in
// a window of `width` by `height` pixels and dumps the document it then
// holds on standard output: a fresh profile in `folder`, nothing fetched or
// synced, at most two minutes.
ProgramRun dumpedDocument(const std::filesystem::path& folder, const std::string& page, int width, int height);

}  // namespace glimvor::testing
