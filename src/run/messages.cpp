/*
 * Turns what went wrong in a run, or what the sysop should know about it, into English text; it
 * returns strings, prints nothing and keeps no state. A failure travels as a tagged problem or
 * failure value: a public message function picks the opening words, reasonFor() words the cause
 * and, where it can, a way out, and line() joins these with the caller's hint into one line behind
 * the program's name. The functions ending in Hint return fragments without that prefix, shaped to
 * be passed as such a hint. Paths pass through shown() before they enter a text, and through
 * forShell() first where they are part of a command to type.
 */
#include "run/messages.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <vector>

#include "bulletin/replace.h"
#include "census/settings.h"
#include "census/user_file.h"
#include "run/history.h"

namespace glimvor::run {
namespace {

// Used alone after a command that already takes the write access away, as the other half of an
// "or". The longer text below names both ways itself, for a writer that takeAwayCommand() has no
// command for.
constexpr std::string_view kChownWayOut = "chown the directory to the BBS's account so that the run takes its rights";
constexpr std::string_view kWayOut =
    "chown the directory to the BBS's account so that the run takes its rights, or take away that write access";

// Who could write where, and why: "group 1001 can write /srv/bbs (its group may write it)".
std::string writerText(const platform::Writer& writer) {
  return shown(writer.label) + " can write " + shown(writer.where) + " (" + writer.cause + ")";
}

// The account of `writer` as a command names it: its name where the label
// "user NAME (ID)" holds a portable one, else its number.
std::string commandName(const platform::Writer& writer) {
  const std::string id = std::to_string(writer.id);
  const std::size_t space = writer.label.find(' ');
  // For the label "user alice (1001)" the first space is at 4 and the suffix is 7 characters long,
  // so 17 - 4 - 1 - 7 = 5 characters from position 5 give "alice". A label such as "user 1001"
  // lacks the suffix and yields the number.
  const std::string suffix = " (" + id + ")";
  if (space == std::string::npos || !writer.label.ends_with(suffix)) return id;
  const std::string name = writer.label.substr(space + 1, writer.label.size() - space - 1 - suffix.size());
  // The result goes into a command without quoting, so a name with other characters gives way to
  // the number. A leading '-' is ruled out as well, since it could read as an option. The cast is
  // needed because isalnum is undefined for negative char values.
  const bool portable = !name.empty() && name.front() != '-' && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
  return portable ? name : id;
}

// The command that takes a group's or a named entry's write access to a directory
// of the sysop's own away; empty for any other writer or directory.
std::string takeAwayCommand(const platform::Writer& writer) {
  using Via = platform::Writer::Via;
  // Callers test for the empty result and then fall back to plain words about the write access, so
  // a new kind of writer may stay without a command here.
  if (!writer.ours) return {};
  if (writer.via == Via::OwningGroup) return "chmod g-w " + shown(forShell(writer.where));
  if (writer.via != Via::NamedEntry) return {};
  // For a named group entry bbs on /srv/bbs this gives "setfacl -x g:bbs /srv/bbs", which removes
  // that one entry and leaves the others.
  const char* tag = writer.kind == platform::Writer::Kind::Group ? "g:" : "u:";
  return "setfacl -x " + std::string(tag) + commandName(writer) + " " + shown(forShell(writer.where));
}

// The command that lets the writer of `denial` read `file`, and nothing else; empty where none does.
std::string grantCommand(const platform::Denial& denial, std::string_view file) {
  using Grant = platform::Denial::Grant;
  switch (denial.grant) {
    case Grant::GroupBit:
      return "chmod g+r " + shown(forShell(file));
    case Grant::GroupEntry:
      // With -n setfacl does not recalculate the mask. Without it, adding the entry could widen
      // the mask and bring rights of other entries into effect that it had held back.
      return "setfacl -n -m g:" + commandName(denial.writer) + ":r " + shown(forShell(file));
    case Grant::UserEntry:
      return "setfacl -n -m u:" + commandName(denial.writer) + ":r " + shown(forShell(file));
    case Grant::None:
      break;
  }
  return {};
}

// "a, b, or c".
std::string eitherOf(const std::vector<std::string>& ways) {
  std::string text;
  for (std::size_t i = 0; i < ways.size(); ++i) {
    // The last item is tested only after the first, so a single way stands without "or". Two give
    // "a, or b", and an empty list gives an empty text.
    text += (i == 0 ? "" : i + 1 == ways.size() ? ", or " : ", ") + ways[i];
  }
  return text;
}

// The owner of what a problem concerns, named as the sysop knows it.
std::string ownerText(const platform::OwnedBy& owner) {
  // An empty label means no name was supplied, and the number alone still tells the owner.
  return owner.label.empty() ? "user " + std::to_string(owner.id) : shown(owner.label);
}

// How to run a directory's owner's part by hand, for an owner whose rights are not taken.
std::string setprivWayOut(unsigned owner) {
  // The owner's number serves as both user and group id, so the command needs no account to exist.
  // --clear-groups drops the caller's supplementary groups, which would otherwise stay in force
  // beside the new ids.
  const std::string id = std::to_string(owner);
  return "run it with that user's rights: setpriv --reuid=" + id + " --regid=" + id + " --clear-groups " +
         std::string(kProgramName) + " -C DIR";
}

// Why `problem` stopped a walk; `bulletin` when the name was a bulletin's,
// which -b can give another way.
std::string reasonFor(const platform::Problem& problem, bool bulletin = false) {
  using Kind = platform::Problem::Kind;
  // Each carried<T>() has to name the type that goes with its kind, so a kind that changes what it
  // carries must be changed here too. The texts follow "name: " in line(), and so do not repeat
  // the name unless another path is meant.
  switch (problem.kind) {
    case Kind::UntrustedLink:
      return "the symbolic link " + shown(problem.where) + " belongs to " +
             ownerText(problem.carried<platform::OwnedBy>()) +
             ", and only links of root or of the user running " + std::string(kProgramName) + " are followed";
    case Kind::NotRegularFile:
      return bulletin ? "not a regular file; remove what stands under the name, or name the bulletins otherwise "
                        "with -b"
                      : "not a regular file; put the file itself under the name";
    case Kind::NotADirectory:
      return "Not a directory";
    case Kind::Swapped:
      return "it was replaced while being opened; run it again once whatever replaces it is done";
    case Kind::LinkInOpenDirectory: {
      const platform::Writer& writer = problem.carried<platform::Writer>();
      const std::string takeAway = takeAwayCommand(writer);
      // The order is that of the sentence: a ready command comes first, while the vague advice to
      // take the access away comes last and only where there is no command. For a bulletin without
      // a command that makes three ways: put the file itself there, name it with -b, or take away
      // the write access.
      std::vector<std::string> ways;
      if (!takeAway.empty()) ways.push_back(takeAway);
      ways.emplace_back("put the file itself in its place");
      if (bulletin) ways.emplace_back("name the file it leads to with -b");
      if (takeAway.empty()) ways.emplace_back("take away that write access");
      return "the symbolic link " + shown(problem.where) + " is not followed, since " + writerText(writer) +
             " and could have put it there; " + eitherOf(ways);
    }
    case Kind::DeniedToWriter: {
      // Not the way out of a root directory: the run may already act as the directory's owner.
      const platform::Denial& denial = problem.carried<platform::Denial>();
      const std::string takeAway = takeAwayCommand(denial.writer);
      const std::string grant = grantCommand(denial, problem.where);
      std::string text = writerText(denial.writer) + " and could have put " + shown(problem.where) +
                         " in its place, but may not " + denial.access + " it itself; " +
                         (takeAway.empty() ? "take away that write access" : takeAway);
      // The grant is offered on a condition, since only the sysop can know whether the file under
      // the name is the one meant to be there. The command stands last so that nothing follows it
      // on the line but a hint.
      if (!grant.empty()) return text + ", or, if it is the file you put there, let them read it: " + grant;
      // A read is granted only by a command that grants nothing else; none fits here.
      if (denial.access == "read") return text;
      return text + ", or give them " + denial.access + " access to it";
    }
    case Kind::SharedHardLink: {
      const auto& [count, owner] = problem.carried<platform::SharedLinks>();
      return shown(problem.where) + " has " + std::to_string(count) + " hard links and belongs to " +
             ownerText(owner) + "; only files of root or of the user running " +
             std::string(kProgramName) + " are read with more than one; give it a name of its own (cp, not ln)";
    }
    case Kind::Ambiguous:
      return "both " + shown(problem.where) + " and " + shown(problem.carried<platform::SecondMatch>().path) +
             " match it without regard to case; rename or remove one of them";
    case Kind::RunDirectoryUnknown:
      return "$PWD (" + shown(problem.carried<platform::EnteredPath>().pwd) +
             ") does not lead to the current directory, so the way it was reached is unknown; name the directory with -C DIR";
    case Kind::RunDirectoryUnnamed:
      return "the run has no $PWD (sudo clears it), so the way to the current directory is unknown; name the directory "
             "with -C, as in: sudo " + std::string(kProgramName) + " -C \"$PWD\"";
    case Kind::RootInOpenDirectory: {
      const platform::Writer& writer = problem.carried<platform::Writer>();
      const std::string takeAway = takeAwayCommand(writer);
      // A command replaces just the half of the advice it carries out, and the chown remains as
      // the alternative. Without a command, kWayOut gives both halves in words.
      return "run by root, " + std::string(kProgramName) + " does not work for others: " + writerText(writer) + "; " +
             (takeAway.empty() ? std::string(kWayOut) : takeAway + ", or " + std::string(kChownWayOut));
    }
    case Kind::NoAccount: {
      const platform::OwnedBy& owner = problem.carried<platform::OwnedBy>();
      return "it belongs to " + ownerText(owner) + ", which has no account whose rights " + std::string(kProgramName) +
             " could take; " + setprivWayOut(owner.id);
    }
    case Kind::OverflowOwner: {
      const platform::OwnedBy& owner = problem.carried<platform::OwnedBy>();
      return "it belongs to " + ownerText(owner) + ", the id under which the system also shows every owner it " +
             "cannot map to an account here, so " + std::string(kProgramName) + " does not take its rights; " +
             setprivWayOut(owner.id);
    }
    case Kind::RightsNotTaken:
      return "cannot take the directory owner's " + problem.carried<platform::RightsStep>().step + ": " +
             problem.error.message();
    case Kind::RelativeRunDirectoryUnknown:
      return "neither $PWD nor the system gives a path to the current directory, so the way to a relative -C is "
             "unknown; name the directory from /";
    case Kind::ListingFailed:
      return problem.error.message() + " (listing " + shown(problem.where) +
             ", to match the name without regard to case)";
    // These kinds have no wording of their own and leave the switch for the system's message
    // below. Listing them instead of using a default lets a compiler warn when a new kind is not
    // handled.
    case Kind::None:
    case Kind::Missing:
    case Kind::Failed:
      break;
  }
  return problem.error.message();
}

// A hint in parentheses belongs to the reason itself.
std::string line(std::string_view doing, std::string_view name, const std::string& reason, std::string_view hint) {
  std::string text = std::string(doing) + " " + shown(name) + ": " + reason;
  // The emptiness test must come first, as front() on an empty view is undefined. A hint "no X
  // either" is joined as "reason; no X either", one that opens with a parenthesis as "reason
  // (...)".
  if (!hint.empty()) text += (hint.front() == '(' ? " " : "; ") + std::string(hint);
  return errorLine(text);
}

// "the run acts as user alice (1001)".
std::string actsAs(const platform::RunIdentity& identity) {
  return "the run acts as " + accountText(identity.user, identity.account);
}

// "sudo glimvor -C /srv/bbs", for the run directory of `identity`.
std::string sudoCommand(const platform::RunIdentity& identity) {
  return "sudo " + std::string(kProgramName) + " -C " + shown(forShell(identity.directory));
}

// The way out for a run refused `permission` ("read", "write") on `where`
// of `owner`: to run as that account (a run by root takes its rights), or,
// for its own, to give itself the permission.
std::string runAsOwner(const platform::RunIdentity& identity, const platform::OwnedBy& owner, std::string_view where,
                       std::string_view permission) {
  const std::string sudo = sudoCommand(identity);
  // Tested before the root case: when the run already acts as the owner, changing accounts would
  // gain nothing, even for root. The first letter of `permission` becomes the chmod letter,
  // "write" giving u+w, so the word passed must begin with the right one.
  if (owner.id == identity.user) {
    return "give it " + std::string(permission) + " permission: chmod u+" + std::string(permission.substr(0, 1)) + " " +
           shown(forShell(where));
  }
  if (owner.id == 0) return "run it as root: " + sudo;
  // The label's name, "bbs" of "user bbs (1000)"; the whole label for an id without one.
  std::string name = owner.label;
  const bool named = name.starts_with("user ") && name.ends_with(")");
  // In "user bbs (1000)" the next space after position 5 is at 8, so 8 - 5 = 3 characters give
  // "bbs".
  if (named) name = name.substr(5, name.find(' ', 5) - 5);
  return "run it as " + shown(name) + ", or as root: " + sudo;
}

// Permission bits as chmod takes them: "0755".
std::string modeText(unsigned mode) {
  std::string text;
  // Takes three bits at a time from the top, at shifts 9, 6, 3 and 0. Octal 755 gives the digits
  // 0, 7, 5, 5, and bits above the lowest twelve, such as a file type, are left out.
  for (int shift = 9; shift >= 0; shift -= 3) text += static_cast<char>('0' + ((mode >> shift) & 7u));
  return text;
}

// A duration as a sysop reads it: "10.2 s".
std::string seconds(std::chrono::nanoseconds duration) {
  // Cuts off rather than rounds: 10,290 ms becomes 102 tenths and reads "10.2 s". Integer
  // arithmetic keeps the output independent of floating-point formatting.
  const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

// "1 record", "2 records".
std::string counted(std::uint64_t count, std::string_view thing) {
  // Only a count of one is singular, so zero reads "0 records". `thing` must be a word whose
  // plural just adds an s.
  return std::to_string(count) + " " + std::string(thing) + (count == 1 ? "" : "s");
}

// "7 of its 9 records have no two-digit birth year", or of all of them.
std::string undatedText(std::int32_t undated, std::int32_t records) {
  const std::string what = " no two-digit birth year";
  // The single record has to be tested before the general case of all records, which would say
  // "all its 1 record".
  if (undated == records && records == 1) return "its one record has" + what;
  if (undated == records) return "all its " + counted(records, "record") + " have" + what;
  return std::to_string(undated) + " of its " + counted(records, "record") + (undated == 1 ? " has" : " have") + what;
}

// What makes a census look unlike a user file's: "7 of its 9 records have no
// two-digit birth year, and 40 bytes follow its last whole record".
std::string unlikeText(const census::AgeCensus& census) {
  std::vector<std::string> wrong;
  // The two findings are independent and either may be absent. With neither the text is empty and
  // the message around it breaks off after its colon, so callers should come here only for a
  // census that shows at least one.
  if (census::mostlyUndated(census)) wrong.push_back(undatedText(census.undatedRecords, census.usersRead));
  if (census.trailingBytes > 0) {
    wrong.push_back(counted(census.trailingBytes, "byte") + (census.trailingBytes == 1 ? " follows" : " follow") +
                    " its last whole record");
  }
  std::string text;
  for (std::size_t i = 0; i < wrong.size(); ++i) text += (i == 0 ? "" : ", and ") + wrong[i];
  return text;
}

// The directory part of `name`, as written.
std::string_view directoryOf(std::string_view name) {
  // Both separators count, whatever the platform. "gfiles/a.txt" gives "gfiles" and "a.txt" gives
  // ".".
  const std::size_t last = name.find_last_of("/\\");
  if (last == std::string_view::npos) return ".";
  // For a name directly under the root, such as "/a.txt", the separator is the whole directory and
  // must be kept; cutting it off would leave an empty text.
  return last == 0 ? name.substr(0, 1) : name.substr(0, last);
}

}  // namespace

std::string errorLine(std::string_view text) { return std::string(kProgramName) + ": " + std::string(text); }

// Makes any text printable on one line: bytes outside 0x20 to 0x7e are written as escapes, so that
// a file name with a line feed or a terminal control sequence can neither break the message nor
// act on the terminal. It works byte by byte, so a UTF-8 "é" comes out as \xc3\xa9.
std::string shown(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast the shift below
    // would index outside the digit table.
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

// Gives an empty string for Kind::None, so a caller must check that there was a failure before
// printing. `failure.access` is consulted only for CannotOpen, `error` only for ReadError, and
// `watched` only for the two kinds that ended after a period of waiting.
std::string inputFailureMessage(const census::InputFailure& failure, std::string_view hint) {
  using Kind = census::InputFailure::Kind;
  switch (failure.kind) {
    case Kind::CannotOpen:
      // "refused" marks a rule of this program that stopped the opening, "cannot read" an ordinary
      // failure to open.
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
                  "more than " + std::to_string(census::kMaxUserRecords) + " user records, more than any BBS has",
                  hint);
    case Kind::Utf16:
      return line("cannot read", failure.path,
                  "it is saved as UTF-16; save it as UTF-8 or code page 437 text", hint);
    case Kind::None:
      break;
  }
  return {};
}

std::string runDirectoryMessage(std::string_view directory, const platform::Problem& problem) {
  // Rights that could not be taken are a step that failed, so they read "cannot enter" even if the
  // problem counts as refused.
  const bool refused = problem.refused() && problem.kind != platform::Problem::Kind::RightsNotTaken;
  return line(refused ? "refused" : "cannot enter", directory, reasonFor(problem), {});
}

// Two kinds are worded here before reasonFor() is asked, since they mean something else for a file
// about to be replaced than for one being read. The `true` passed on adds the advice about -b.
std::string bulletinFailureMessage(std::string_view name, const platform::Problem& problem,
                                   std::string_view hint) {
  // A missing bulletin is made anew, so what is missing is a directory on the way.
  if (problem.kind == platform::Problem::Kind::Missing) {
    return line("cannot write", name,
                "the directory " + shown(directoryOf(name)) + " is not there (" + reasonFor(problem, true) + ")", hint);
  }
  // Each replacement of it was looked at again, up to the bound.
  if (problem.kind == platform::Problem::Kind::Swapped) {
    // reasonFor() would advise running again after one swap; here the attempts are already used
    // up, so the text gives their number and the likely cause.
    return line("cannot write", name,
                "it kept being replaced while this run wrote it (" + std::to_string(bulletin::kReplaceAttempts) +
                    " tries); another run or program writes it at the same time",
                hint);
  }
  return line("cannot write", name, reasonFor(problem, true), hint);
}

std::string historyFailureMessage(std::string_view name, const platform::Problem& problem, bool lockTimedOut,
                                  std::string_view hint) {
  // Without a lock timeout the history is reported just like a bulletin. With one, `problem` is
  // not looked at, so it need not hold anything meaningful.
  if (!lockTimedOut) return bulletinFailureMessage(name, problem, hint);
  // The count is printed with the unit "s", so kHistoryLockWait has to stay a duration in seconds.
  return line("cannot write", name,
              "another run or program has held its lock for " + std::to_string(kHistoryLockWait.count()) +
                  " s; the census of this run is not in it",
              hint);
}

// Lists the writers with "; " between them, as each entry may hold commas of its own. No writers
// still gives a phrase, so that the caller's sentence is complete.
std::string otherWritersText(const std::vector<platform::Writer>& writers) {
  if (writers.empty()) return "no one but root and the account the run acts as";
  std::string text;
  // Taken by value, because a missing label is filled in on the copy while the caller's list stays
  // as it is.
  for (platform::Writer writer : writers) {
    // An input's writers come unnamed: the accounts are not looked up for a file that was not refused.
    if (writer.label.empty()) {
      using Kind = platform::Writer::Kind;
      // Everyone is tested first, as such a writer has no id worth naming. A group with id 1001
      // becomes "group 1001", which writerText() then extends with the path and the cause.
      writer.label = writer.kind == Kind::Everyone ? "every account"
                                                   : (writer.kind == Kind::User ? "user " : "group ") +
                                                         std::to_string(writer.id);
    }
    text += (text.empty() ? "" : "; ") + writerText(writer);
  }
  return text;
}

// Ends in a question, since the findings are signs and not proof; userFileRefusal() is the wording
// for the case where the run stops.
std::string userFileWarning(std::string_view path, const census::AgeCensus& census) {
  return errorLine("warning: " + shown(path) + " does not look like a user file: " + unlikeText(census) +
                   "; is it a user file of " + std::to_string(census::kRecordSize) + "-byte records?");
}

// States that the bulletins were left as they were, so it holds only when called before any of
// them is replaced.
std::string userFileRefusal(std::string_view path, const census::AgeCensus& census) {
  return errorLine("refused " + shown(path) + ": it does not look like a user file: " + unlikeText(census) +
                   "; the bulletins were left as they were; if it is this BBS's own user file, stop the BBS and "
                   "back the file up before cutting the bytes after its last whole record");
}

// Gives "user alice (1001)", or "user 1001" for an empty name. This is the label form that
// commandName() and runAsOwner() take apart again, so the three must agree on it.
std::string accountText(unsigned id, std::string_view name) {
  const std::string number = std::to_string(id);
  return "user " + (name.empty() ? number : shown(name) + " (" + number + ")");
}

// Quotes `text` as a single word for a POSIX shell, and leaves it bare when it holds nothing but
// characters that need no quoting, so that common paths stay easy to read. An empty text becomes
// '' because a bare one would vanish from the command.
std::string forShell(std::string_view text) {
  const bool plain = !text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789_/.,:@%+=-") == std::string_view::npos;
  if (plain) return std::string(text);
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Ends in a space, so that what stopped the run can be appended directly; stoppedNote() begins
// with "; " to follow after that.
std::string stoppedBy() { return errorLine("stopped by "); }

// Tells which bulletins a stopped run has changed. `done` holds those already dealt with, whatever
// their outcome, and `toCome` those not reached, in the order they are to be listed.
std::string stoppedNote(const std::vector<bulletin::BulletinWritten>& done, std::span<const std::string_view> toCome) {
  const auto replaced = [](const bulletin::BulletinWritten& file) {
    return file.result.outcome == bulletin::ReplaceOutcome::Replaced;
  };
  // When nothing was replaced one sentence covers all the files, and `toCome` need not be looked
  // at. Past this line `done` has at least one entry.
  if (std::none_of(done.begin(), done.end(), replaced)) return "; the bulletins were left as they were";
  std::string note;
  for (const bulletin::BulletinWritten& file : done) {
    // If A existed and was replaced, B was not replaced and C is still to come, the note reads ";
    // A was already replaced, B was left as it was, C was left as it was". "Written" instead of
    // "replaced" means that there was no such file before.
    note += (note.empty() ? "; " : ", ") + shown(file.name) +
            (!replaced(file)           ? " was left as it was"
             : file.result.existed ? " was already replaced"
                                   : " was already written");
  }
  // `note` cannot be empty here, so the comma always has something before it.
  for (const std::string_view name : toCome) note += ", " + shown(name) + " was left as it was";
  return note;
}

// The "either" leans on the failure it is appended to, so this is not a sentence for use by
// itself.
std::string noSettingsHint(std::string_view directory) {
  return "no " + std::string(census::kSettingsFileName) + " in " + shown(directory) + " either";
}

// Meant for a settings file of fewer than three lines; `lines` is what it holds and `directory`
// where the search went instead. One line reads "has 1 line", while none reads "is empty".
std::string shortSettingsHint(std::size_t lines, std::string_view directory) {
  const std::string name(census::kSettingsFileName);
  const std::string holds = lines == 0 ? name + " is empty" : name + " has " + counted(lines, "line");
  return holds + "; without line 3, the data directory, the user file was looked for in " + shown(directory);
}

// A whole line with the program's name, unlike noSettingsHint(): it tells of a run that goes on
// without the names.
std::string noSettingsNotice(std::string_view directory) {
  return errorLine("no " + std::string(census::kSettingsFileName) + " in " + shown(directory) +
                   ": the bulletins carry no BBS or sysop name");
}

// `directory` is the part of the line before the space. Empty means that the space came first,
// which needs its own wording because there is no text to point at.
std::string spaceHint(std::string_view directory) {
  const std::string line = "line 3 of " + std::string(census::kSettingsFileName);
  if (directory.empty()) {
    return line + " begins with a space, which ends the data directory before it starts; remove it";
  }
  return "the data directory in " + line + " ends at the space after " + shown(directory) +
         "; remove it (a data directory holds no space)";
}

// Asserts that `path` exists, so the caller must have found it there first.
std::string separatorHint(std::string_view path) {
  return "the data directory in line 3 of " + std::string(census::kSettingsFileName) +
         " lacks its final separator, and " + shown(path) + " is there";
}

// Only for a run that started as root and now acts as the directory's owner, because `identity` is
// described as that owner. `doing` is a bare verb such as "read", and the final "it" is the file
// named earlier on the line.
std::string rightsHint(const platform::RunIdentity& identity, std::string_view doing) {
  return "run as root, " + std::string(kProgramName) + " took the rights of " +
         accountText(identity.user, identity.account) + ", the owner of " + shown(identity.directory) +
         ", who may not " + std::string(doing) + " it";
}

std::string bulletinDenialHint(const platform::RunIdentity& identity, const platform::ReplacePlan& plan,
                               std::error_code error) {
  const std::string directory(directoryOf(plan.path));
  const std::string madeIn = "the new bulletin is made in " + shown(directory);
  // A read-only mount stops every account, so the advice about ownership and modes further down
  // would not help. Comparing with std::errc matches the system's own error code by meaning, not
  // by its number.
  if (error == std::errc::read_only_file_system) {
    return "(" + madeIn + ", on a file system mounted read-only; mount it read-write, or name bulletins " +
           "elsewhere with -b)";
  }
  // The directory's owner and mode are given rather than the bulletin's, because the new file is
  // made there and that takes write permission on the directory. The outer parentheses make line()
  // attach the hint to the reason.
  return "(" + actsAs(identity) + "; " + madeIn + ", which belongs to " + shown(plan.directoryOwner.label) +
         ", mode " + modeText(plan.directoryMode) + "; " + runAsOwner(identity, plan.directoryOwner, directory, "write") + ")";
}

std::string inputDenialHint(const platform::RunIdentity& identity, const platform::Problem& problem,
                            std::string_view path) {
  // The detail holds a DeniedFile when the file itself is known to have refused the read; then its
  // owner and mode allow exact advice.
  if (const auto* file = std::get_if<platform::DeniedFile>(&problem.detail)) {
    return "(" + actsAs(identity) + "; " + shown(problem.where) + " belongs to " + shown(file->owner.label) +
           ", mode " + modeText(file->mode) + "; " + runAsOwner(identity, file->owner, problem.where, "read") + ")";
  }
  // Without that detail a directory on the way may be what refused, so the text leaves both open
  // and suggests an account instead of a chmod.
  return "(" + actsAs(identity) + ", which may not read " + shown(path) +
         " or search a directory on its way; run it as the account the BBS runs as, or as root: " +
         sudoCommand(identity) + ")";
}

}  // namespace glimvor::run
