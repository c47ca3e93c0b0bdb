#include "run/messages.h"

#include "census/user_file.h"

namespace glimvor::run {
namespace {

std::string reasonFor(const platform::AccessProblem& problem) {
  using Kind = platform::AccessProblem::Kind;
  switch (problem.kind) {
    case Kind::UntrustedLink:
      return "the symbolic link " + problem.where + " belongs to user " + std::to_string(problem.linkOwner) +
             ", and only links of root or of the user running " + std::string(kProgramName) + " are followed";
    case Kind::NotRegularFile:
      return "not a regular file";
    case Kind::Swapped:
      return "it was replaced while being opened";
    case Kind::None:
    case Kind::Missing:
    case Kind::Failed:
      break;
  }
  return problem.error.message();
}

std::string line(std::string_view doing, std::string_view name, const std::string& reason) {
  return errorLine(std::string(doing) + " " + std::string(name) + ": " + reason);
}

}  // namespace

std::string errorLine(std::string_view text) { return std::string(kProgramName) + ": " + std::string(text); }

std::string inputFailureMessage(const census::InputFailure& failure) {
  using Kind = census::InputFailure::Kind;
  switch (failure.kind) {
    case Kind::CannotOpen:
      return line(failure.access.refused() ? "refused" : "cannot read", failure.path, reasonFor(failure.access));
    case Kind::ReadError:
      return line("cannot read", failure.path, failure.error.message());
    case Kind::KeptChanging:
      return line("cannot read", failure.path,
                  "it changed while being read, " + std::to_string(census::kReadAttempts) + " times");
    case Kind::TooManyRecords:
      return line("cannot count", failure.path,
                  "more than " + std::to_string(census::kMaxUsersRead) + " user records");
    case Kind::None:
      break;
  }
  return {};
}

std::string bulletinFailureMessage(std::string_view name, const platform::AccessProblem& problem) {
  return line("cannot write", name, reasonFor(problem));
}

}  // namespace glimvor::run
