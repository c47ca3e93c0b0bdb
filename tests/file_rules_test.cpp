// The rules every file access keeps, played through the in-memory platform,
// which walks names exactly as the real one does: links followed only when
// root or the running user owns them, regular files only, and a bulletin
// replaced whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bulletin/compose.h"
#include "bulletin/replace.h"
#include "run/run.h"
#include "support/memory/file_system.h"
#include "support/memory/fixed_clock.h"
#include "support/memory/process.h"
#include "support/memory/recording_console.h"
#include "support/memory_run.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

using platform::MemoryFileSystem;

constexpr unsigned kBbs = 1000;      // the BBS's own account
constexpr unsigned kAttacker = 666;  // another account that can write the BBS's folders
const std::string kSecret = "root:$6$secret-hash:19000:0:99999:7:::\n";
const std::string& kSettings = testing::kExampleSettingsFile;

std::string users() { return testing::makeUserFile({"01-01-70", "01-01-85", "12-25-60"}); }

// The bulletins of the BBS laid below, in 1995: ages 25, 10 and 35.
bulletin::BulletinPair expectedBulletins() {
  return bulletin::composeBulletins(census::parseSettings("Example BBS\nThe Sysop\nDATA\\\n"),
                                    {3, {1, 0, 0, 1, 0, 1, 0, 0, 0, 0}});
}

// A BBS folder at the top: GLIMVOR.CFG and data/USERFILE.DAT, and a file
// only root may read elsewhere.
void layBbs(MemoryFileSystem& files) {
  files.makeAsUser(MemoryFileSystem::kRoot);
  files.addFile("etc/shadow", kSecret, 0600);
  files.addFile("etc/passwd", "root:x:0:0::/root:/bin/sh\n", 0644);
  files.makeAsUser(kBbs);
  files.addFile("GLIMVOR.CFG", kSettings);
  files.addFile("data/USERFILE.DAT", users());
}

using testing::MemoryRun;

bool anyOutputHolds(const MemoryFileSystem& files, const MemoryRun& run, const std::string& text) {
  const auto holds = [&](const std::optional<std::string>& bytes) { return bytes && bytes->find(text) != std::string::npos; };
  const bool inErrors = std::any_of(run.console.errors.begin(), run.console.errors.end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; });
  return holds(files.contents("GLIMVORS.ANS")) || holds(files.contents("GLIMVORS.ASC")) ||
         run.console.output.find(text) != std::string::npos || inErrors;
}

struct AttackCase {
  const char* what;
  unsigned runningUser;
  std::function<void(MemoryFileSystem&)> lay;  // after the plain BBS is laid
  int status;
  std::vector<std::string> errors;
  bool bulletinsWritten;  // both, as the run's own
};

const std::string kRefusedLink = ", and only links of root or of the user running glimvor are followed";

