#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/program_run.h"

namespace glimvor::testing {

// Headless Chromium's run that lays out the page file `page` in `directory` in
// a window of `width` by `height` pixels and dumps the document it then
// holds on standard output: a fresh profile in `directory`, nothing fetched or
// synced, at most two minutes.
ProgramRun dumpedDocument(const std::filesystem::path& directory, const std::string& page, int width, int height);

// The end of a measuring script: it writes the array `lines`, one a line,
// into a textarea of the id "measured", where measurement finds it in the
// dumped document.
inline constexpr std::string_view kWriteMeasured = R"(  const result = document.createElement('textarea');
  result.id = 'measured';
  result.textContent = lines.join('\n');
  document.body.appendChild(result);
)";

// A script element to add to a page before "</body>": `body` (JavaScript,
// run once) gathers its findings in `lines`, and kWriteMeasured writes them.
std::string measuringScript(std::string_view body);

// What a measuring script wrote, read from the dumped document `dumped` (the
// characters HTML cares about, which the dump writes as references, decoded
// again); nothing where the document holds no measurement.
std::optional<std::string> measurement(const std::string& dumped);

// The contrast ratio of two colours as CSS computes them, "rgb(170, 0, 0)",
// as WCAG 2 defines it: from 1 to 21. A colour of another form fails the test.
double contrast(const std::string& one, const std::string& other);

}  // namespace glimvor::testing
