#pragma once

#include <string>
#include <string_view>

#include "census/input_failure.h"
#include "platform/file_system.h"

namespace glimvor::run {

// The name the program gives itself at the head of every error line.
inline constexpr std::string_view kProgramName = "glimvor";

// A name or argument as a message or report shows it: control bytes would
// break its single line or be taken as a terminal's command, so they show as '?'.
std::string shown(std::string_view text);

// `text` as a line of the error stream: the program's name, then the text.
std::string errorLine(std::string_view text);

// The error line for an input the run could not use.
std::string inputFailureMessage(const census::InputFailure& failure);

// The error line for the folder `folder` that the run cannot work in, or
// whose owner's rights it cannot take.
std::string runFolderMessage(std::string_view folder, const platform::AccessProblem& problem);

// The error line for a bulletin that could not be written (or, in a dry run, would not be).
std::string bulletinFailureMessage(std::string_view name, const platform::AccessProblem& problem);

}  // namespace glimvor::run