std::vector<AttackCase> attackCases() {
  const auto as = [](MemoryFileSystem& files, unsigned owner, const std::function<void()>& make) {
    files.makeAsUser(owner);
    make();
    files.makeAsUser(kBbs);
  };
  return {
      {"the plain BBS", kBbs, [](MemoryFileSystem&) {}, 0, {}, true},
      {"the configuration a link of another user's", kBbs,
       [&](MemoryFileSystem& files) {
         files.removeName("GLIMVOR.CFG");
         as(files, kAttacker, [&] { files.addLink("GLIMVOR.CFG", "/etc/shadow"); });
       },
       1, {"glimvor: refused GLIMVOR.CFG: the symbolic link GLIMVOR.CFG belongs to user 666" + kRefusedLink}, false},
      {"the configuration a link of the BBS's, run as root", MemoryFileSystem::kRoot,
       [&](MemoryFileSystem& files) {
         files.removeName("GLIMVOR.CFG");
         files.addLink("GLIMVOR.CFG", "/etc/shadow");
       },
       1,
       {"glimvor: refused GLIMVOR.CFG: the symbolic link GLIMVOR.CFG is not followed, since user 1000 can write . (it "
        "belongs to that user) and could have put it there; put the file itself in its place, or take away that "
        "write access"},
       false},
      {"the configuration a link of root's", kBbs,
       [&](MemoryFileSystem& files) {
         files.addFile("etc/glimvor.cfg", kSettings);
         files.removeName("GLIMVOR.CFG");
         as(files, MemoryFileSystem::kRoot, [&] { files.addLink("GLIMVOR.CFG", "etc/glimvor.cfg"); });
       },
       0, {}, true},
      {"the configuration a link of the running user's", kBbs,
       [&](MemoryFileSystem& files) {
         files.addFile("conf/mine.cfg", kSettings);
         files.removeName("GLIMVOR.CFG");
         files.addLink("GLIMVOR.CFG", "conf/mine.cfg");
       },
       0, {}, true},
      {"the data folder a link of another user's, found without regard to case", kBbs,
       [&](MemoryFileSystem& files) {
         files.removeName("data");
         as(files, kAttacker, [&] { files.addLink("data", "/etc"); });
       },
       1, {"glimvor: refused DATA\\userfile.dat: the symbolic link data belongs to user 666" + kRefusedLink}, false},
      {"the user file a link of another user's", kBbs,
       [&](MemoryFileSystem& files) {
         files.removeName("data/USERFILE.DAT");
         as(files, kAttacker, [&] { files.addLink("data/USERFILE.DAT", "/etc/shadow"); });
       },
       1, {"glimvor: refused DATA\\userfile.dat: the symbolic link data/USERFILE.DAT belongs to user 666" + kRefusedLink},
       false},
      {"a trusted link that leads on to an untrusted one", kBbs,
       [&](MemoryFileSystem& files) {
         files.removeName("data/USERFILE.DAT");
         files.addLink("data/USERFILE.DAT", "/spool/users");
         as(files, kAttacker, [&] { files.addLink("spool/users", "/etc/shadow"); });
       },
       1,
       {"glimvor: refused DATA\\userfile.dat: the symbolic link /spool/users is not followed, since user 666 can "
        "write /spool (it belongs to that user) and could have put it there; put the file itself in its place, or "
        "take away that write access"},
       false},
      {"the user file a FIFO", kBbs,
       [&](MemoryFileSystem& files) {
         files.removeName("data/USERFILE.DAT");
         files.addSpecial("data/USERFILE.DAT");
       },
       1, {"glimvor: refused DATA\\userfile.dat: not a regular file"}, false},
      {"the configuration a device", kBbs,
       [&](MemoryFileSystem& files) {
         files.removeName("GLIMVOR.CFG");
         files.addSpecial("GLIMVOR.CFG");
       },
       1, {"glimvor: refused GLIMVOR.CFG: not a regular file"}, false},
      {"the user file a loop of links", kBbs,
       [&](MemoryFileSystem& files) {
         files.removeName("data/USERFILE.DAT");
         files.addLink("data/USERFILE.DAT", "USERFILE.DAT");
       },
       1, {"glimvor: cannot read DATA\\userfile.dat: Too many levels of symbolic links"}, false},
  };
}

TEST(LinkRule, AttacksThroughLinksAndSpecialFiles) {
  for (const AttackCase& c : attackCases()) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    layBbs(files);
    c.lay(files);
    files.runningUser = c.runningUser;
    MemoryRun run;
    run.in(files);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.console.errors, c.errors);
    EXPECT_EQ(files.contents("GLIMVORS.ANS").has_value(), c.bulletinsWritten);
    EXPECT_EQ(files.contents("GLIMVORS.ASC").has_value(), c.bulletinsWritten);
    if (!c.bulletinsWritten) {
      EXPECT_EQ(run.console.output, "") << "a refused input stops the run before the screen";
    }
    EXPECT_FALSE(anyOutputHolds(files, run, "secret")) << "nothing of a file only root may read gets out";
    if (c.bulletinsWritten) {
      EXPECT_EQ(files.contents("GLIMVORS.ASC"), expectedBulletins().plain());
    }
    EXPECT_EQ(files.contents("etc/shadow"), kSecret);
  }
}

