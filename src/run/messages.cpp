#include "run/messages.h"

#include <chrono>

#include "bulletin/replace.h"
#include "census/settings.h"
#include "census/user_file.h"

namespace glimvor::run {
namespace {

constexpr std::string_view kWayOut =
    "chown the folder to the BBS's account so that the run takes its rights, or take away that write access";

// Who could write where, and why: "group 1001 can write /srv/bbs (its group may write it)".
std::string writerText(const platform::Writer& writer) {
  return shown(writer.label) + " can write " + shown(writer.where) + " (" + writer.cause + ")";
}

std::string reasonFor(const platform::Problem& problem) {
  using Kind = platform::Problem::Kind;
  switch (problem.kind) {
    case Kind::UntrustedLink:
      return "the symbolic link " + shown(problem.where) + " belongs to user " + std::to_string(problem.linkOwner) +
             ", and only links of root or of the user running " + std::string(kProgramName) + " are followed";
    case Kind::NotRegularFile:
      return "not a regular file";
    case Kind::NotAFolder:
      return "Not a directory";
    case Kind::Swapped:
      return "it was replaced while being opened";
    case Kind::LinkInOpenFolder:
      return "the symbolic link " + shown(problem.where) + " is not followed, since " + writerText(problem.writer) +
             " and could have put it there; put the file itself in its place, or take away that write access";
    case Kind::BeyondWriter:
      return writerText(problem.writer) + " and could have put " + shown(problem.where) + " in its place, but may not " +
             problem.need + " it itself; " + std::string(kWayOut);
    case Kind::SharedHardLink:
      return shown(problem.where) + " has " + std::to_string(problem.links) + " hard links and belongs to user " +
             std::to_string(problem.linkOwner) + "; only files of root or of the user running " +
             std::string(kProgramName) + " are read with more than one";
    case Kind::Ambiguous:
      return "both " + shown(problem.where) + " and " + shown(problem.other) +
             " match it without regard to case; rename or remove one of them";
    case Kind::RunFolderUnknown:
      return "$PWD (" + shown(problem.where) +
             ") does not lead to the current folder, so the way it was reached is unknown; name the folder with -C DIR";
    case Kind::RunFolderUnnamed:
      return "the run has no $PWD (sudo clears it), so the way to the current folder is unknown; name the folder "
             "with -C, as in: sudo " + std::string(kProgramName) + " -C \"$PWD\"";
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

std::string line(std::string_view doing, std::string_view name, const std::string& reason, std::string_view hint) {
  std::string text = std::string(doing) + " " + shown(name) + ": " + reason;
  if (!hint.empty()) text += "; " + std::string(hint);
  return errorLine(text);
}

// A duration as a sysop reads it: "10.2 s".
std::string seconds(std::chrono::nanoseconds duration) {
  const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// The folder part of `name`, as written.
std::string_view folderOf(std::string_view name) {
  const std::size_t last = name.find_last_of("/\\");
  if (last == std::string_view::npos) return ".";
  return last == 0 ? name.substr(0, 1) : name.substr(0, last);
}

}  // namespace

std::string errorLine(std::string_view text) { return std::string(kProgramName) + ": " + std::string(text); }

std::string shown(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      shown += "\\x";
      shown += kHexDigits[byte >> 4];
      shown += kHexDigits[byte & 0xf];
    }
  }
  return shown;
}

std::string inputFailureMessage(const census::InputFailure& failure, std::string_view hint) {
  using Kind = census::InputFailure::Kind;
  switch (failure.kind) {
    case Kind::CannotOpen:
      return line(failure.access.refused() ? "refused" : "cannot read", failure.path, reasonFor(failure.access), hint);
    case Kind::ReadError:
      return line("cannot read", failure.path, failure.error.message(), hint);
    case Kind::KeptChanging:
      return line("cannot read", failure.path,
                  "it kept changing while being read, for the " + seconds(failure.watched) + " it was watched", hint);
    case Kind::StayedLocked:
      return line("cannot read", failure.path,
                  "another program kept it locked for writing, for the " + seconds(failure.watched) +
                      " it was watched",
                  hint);
    case Kind::TooManyRecords:
      return line("cannot count", failure.path,
                  "more than " + std::to_string(census::kMaxUsersRead) + " user records", hint);
    case Kind::Utf16:
      return line("cannot read", failure.path,
                  "it is saved as UTF-16; save it as UTF-8 or code page 437 text", hint);
    case Kind::None:
      break;
  }
  return {};
}

std::string runFolderMessage(std::string_view folder, const platform::Problem& problem) {
  const bool refused = problem.refused() && problem.kind != platform::Problem::Kind::RightsNotTaken;
  return line(refused ? "refused" : "cannot enter", folder, reasonFor(problem), {});
}

std::string bulletinFailureMessage(std::string_view name, const platform::Problem& problem,
                                   std::string_view hint) {
  // A missing bulletin is made anew, so what is missing is a folder on the way.
  if (problem.kind == platform::Problem::Kind::Missing) {
    return line("cannot write", name, "the folder " + shown(folderOf(name)) + " is not there (" + reasonFor(problem) + ")",
                hint);
  }
  // Each replacement of it was looked at again, up to the bound.
  if (problem.kind == platform::Problem::Kind::Swapped) {
    return line("cannot write", name,
                "it kept being replaced while this run wrote it (" + std::to_string(bulletin::kReplaceAttempts) +
                    " tries); another run or program writes it at the same time",
                hint);
  }
  return line("cannot write", name, reasonFor(problem), hint);
}

std::string noSettingsHint(std::string_view folder) {
  return "no " + std::string(census::kSettingsFileName) + " in " + shown(folder) + " either";
}

std::string separatorHint(std::string_view path) {
  return "the data directory in line 3 of " + std::string(census::kSettingsFileName) +
         " lacks its final separator, and " + shown(path) + " is there";
}

std::string rightsHint(const platform::RunIdentity& identity, std::string_view doing) {
  const std::string who = identity.account.empty() ? "user " + std::to_string(identity.user)
                                                   : shown(identity.account) + " (user " +
                                                         std::to_string(identity.user) + ")";
  return "run as root, " + std::string(kProgramName) + " took the rights of " + who + ", the owner of " +
         shown(identity.folder) + ", who may not " + std::string(doing) + " it";
}

}  // namespace glimvor::run
