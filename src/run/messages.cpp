#include "run/messages.h"

#include "census/user_file.h"

namespace glimvor::run {
namespace {

constexpr std::string_view kWayOut =
    "chown the folder to the BBS's account so that the run takes its rights, or take away that write access";

// Who could write where, and why: "group 1001 can write /srv/bbs (its group may write it)".
std::string writerText(const platform::Writer& writer) {
  return writer.label + " can write " + writer.where + " (" + writer.cause + ")";
}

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
    case Kind::LinkInOpenFolder:
      return "the symbolic link " + problem.where + " is not followed, since " + writerText(problem.writer) +
             " and could have put it there; put the file itself in its place, or take away that write access";
    case Kind::BeyondWriter:
      return writerText(problem.writer) + " and could have put " + problem.where + " in its place, but may not " +
             problem.need + " it itself; " + std::string(kWayOut);
    case Kind::SharedHardLink:
      return problem.where + " has " + std::to_string(problem.links) + " hard links and belongs to user " +
             std::to_string(problem.linkOwner) + "; only files of root or of the user running " +
             std::string(kProgramName) + " are read with more than one";
    case Kind::Ambiguous:
      return "both " + problem.where + " and " + problem.other +
             " match it without regard to case; rename or remove one of them";
    case Kind::RunFolderUnknown:
      return "$PWD does not lead to the current folder, so the way it was reached is unknown; name the folder with -C DIR";
    case Kind::RootInOpenFolder:
      return "run by root, " + std::string(kProgramName) + " does not work for others: " + writerText(problem.writer) +
             "; " + std::string(kWayOut);
    case Kind::NoAccount: {
      const std::string id = std::to_string(problem.linkOwner);
      return "it belongs to user " + id + ", which has no account whose rights " + std::string(kProgramName) +
             " could take; run it with that user's rights: setpriv --reuid=" + id + " --regid=" + id +
             " --clear-groups " + std::string(kProgramName) + " -C DIR";
    }
    case Kind::RightsNotTaken:
      return "cannot take the folder owner's " + problem.need + ": " + problem.error.message();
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

// The folder part of `name`, as written.
std::string_view folderOf(std::string_view name) {
  const std::size_t last = name.find_last_of("/\\");
  if (last == std::string_view::npos) return ".";
  return last == 0 ? name.substr(0, 1) : name.substr(0, last);
}

}  // namespace

std::string shown(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return out;
}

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

std::string runFolderMessage(std::string_view folder, const platform::AccessProblem& problem) {
  const bool refused = problem.refused() && problem.kind != platform::AccessProblem::Kind::RightsNotTaken;
  return line(refused ? "refused" : "cannot enter", folder, reasonFor(problem));
}

std::string bulletinFailureMessage(std::string_view name, const platform::AccessProblem& problem) {
  // A missing bulletin is made anew, so what is missing is a folder on the way.
  if (problem.kind == platform::AccessProblem::Kind::Missing) {
    return line("cannot write", name, "the folder " + shown(folderOf(name)) + " is not there (" + reasonFor(problem) + ")");
  }
  return line("cannot write", name, reasonFor(problem));
}

}  // namespace glimvor::run