// A bulletin name that leads where the run must not write fails that bulletin
// alone: the far file stays whole, the other bulletin is written.
TEST(LinkRule, BulletinNamesThatLeadElsewhere) {
  struct Case {
    const char* what;
    std::function<void(MemoryFileSystem&)> lay;
    std::string failed;  // the one error line
  };
  const std::vector<Case> cases = {
      {"GLIMVORS.ASC a link of another user's to a root-only file",
       [](MemoryFileSystem& files) {
         files.makeAsUser(kAttacker);
         files.addLink("GLIMVORS.ASC", "/etc/shadow");
       },
       "glimvor: cannot write GLIMVORS.ASC: the symbolic link GLIMVORS.ASC belongs to user 666" + kRefusedLink},
      {"a lowercase glimvors.asc link is found and refused all the same",
       [](MemoryFileSystem& files) {
         files.makeAsUser(kAttacker);
         files.addLink("glimvors.asc", "/etc/passwd");
       },
       "glimvor: cannot write GLIMVORS.ASC: the symbolic link glimvors.asc belongs to user 666" + kRefusedLink},
      {"GLIMVORS.ASC a folder", [](MemoryFileSystem& files) { files.addDirectory("GLIMVORS.ASC"); },
       "glimvor: cannot write GLIMVORS.ASC: not a regular file"},
      {"GLIMVORS.ASC a FIFO", [](MemoryFileSystem& files) { files.addSpecial("GLIMVORS.ASC"); },
       "glimvor: cannot write GLIMVORS.ASC: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    layBbs(files);
    c.lay(files);
    const std::vector<std::string> before = files.allNames();
    MemoryRun run;
    run.in(files);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console.errors, std::vector<std::string>{c.failed});
    EXPECT_TRUE(files.contents("GLIMVORS.ANS").has_value());
    EXPECT_EQ(files.contents("etc/shadow"), kSecret);
    EXPECT_EQ(files.contents("etc/passwd"), "root:x:0:0::/root:/bin/sh\n");
    std::vector<std::string> after = files.allNames();
    after.erase(std::remove(after.begin(), after.end(), "GLIMVORS.ANS"), after.end());
    EXPECT_EQ(after, before) << "nothing else created, nothing left behind";
  }
}

TEST(LinkRule, ATrustedBulletinLinkHasItsTargetReplacedAndStays) {
  MemoryFileSystem files;
  layBbs(files);
  files.addFile("display/age.ans", "old");
  files.addLink("GLIMVORS.ANS", "display/age.ans");
  files.addLink("GLIMVORS.ASC", "display/new.asc");  // dangling: the target is the new bulletin
  MemoryRun run;
  run.in(files);
  EXPECT_EQ(run.status, 0);
  const bulletin::BulletinPair expected = expectedBulletins();
  EXPECT_EQ(files.contents("display/age.ans"), expected.ansi());
  EXPECT_EQ(files.contents("display/new.asc"), expected.plain());
  EXPECT_EQ(files.contents("GLIMVORS.ANS"), std::nullopt) << "the link itself stays a link";
  EXPECT_NE(std::find(files.operations.begin(), files.operations.end(),
                      "rename display/age.ans.tmp-1 display/age.ans"),
            files.operations.end());
}

// Swaps played between a look and a use: what the walk holds is what it
// found, so a swap either comes too late to matter or is caught at the open.
TEST(LinkRule, SwapsBetweenTheLookAndTheUse) {
  {
    SCOPED_TRACE("the data folder swapped for a link once the walk holds it");
    MemoryFileSystem files;
    layBbs(files);
    files.runningUser = MemoryFileSystem::kRoot;
    bool swapped = false;
    files.afterLookUp = [&](const std::string& path) {
      if (path != "data" || swapped) return;
      swapped = true;
      files.removeName("data");
      files.makeAsUser(kAttacker);
      files.addLink("data", "/etc");
    };
    MemoryRun run;
    run.in(files);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(files.contents("GLIMVORS.ASC"), expectedBulletins().plain()) << "counted from the folder it held";
    EXPECT_EQ(files.contents("etc/shadow"), kSecret);
  }
  {
    SCOPED_TRACE("the user file swapped for a link between its look and its open");
    MemoryFileSystem files;
    layBbs(files);
    files.runningUser = MemoryFileSystem::kRoot;
    files.afterLookUp = [&](const std::string& path) {
      if (path != "data/USERFILE.DAT") return;
      files.afterLookUp = nullptr;
      files.removeName("data/USERFILE.DAT");
      files.makeAsUser(kAttacker);
      files.addLink("data/USERFILE.DAT", "/etc/shadow");
    };
    MemoryRun run;
    run.in(files);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console.errors,
              std::vector<std::string>{"glimvor: refused DATA\\userfile.dat: it was replaced while being opened"});
    EXPECT_FALSE(files.contents("GLIMVORS.ASC").has_value());
  }
}

