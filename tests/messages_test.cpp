/*
 * Holds the wording of the sysop's error lines to exact strings, from problems put together by
 * hand rather than met on a disk. The first test sends a problem of each kind through the run
 * directory's message and, where a bulletin can meet it too, the bulletin's message. The second
 * compares just the end of a refusal, where the commands stand that would put it right. The third
 * first makes a hint from who the run acts as and what was denied, then hands that hint to the
 * message, which puts it in parentheses after the system's error text.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "run/messages.h"

namespace glimvor::run {
namespace {

using platform::Problem;
using Kind = Problem::Kind;

// Nothing here ties the detail to the kind, so a row has to pair them itself: SharedHardLink with
// SharedLinks, DeniedToWriter with Denial. Left out, the detail is empty and the error is the zero
// code, which means no error.
Problem problem(Kind kind, std::string where, Problem::Detail detail = {}, std::error_code error = {}) {
  Problem made = Problem::of(kind, error);
  made.where = std::move(where);
  made.detail = std::move(detail);
  return made;
}

// The writer that several rows share. Its label and reason turn up word for word in the expected
// lines, as "group doors (1001) can write /srv/bbs (its group may write it)". The last two
// members, which the hints test sets, keep their defaults here, and the lines then end in the
// general "take away that write access" with no command.
platform::Writer doors() {
  return {platform::Writer::Kind::Group, 1001, "/srv/bbs", "its group may write it", "group doors (1001)"};
}

// One problem worded from two sides: as the reason the run directory is turned down and as the
// reason a bulletin is not written. The advice can differ between them, since -b can name a
// bulletin elsewhere but does nothing for the run directory.
struct MessageCase {
  Problem problem;
  std::string directoryLine;    // as the run directory's refusal
  // Left empty where the problem concerns only entering the run directory; the bulletin's wording
  // is then not checked.
  std::string bulletinLine;  // as a bulletin's failure
};

// Every kind of problem with what it carries, worded as the run words it:
// each line the sysop can get names the file, says why and, where one
// helps, the way out. A kind carried with the wrong shape would fail here.
TEST(Messages, EveryKindOfProblemIsWorded) {
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  // In this table the rows that carry an error code expect "cannot enter", the others "refused".
  // The path in the problem is not always the one shown: Missing carries "data", yet the
  // bulletin's line speaks of "the directory text", which comes from the name text/B.ANS. Control
  // characters must come out escaped: the real tab in $PWD is expected as a backslash and a t, so
  // that the message stays one line. An owner with an empty label is told by number alone, as with
  // 4242.
  const std::vector<MessageCase> cases = {
      {problem(Kind::Missing, "data", {}, std::make_error_code(std::errc::no_such_file_or_directory)),
       "glimvor: cannot enter /srv/bbs: No such file or directory",
       "glimvor: cannot write text/B.ANS: the directory text is not there (No such file or directory)"},
      {problem(Kind::NotADirectory, "data", {}, std::make_error_code(std::errc::not_a_directory)),
       "glimvor: cannot enter /srv/bbs: Not a directory", "glimvor: cannot write text/B.ANS: Not a directory"},
      {problem(Kind::Failed, "/srv/bbs/text", {}, denied), "glimvor: cannot enter /srv/bbs: Permission denied",
       "glimvor: cannot write text/B.ANS: Permission denied"},
      {problem(Kind::ListingFailed, "/srv/bbs/text", {}, denied),
       "glimvor: cannot enter /srv/bbs: Permission denied (listing /srv/bbs/text, to match the name without regard "
       "to case)",
       "glimvor: cannot write text/B.ANS: Permission denied (listing /srv/bbs/text, to match the name without "
       "regard to case)"},
      {problem(Kind::UntrustedLink, "/srv/bbs/text", platform::OwnedBy{2, "user bin (2)"}),
       "glimvor: refused /srv/bbs: the symbolic link /srv/bbs/text belongs to user bin (2), and only links of root "
       "or of the user running glimvor are followed",
       "glimvor: cannot write text/B.ANS: the symbolic link /srv/bbs/text belongs to user bin (2), and only links "
       "of root or of the user running glimvor are followed"},
      {problem(Kind::NotRegularFile, "text/B.ANS"),
       "glimvor: refused /srv/bbs: not a regular file; put the file itself under the name",
       "glimvor: cannot write text/B.ANS: not a regular file; remove what stands under the name, or name the "
       "bulletins otherwise with -b"},
      {problem(Kind::Swapped, "/srv/bbs"),
       "glimvor: refused /srv/bbs: it was replaced while being opened; run it again once whatever replaces it is "
       "done",
       "glimvor: cannot write text/B.ANS: it kept being replaced while this run wrote it (10 tries); another run or "
       "program writes it at the same time"},
      {problem(Kind::LinkInOpenDirectory, "/srv/bbs/text", doors()),
       "glimvor: refused /srv/bbs: the symbolic link /srv/bbs/text is not followed, since group doors (1001) can "
       "write /srv/bbs (its group may write it) and could have put it there; put the file itself in its place, or "
       "take away that write access",
       "glimvor: cannot write text/B.ANS: the symbolic link /srv/bbs/text is not followed, since group doors (1001) "
       "can write /srv/bbs (its group may write it) and could have put it there; put the file itself in its place, "
       "name the file it leads to with -b, or take away that write access"},
      {problem(Kind::DeniedToWriter, "/srv/bbs/GLIMVOR.CFG", platform::Denial{doors(), "read"}),
       "glimvor: refused /srv/bbs: group doors (1001) can write /srv/bbs (its group may write it) and could have "
       "put /srv/bbs/GLIMVOR.CFG in its place, but may not read it itself; take away that write access",
       "glimvor: cannot write text/B.ANS: group doors (1001) can write /srv/bbs (its group may write it) and could "
       "have put /srv/bbs/GLIMVOR.CFG in its place, but may not read it itself; take away that write access"},
      {problem(Kind::SharedHardLink, "data/USERFILE.DAT", platform::SharedLinks{2, {2, "user bin (2)"}}),
       "glimvor: refused /srv/bbs: data/USERFILE.DAT has 2 hard links and belongs to user bin (2); only files of "
       "root or of the user running glimvor are read with more than one; give it a name of its own (cp, not ln)",
       "glimvor: cannot write text/B.ANS: data/USERFILE.DAT has 2 hard links and belongs to user bin (2); only "
       "files of root or of the user running glimvor are read with more than one; give it a name of its own (cp, "
       "not ln)"},
      {problem(Kind::Ambiguous, "text/b.ans", platform::SecondMatch{"text/B.ANS"}),
       "glimvor: refused /srv/bbs: both text/b.ans and text/B.ANS match it without regard to case; rename or "
       "remove one of them",
       "glimvor: cannot write text/B.ANS: both text/b.ans and text/B.ANS match it without regard to case; rename "
       "or remove one of them"},
      {problem(Kind::RunDirectoryUnknown, ".", platform::EnteredPath{"/old\tway"}),
       "glimvor: refused /srv/bbs: $PWD (/old\\tway) does not lead to the current directory, so the way it was "
       "reached is unknown; name the directory with -C DIR",
       {}},
      {problem(Kind::RunDirectoryUnnamed, "."),
       "glimvor: refused /srv/bbs: the run has no $PWD (sudo clears it), so the way to the current directory is "
       "unknown; name the directory with -C, as in: sudo glimvor -C \"$PWD\"",
       {}},
      {problem(Kind::RootInOpenDirectory, "/srv/bbs", doors()),
       "glimvor: refused /srv/bbs: run by root, glimvor does not work for others: group doors (1001) can write "
       "/srv/bbs (its group may write it); chown the directory to the BBS's account so that the run takes its rights, "
       "or take away that write access",
       {}},
      {problem(Kind::NoAccount, "/srv/bbs", platform::OwnedBy{4242, ""}),
       "glimvor: refused /srv/bbs: it belongs to user 4242, which has no account whose rights glimvor could take; "
       "run it with that user's rights: setpriv --reuid=4242 --regid=4242 --clear-groups glimvor -C DIR",
       {}},
      {problem(Kind::OverflowOwner, "/srv/bbs", platform::OwnedBy{65534, "user nobody (65534)"}),
       "glimvor: refused /srv/bbs: it belongs to user nobody (65534), the id under which the system also shows "
       "every owner it cannot map to an account here, so glimvor does not take its rights; run it with that "
       "user's rights: setpriv --reuid=65534 --regid=65534 --clear-groups glimvor -C DIR",
       {}},
      {problem(Kind::RightsNotTaken, "/srv/bbs", platform::RightsStep{"groups"},
               std::make_error_code(std::errc::operation_not_permitted)),
       "glimvor: cannot enter /srv/bbs: cannot take the directory owner's groups: Operation not permitted", {}},
      {problem(Kind::RelativeRunDirectoryUnknown, "bbs"),
       "glimvor: refused /srv/bbs: neither $PWD nor the system gives a path to the current directory, so the way to a "
       "relative -C is unknown; name the directory from /",
       {}},
  };
  // Gathers the kinds the rows cover, so that the loop at the end can tell which have none.
  std::set<Kind> worded;
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.directoryLine);
    worded.insert(c.problem.kind);
    EXPECT_EQ(runDirectoryMessage("/srv/bbs", c.problem), c.directoryLine);
    if (!c.bulletinLine.empty()) {
      EXPECT_EQ(bulletinFailureMessage("text/B.ANS", c.problem), c.bulletinLine);
    }
  }
  // Walks the enumerators by number, from the one after None up to RelativeRunDirectoryUnknown.
  // This counts on them having no gaps and on that one being the last: a kind added behind it is
  // checked only once the bound here moves along.
  for (int kind = static_cast<int>(Kind::None) + 1; kind <= static_cast<int>(Kind::RelativeRunDirectoryUnknown); ++kind) {
    EXPECT_TRUE(worded.count(static_cast<Kind>(kind))) << "no row for kind " << kind;
  }
}

// The way out a refusal offers: a command that takes a group's or an entry's
// write access away, only for a directory of the sysop's own, and a read grant
// only where the walk found one that grants nothing else.
TEST(Messages, HintsNameTheCommandThatFixesIt) {
  using Via = platform::Writer::Via;
  using Grant = platform::Denial::Grant;
  // Takes the label before the directory, while Writer holds them the other way round; both are
  // strings, so a swap would compile without a word. The id and the reason are the same for every
  // row, even for a user's entry, since the reason stands before the part of the line that is
  // compared.
  const auto writer = [](platform::Writer::Kind kind, Via via, bool ours, std::string label, std::string where) {
    return platform::Writer{kind, 1001, std::move(where), "its group may write it", std::move(label), via, ours};
  };
  const auto group = platform::Writer::Kind::Group;
  const auto user = platform::Writer::Kind::User;
  struct Hint {
    const char* what;
    platform::Writer writer;
    // Chooses the second half of the advice, the command that lets the writer read the file; with
    // None the line ends after the first half.
    Grant grant;
    std::string said;      // the end of the refusal of /srv/bbs/GLIMVOR.CFG
  };
  // The first half follows how the writer got its access: the owning group gives chmod g-w, a
  // named entry setfacl -x with g: or u:. Where the directory is not the sysop's own, no command
  // is given. The name is taken out of the label, "group doors (1001)" giving g:doors, but "d;rm"
  // would end a shell command early, so the number 1001 stands in for it. setfacl gets -n because
  // it would otherwise recalculate the mask, which can widen what other entries grant.
  const std::vector<Hint> hints = {
      {"the owning group of the sysop's directory", writer(group, Via::OwningGroup, true, "group doors (1001)", "/srv/bbs"),
       Grant::None, "may not read it itself; chmod g-w /srv/bbs"},
      {"a named group entry there", writer(group, Via::NamedEntry, true, "group doors (1001)", "/srv/bbs"),
       Grant::GroupEntry,
       "may not read it itself; setfacl -x g:doors /srv/bbs, or, if it is the file you put there, let them read it: setfacl -n -m g:doors:r "
       "/srv/bbs/GLIMVOR.CFG"},
      {"a named user entry there", writer(user, Via::NamedEntry, true, "user door (1001)", "/srv/bbs"),
       Grant::UserEntry,
       "may not read it itself; setfacl -x u:door /srv/bbs, or, if it is the file you put there, let them read it: setfacl -n -m u:door:r "
       "/srv/bbs/GLIMVOR.CFG"},
      {"a directory others share: no command", writer(group, Via::OwningGroup, false, "group staff (1001)", "/var/local"),
       Grant::GroupBit, "may not read it itself; take away that write access, or, if it is the file you put there, let them read it: chmod g+r "
       "/srv/bbs/GLIMVOR.CFG"},
      {"a name a command cannot hold is given by number, a path a shell reads is quoted",
       writer(group, Via::OwningGroup, true, "group d;rm (1001)", "/srv/it's"), Grant::GroupEntry,
       "may not read it itself; chmod g-w '/srv/it'\\''s', or, if it is the file you put there, let them read it: setfacl -n -m g:1001:r "
       "/srv/bbs/GLIMVOR.CFG"},
  };
  for (const Hint& hint : hints) {
    SCOPED_TRACE(hint.what);
    const Problem refused =
        problem(Kind::DeniedToWriter, "/srv/bbs/GLIMVOR.CFG", platform::Denial{hint.writer, "read", hint.grant});
    const std::string line = runDirectoryMessage("/srv/bbs", refused);
    // A failed ends_with says only false, so the whole line is printed with it.
    EXPECT_TRUE(line.ends_with(hint.said)) << line;
  }
}

// A denied bulletin as the sysop reads it: the account the run acts as, the
// directory that refused with its owner and mode, and the way out, the run
// directory quoted for the shell where it needs it.
TEST(Messages, ADeniedBulletinSaysWhoAndHow) {
  using platform::RunIdentity;
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  const std::error_code notPermitted = std::make_error_code(std::errc::operation_not_permitted);
  const std::error_code readOnly = std::make_error_code(std::errc::read_only_file_system);
  // The last member is the run directory, and the suggested sudo command takes its -C from here,
  // not from the bulletin's path: in the sticky row the bulletin goes to /srv/pub, yet the command
  // says -C /srv/bbs.
  const RunIdentity alice{RunIdentity::Why::OwnRights, 1001, "alice", "/srv/bbs"};
  struct Case {
    const char* what;
    RunIdentity identity;
    // Holds the bulletin's full path, then the owner and mode of the directory it is made in. The
    // mode is written in octal and is expected back in octal, with four digits: 0755, 1777.
    platform::ReplacePlan plan;
    std::error_code error;
    std::string line;
  };
  // The directory's owner decides the advice. Another account gives "run it as bbs, or as root",
  // root gives root alone, and an id without an account is named by number. Where the owner is the
  // run's own 1001, changing accounts would not help, so chmod u+w is offered. A sticky directory
  // lets everyone write but not replace another user's file, which the kernel answers with
  // "Operation not permitted". On a read-only mount no account could write, so the line leaves out
  // who the run acts as.
  const std::vector<Case> cases = {
      {"the BBS account's directory", alice, {"/srv/bbs/GLIMVORS.ANS", {}, {1000, "user bbs (1000)"}, 0755}, denied,
       "glimvor: cannot write GLIMVORS.ANS: Permission denied (the run acts as user alice (1001); the new bulletin is "
       "made in /srv/bbs, which belongs to user bbs (1000), mode 0755; run it as bbs, or as root: sudo glimvor -C "
       "/srv/bbs)"},
      {"root's directory", alice, {"/srv/bbs/GLIMVORS.ANS", {}, {0, "user root (0)"}, 0755}, denied,
       "glimvor: cannot write GLIMVORS.ANS: Permission denied (the run acts as user alice (1001); the new bulletin is "
       "made in /srv/bbs, which belongs to user root (0), mode 0755; run it as root: sudo glimvor -C /srv/bbs)"},
      {"an owner without an account, a directory to quote",
       {RunIdentity::Why::OwnRights, 1001, "", "/srv/my bbs"},
       {"/srv/my bbs/GLIMVORS.ANS", {}, {4242, "user 4242"}, 0755},
       denied,
       "glimvor: cannot write GLIMVORS.ANS: Permission denied (the run acts as user 1001; the new bulletin is made in "
       "/srv/my bbs, which belongs to user 4242, mode 0755; run it as user 4242, or as root: sudo glimvor -C '/srv/my "
       "bbs')"},
      {"the run's own directory without its write bit", alice,
       {"/srv/bbs/GLIMVORS.ANS", {}, {1001, "user alice (1001)"}, 0555}, denied,
       "glimvor: cannot write GLIMVORS.ANS: Permission denied (the run acts as user alice (1001); the new bulletin is "
       "made in /srv/bbs, which belongs to user alice (1001), mode 0555; give it write permission: chmod u+w "
       "/srv/bbs)"},
      {"a sticky directory", alice, {"/srv/pub/GLIMVORS.ANS", {}, {0, "user root (0)"}, 01777}, notPermitted,
       "glimvor: cannot write GLIMVORS.ANS: Operation not permitted (the run acts as user alice (1001); the new "
       "bulletin is made in /srv/pub, which belongs to user root (0), mode 1777; run it as root: sudo glimvor -C "
       "/srv/bbs)"},
      {"a read-only mount", alice, {"/srv/bbs/GLIMVORS.ANS", {}, {1000, "user bbs (1000)"}, 0755}, readOnly,
       "glimvor: cannot write GLIMVORS.ANS: Read-only file system (the new bulletin is made in /srv/bbs, on a file "
       "system mounted read-only; mount it read-write, or name bulletins elsewhere with -b)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The hint is given the same error as the problem, since the error decides which advice fits.
    EXPECT_EQ(bulletinFailureMessage("GLIMVORS.ANS", Problem::failure(c.error, "GLIMVORS.ANS"),
                                     bulletinDenialHint(c.identity, c.plan, c.error)),
              c.line);
  }
  // An input the file itself refused, and one a directory on its way may have.
  Problem file = Problem::failure(denied, "data/USERFILE.DAT");
  file.detail = platform::DeniedFile{{1000, "user bbs (1000)"}, 0600};
  EXPECT_EQ(inputFailureMessage(census::cannotOpen("DATA\\userfile.dat", file),
                                inputDenialHint(alice, file, "DATA\\userfile.dat")),
            "glimvor: cannot read DATA\\userfile.dat: Permission denied (the run acts as user alice (1001); "
            "data/USERFILE.DAT belongs to user bbs (1000), mode 0600; run it as bbs, or as root: sudo glimvor -C "
            "/srv/bbs)");
  // Without a detail the hint cannot tell whether the file or a directory before it refused, nor
  // who owns it. It therefore names both possibilities and speaks of "the account the BBS runs as"
  // instead of an owner.
  const Problem onTheWay = Problem::failure(denied, "data");
  EXPECT_EQ(inputFailureMessage(census::cannotOpen("DATA\\userfile.dat", onTheWay),
                                inputDenialHint(alice, onTheWay, "DATA\\userfile.dat")),
            "glimvor: cannot read DATA\\userfile.dat: Permission denied (the run acts as user alice (1001), which may "
            "not read DATA\\userfile.dat or search a directory on its way; run it as the account the BBS runs as, or "
            "as root: sudo glimvor -C /srv/bbs)");
  // Between single quotes a shell knows no escape, so the quote in the path has to close the
  // string, stand escaped by itself and open a new one: '/srv/it' then \' then 's'.
  EXPECT_EQ(forShell("/srv/it's"), "'/srv/it'\\''s'");
}

}  // namespace
}  // namespace glimvor::run