// Each step of replacing a bulletin, failing in turn: the run says which
// bulletin failed, that bulletin is whole (old, or new where only the folder
// sync after the rename failed), the other is new, and no temporary is left.
TEST(Replacement, EachStepFailingLosesNothing) {
  const bulletin::BulletinPair fresh = expectedBulletins();
  struct Case {
    std::string failing;  // the prefix of the operation that fails
    std::string reason;
    bool newInPlace;      // the rename happened before the failure
  };
  const std::vector<Case> cases = {
      {"create GLIMVORS.ANS", "Input/output error", false},
      {"write GLIMVORS.ANS", "Input/output error", false},
      {"sync GLIMVORS.ANS", "Input/output error", false},
      {"rename GLIMVORS.ANS", "Input/output error", false},
      {"sync-folder", "Input/output error", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    MemoryFileSystem files;
    layBbs(files);
    files.addFile("GLIMVORS.ANS", "old ANSI bulletin");
    files.failOperation(c.failing, std::make_error_code(std::errc::io_error));
    MemoryRun run;
    run.in(files);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console.errors, std::vector<std::string>{"glimvor: cannot write GLIMVORS.ANS: " + c.reason});
    EXPECT_EQ(files.contents("GLIMVORS.ANS"), c.newInPlace ? fresh.ansi() : "old ANSI bulletin");
    EXPECT_EQ(files.contents("GLIMVORS.ASC"), fresh.plain());
    for (const std::string& name : files.allNames()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    const bool temporaryMade = c.failing != "create GLIMVORS.ANS";
    const bool removed = std::find(files.operations.begin(), files.operations.end(), "remove GLIMVORS.ANS.tmp-1") !=
                         files.operations.end();
    EXPECT_EQ(removed, temporaryMade && !c.newInPlace);
  }
}

TEST(Replacement, TheStepsInTheirOrder) {
  MemoryFileSystem files;
  layBbs(files);
  MemoryRun run;
  run.in(files);
  std::vector<std::string> writes;
  for (const std::string& operation : files.operations) {
    if (operation.rfind("open", 0) != 0 && operation.rfind("read", 0) != 0) writes.push_back(operation);
  }
  EXPECT_EQ(writes, (std::vector<std::string>{
                        "create GLIMVORS.ANS.tmp-1", "write GLIMVORS.ANS.tmp-1", "sync GLIMVORS.ANS.tmp-1",
                        "rename GLIMVORS.ANS.tmp-1 GLIMVORS.ANS", "sync-folder .", "create GLIMVORS.ASC.tmp-2",
                        "write GLIMVORS.ASC.tmp-2", "sync GLIMVORS.ASC.tmp-2", "rename GLIMVORS.ASC.tmp-2 GLIMVORS.ASC",
                        "sync-folder ."}));
}

TEST(Replacement, AFolderThatRefusesNewFiles) {
  MemoryFileSystem files;
  layBbs(files);
  files.makeAsUser(MemoryFileSystem::kRoot);
  files.addDirectory("readonly", 0755);
  files.makeAsUser(kBbs);
  files.addLink("GLIMVORS.ANS", "readonly/GLIMVORS.ANS");  // new there: the BBS would have none
  MemoryRun run;
  run.in(files);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console.errors, std::vector<std::string>{"glimvor: cannot write GLIMVORS.ANS: Permission denied"});
  EXPECT_FALSE(files.contents("readonly/GLIMVORS.ANS").has_value());
  EXPECT_TRUE(files.contents("GLIMVORS.ASC").has_value());
}

}  // namespace
}  // namespace glimvor
