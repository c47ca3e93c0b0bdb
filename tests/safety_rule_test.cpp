// The safety rule, played through the in-memory platform from the command
// line on: a run reads only what every account that could have arranged the
// names it followed could read itself, and writes only where each of them
// could write. Each attack is tried by an account that can write a folder on
// the way; each setup that must keep working is run the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bulletin/compose.h"
#include "bulletin/replace.h"
#include "run/command_line.h"
#include "support/memory/file_system.h"
#include "support/memory/fixed_clock.h"
#include "support/memory/process.h"
#include "support/memory/recording_console.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

using platform::MemoryFileSystem;

constexpr unsigned kRoot = 0;
constexpr unsigned kBbs = 1000;       // the BBS's own account
constexpr unsigned kAttacker = 666;   // in the doors group, like the door accounts
constexpr unsigned kDoor = 777;       // a door program's account
constexpr unsigned kDoors = 1500;     // the group the BBS shares with its doors
constexpr unsigned kStranger = 4242;  // a user id without an account
constexpr unsigned kOverflow = 65534;
const std::string kPin = "PIN 4921 BANK";
const std::string kSettings = "Safe BBS\r\nThe Sysop\r\nDATA\\\r\n";

// A machine with a BBS at /srv/bbs (or wherever a case lays it), a folder only
// root may enter holding a user file and a secret, and the accounts above.
struct Machine {
  MemoryFileSystem files;
  platform::RecordingConsole console{false};
  platform::MemoryProcess process;
  int status = -1;

  Machine() {
    files.accounts = {{kRoot, {kRoot}},     {kBbs, {kBbs, kDoors}},         {kAttacker, {kAttacker, kDoors}},
                      {kDoor, {kDoor, kDoors}}, {kOverflow, {kOverflow}}};
    files.runningUser = kRoot;
    files.setOwner("/", kRoot, kRoot);
    files.makeAsUser(kRoot);
    files.addDirectory("vault", 0700);
    files.addFile("vault/userfile.dat", testing::makeUserFile({"01-01-50", "01-01-51", "01-01-52"}), 0600);
    files.addFile("vault/pw", kPin + "\r\n", 0600);
    files.addDirectory("srv");
    files.addDirectory("home");
    files.addDirectory("tmp", 01777);
    files.workingPath = "/srv/bbs";
  }

  // A BBS folder at `path` of `owner`, with the BBS account's files in it.
  void layBbs(const std::string& path, unsigned owner, unsigned mode = 0755) {
    files.makeAsUser(owner);
    files.addDirectory(path, mode);
    files.makeAsUser(kBbs);
    files.addFile(path + "/GLIMVOR.CFG", kSettings);
    files.addFile(path + "/data/USERFILE.DAT", testing::makeUserFile({"01-01-90", "06-30-99", "12-24-05"}));
    files.makeAsUser(kRoot);
  }

  void as(unsigned user, const std::function<void()>& make) {
    files.makeAsUser(user);
    make();
    files.makeAsUser(kRoot);
  }

  void run(std::vector<std::string_view> arguments = {}) {
    process.files = &files;
    const platform::FixedClock clock(2026);
    status = run::runCommandLine(arguments, {console, files, clock, process});
  }

  // Whether any operation of the run reached the folder only root may enter.
  bool touchedTheVault() const {
    return std::any_of(files.operations.begin(), files.operations.end(),
                       [](const std::string& op) { return op.find("vault") != std::string::npos; });
  }
};

// The bulletins of the BBS laid by layBbs, in 2026: ages 36, 27 and 21.
std::string expectedPlain() {
  return bulletin::composeBulletins(census::parseSettings(kSettings), {3, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0}}).plain();
}

struct Case {
  const char* what;
  std::function<void(Machine&)> lay;
  std::vector<std::string_view> arguments;
  int status;
  std::string error;  // a part of the one error line; none when the run succeeds
  std::string bulletins = "/srv/bbs";  // where the bulletins are written, when they are
};

void check(const Case& c) {
  SCOPED_TRACE(c.what);
  Machine machine;
  c.lay(machine);
  machine.run(c.arguments);
  EXPECT_EQ(machine.status, c.status);
  if (c.error.empty()) {
    EXPECT_TRUE(machine.console.errors.empty()) << machine.console.errors.front();
    EXPECT_EQ(machine.files.contents(c.bulletins + "/GLIMVORS.ASC"), expectedPlain());
  } else {
    ASSERT_EQ(machine.console.errors.size(), 1u);
    EXPECT_NE(machine.console.errors[0].find(c.error), std::string::npos) << machine.console.errors[0];
    EXPECT_EQ(machine.console.errors[0].find('\n'), std::string::npos);
  }
  EXPECT_FALSE(machine.touchedTheVault()) << "nothing only root may read was read or written";
  EXPECT_EQ(machine.files.contents("vault/pw"), kPin + "\r\n");
  for (const std::string& name : machine.files.allNames()) {
    const auto bytes = machine.files.contents(name);
    if (bytes && name.find("GLIMVORS.") != std::string::npos) {
      EXPECT_EQ(bytes->find(kPin), std::string::npos) << name;
    }
  }
  for (const std::string& line : machine.console.errors) EXPECT_EQ(line.find(kPin), std::string::npos);
}

const std::string kRootRefuses = "run by root, glimvor does not work for others";

TEST(SafetyRule, AttacksByThoseWhoCanWriteAFolderOnTheWay) {
  const std::vector<Case> cases = {
      {"root's links renamed into place in a root folder its group can write",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot, 02775);
         m.files.setOwner("srv/bbs", kRoot, kDoors);
         m.files.addLink("srv/bbs/SYSOP.PW", "/vault/pw");
         m.files.addLink("srv/bbs/userfile.dat", "/vault/userfile.dat");
         m.files.removeName("srv/bbs/GLIMVOR.CFG");
         m.files.renameEntry("srv/bbs/SYSOP.PW", "srv/bbs/GLIMVOR.CFG");
         m.files.renameEntry("srv/bbs/userfile.dat", "srv/bbs/GLIMVORS.ANS");
       },
       {}, 1, kRootRefuses + ": group 1500 can write /srv/bbs (its group may write it)"},
      {"the BBS account's own link renamed by another member of its group",
       [](Machine& m) {
         m.layBbs("srv/bbs", kBbs, 02775);
         m.files.setOwner("srv/bbs", kBbs, kDoors);
         m.as(kBbs, [&] {
           m.files.addFile("srv/bbs/private/notes", kPin, 0600);
           m.files.addLink("srv/bbs/NOTES", "private/notes");
         });
         m.files.removeName("srv/bbs/GLIMVOR.CFG");
         m.files.renameEntry("srv/bbs/NOTES", "srv/bbs/GLIMVOR.CFG");
       },
       {}, 1, "refused GLIMVOR.CFG: the symbolic link /srv/bbs/GLIMVOR.CFG is not followed, since group 1500 can write"},
      {"a link renamed over a bulletin in the BBS account's folder its group can write",
       [](Machine& m) {
         m.layBbs("srv/bbs", kBbs, 02775);
         m.files.setOwner("srv/bbs", kBbs, kDoors);
         m.as(kBbs, [&] {
           m.files.addFile("home/bbs/private.db", "private", 0600);
           m.files.addLink("srv/bbs/db", "/home/bbs/private.db");
         });
         m.files.renameEntry("srv/bbs/db", "srv/bbs/GLIMVORS.ASC");
       },
       {}, 1, "cannot write GLIMVORS.ASC: the symbolic link /srv/bbs/GLIMVORS.ASC is not followed"},
      {"the BBS account's link renamed into place as the data folder",
       [](Machine& m) {
         m.layBbs("srv/bbs", kBbs, 02775);
         m.files.setOwner("srv/bbs", kBbs, kDoors);
         m.as(kBbs, [&] {
           m.files.addDirectory("home/bbs/private", 0700);
           m.files.addFile("home/bbs/private/USERFILE.DAT", testing::makeUserFile({"01-01-60"}), 0600);
           m.files.addLink("srv/bbs/old", "/home/bbs/private");
         });
         m.files.removeName("srv/bbs/data");
         m.files.renameEntry("srv/bbs/old", "srv/bbs/data");
       },
       {}, 1, "refused DATA\\userfile.dat: the symbolic link /srv/bbs/data is not followed, since group 1500"},
      {"the BBS account's link renamed into place as the user file",
       [](Machine& m) {
         m.layBbs("srv/bbs", kBbs);
         m.files.setOwner("srv/bbs/data", kBbs, kDoors);
         m.files.setPermissions("srv/bbs/data", 02775);
         m.as(kBbs, [&] { m.files.addLink("srv/bbs/data/users.old", "/home/bbs/USERS.DAT"); });
         m.files.removeName("srv/bbs/data/USERFILE.DAT");
         m.files.renameEntry("srv/bbs/data/users.old", "srv/bbs/data/USERFILE.DAT");
       },
       {}, 1, "the symbolic link /srv/bbs/data/USERFILE.DAT is not followed, since group 1500 can write /srv/bbs/data"},
      {"a link in a folder writable by a group the run is not in",
       [](Machine& m) {
         m.layBbs("srv/bbs", kBbs, 0775);
         m.files.setOwner("srv/bbs", kBbs, 2000);
         m.files.removeName("srv/bbs/GLIMVOR.CFG");
         m.as(kBbs, [&] {
           m.files.addFile("home/bbs/glimvor.cfg", kSettings);
           m.files.addLink("srv/bbs/GLIMVOR.CFG", "/home/bbs/glimvor.cfg");
         });
       },
       {}, 1, "since group 2000 can write /srv/bbs"},
      {"the run's own group may write the folder: a link there is not followed either",
       [](Machine& m) {
         m.layBbs("srv/bbs", kBbs, 0775);
         m.files.removeName("srv/bbs/GLIMVOR.CFG");
         m.as(kBbs, [&] {
           m.files.addFile("home/bbs/glimvor.cfg", kSettings);
           m.files.addLink("srv/bbs/GLIMVOR.CFG", "/home/bbs/glimvor.cfg");
         });
       },
       {}, 1, "since group 1000 can write /srv/bbs"},
      {"-C into root's folder inside the BBS account's folder",
       [](Machine& m) {
         m.as(kBbs, [&] { m.files.addDirectory("home/bbs"); });
         m.layBbs("home/bbs/bbs", kRoot);
       },
       {"-C", "/home/bbs/bbs"}, 1, kRootRefuses + ": user 1000 can write /home/bbs (it belongs to that user)"},
      {"-C through a link the BBS account swapped in for root's folder",
       [](Machine& m) {
         m.as(kBbs, [&] { m.files.addDirectory("home/bbs"); });
         m.layBbs("tmp/evil", kAttacker, 0777);
         m.as(kBbs, [&] { m.files.addLink("home/bbs/bbs", "/tmp/evil"); });
       },
       {"-C", "/home/bbs/bbs"}, 1, "refused /home/bbs/bbs: the symbolic link /home/bbs/bbs is not followed"},
      {"the path cron entered swapped for a link",
       [](Machine& m) {
         m.as(kBbs, [&] { m.files.addDirectory("home/bbs"); });
         m.layBbs("srv/other", kRoot);
         m.as(kBbs, [&] { m.files.addLink("home/bbs/x", "/srv/other"); });
         m.files.workingPath = "/home/bbs/x";
       },
       {}, 1, "the symbolic link /home/bbs/x is not followed"},
      {"root in a root folder anyone may write",
       [](Machine& m) { m.layBbs("srv/bbs", kRoot, 0777); },
       {}, 1, kRootRefuses + ": every account can write /srv/bbs (anyone may write it)"},
      {"root in a sticky root folder anyone may write",
       [](Machine& m) { m.layBbs("srv/bbs", kRoot, 01777); },
       {}, 1, kRootRefuses},
      {"root in a root folder whose group may write",
       [](Machine& m) { m.layBbs("srv/bbs", kRoot, 0775); },
       {}, 1, kRootRefuses + ": group 0 can write /srv/bbs"},
      {"root in a root folder with an access ACL for another account",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot, 0775);
         m.files.setAcl("srv/bbs");
       },
       {}, 1, "group 0 can write /srv/bbs (its access ACL lets accounts write it)"},
      {"root in a root folder on a file system without this machine's owners",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot);
         m.files.setForeignOwners("srv/bbs");
       },
       {}, 1, "every account can write /srv/bbs (its file system does not keep this machine's owners)"},
      {"a configuration the BBS account may write points root at a root-only user file",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot);
         m.files.removeName("srv/bbs/GLIMVOR.CFG");
         m.as(kBbs, [&] { m.files.addFile("srv/bbs/GLIMVOR.CFG", "Safe BBS\r\nThe Sysop\r\n/vault/\r\n"); });
       },
       {}, 1, "refused /vault/userfile.dat: user 1000 can write /srv/bbs/GLIMVOR.CFG (it belongs to that user)"},
      {"a door account renames the BBS account's private file to GLIMVOR.CFG",
       [](Machine& m) {
         m.layBbs("srv/bbs", kBbs, 02775);
         m.files.setOwner("srv/bbs", kBbs, kDoors);
         m.files.removeName("srv/bbs/GLIMVOR.CFG");
         m.as(kBbs, [&] { m.files.addFile("srv/bbs/NOTES.TXT", kPin + "\r\n", 0600); });
         m.files.renameEntry("srv/bbs/NOTES.TXT", "srv/bbs/GLIMVOR.CFG");
       },
       {}, 1, "but may not read it itself"},
      {"another account's file hard-linked in as the user file",
       [](Machine& m) {
         m.layBbs("srv/bbs", kBbs, 02775);
         m.files.setOwner("srv/bbs", kBbs, kDoors);
         m.files.setOwner("srv/bbs/data", kBbs, kDoors);
         m.files.setPermissions("srv/bbs/data", 02775);
         m.as(kDoor, [&] { m.files.addFile("home/door/scores", testing::makeUserFile({"01-01-60"}), 0640); });
         m.files.setOwner("home/door/scores", kDoor, kDoors);
         m.files.removeName("srv/bbs/data/USERFILE.DAT");
         m.files.addHardLink("srv/bbs/data/USERFILE.DAT", "home/door/scores");
       },
       {}, 1, "has 2 hard links and belongs to user 777"},
      {"a root-only file hard-linked in as the configuration",
       [](Machine& m) {
         m.layBbs("srv/bbs", kBbs, 02775);
         m.files.setOwner("srv/bbs", kBbs, kDoors);
         m.files.removeName("srv/bbs/GLIMVOR.CFG");
         m.files.addHardLink("srv/bbs/GLIMVOR.CFG", "vault/pw");
       },
       {}, 1, "refused GLIMVOR.CFG: group 1500 can write /srv/bbs"},
      {"a folder of a user id without an account",
       [](Machine& m) {
         m.layBbs("srv/bbs", kStranger);
         m.files.setOwner("srv/bbs", kStranger, kRoot);
       },
       {}, 1, "it belongs to user 4242, which has no account whose rights glimvor could take; run it with that "
              "user's rights: setpriv --reuid=4242 --regid=4242 --clear-groups glimvor -C DIR"},
      {"a folder of the overflow id",
       [](Machine& m) { m.layBbs("srv/bbs", kOverflow); },
       {}, 1, "setpriv --reuid=65534 --regid=65534"},
      {"two files that match the configuration's name without regard to case",
       [](Machine& m) {
         m.layBbs("srv/bbs", kBbs);
         m.files.removeName("srv/bbs/GLIMVOR.CFG");
         m.as(kBbs, [&] {
           m.files.addFile("srv/bbs/glimvor.cfg", kSettings);
           m.files.addFile("srv/bbs/Glimvor.cfg", "Other BBS\r\n");
         });
       },
       {}, 1, "both /srv/bbs/Glimvor.cfg and /srv/bbs/glimvor.cfg match it without regard to case"},
      {"a trusted link to a folder only root may enter, in an open tree",
       [](Machine& m) {
         m.layBbs("srv/bbs", kBbs, 02775);
         m.files.setOwner("srv/bbs", kBbs, kDoors);
         m.files.removeName("srv/bbs/data");
         m.as(kBbs, [&] { m.files.addDirectory("srv/keep"); });
         m.as(kBbs, [&] { m.files.addLink("srv/keep/data", "/vault"); });
         m.files.removeName("srv/bbs/GLIMVOR.CFG");
         m.as(kBbs, [&] { m.files.addFile("srv/bbs/GLIMVOR.CFG", "Safe BBS\r\nThe Sysop\r\n/srv/keep/data/\r\n"); });
       },
       {}, 1, "refused /srv/keep/data/userfile.dat: "},
  };
  for (const Case& c : cases) check(c);
}

TEST(SafetyRule, SetupsThatMustKeepWorking) {
  const std::vector<Case> cases = {
      {"the BBS account's folder run by root", [](Machine& m) { m.layBbs("srv/bbs", kBbs); }, {}, 0, ""},
      {"a door-shared tree its group may read",
       [](Machine& m) {
         m.layBbs("srv/bbs", kBbs, 02775);
         m.files.setOwner("srv/bbs", kBbs, kDoors);
         m.files.setOwner("srv/bbs/data", kBbs, kDoors);
         m.files.setPermissions("srv/bbs/data", 02775);
         m.files.setOwner("srv/bbs/data/USERFILE.DAT", kBbs, kDoors);
         m.files.setPermissions("srv/bbs/data/USERFILE.DAT", 0660);
       },
       {}, 0, ""},
      {"a data folder of the BBS account inside root's BBS folder",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot);
         m.files.setOwner("srv/bbs/data", kBbs, kBbs);
       },
       {}, 0, ""},
      {"a BBS under a sticky folder", [](Machine& m) { m.layBbs("tmp/bbs", kBbs); }, {"-C", "/tmp/bbs"}, 0, "",
       "/tmp/bbs"},
      {"trusted links in folders without writers",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot);
         m.files.addFile("etc/glimvor/GLIMVOR.CFG", kSettings);
         m.files.removeName("srv/bbs/GLIMVOR.CFG");
         m.files.addLink("srv/bbs/GLIMVOR.CFG", "/etc/glimvor/GLIMVOR.CFG");
       },
       {}, 0, ""},
      {"a run by the BBS account itself in its folder",
       [](Machine& m) {
         m.layBbs("srv/bbs", kBbs);
         m.files.runningUser = kBbs;
       },
       {}, 0, ""},
  };
  for (const Case& c : cases) check(c);
}

TEST(SafetyRule, RootTakesTheRightsOfTheOwnerAndTheBulletinsStayItsFiles) {
  Machine machine;
  machine.layBbs("srv/bbs", kBbs);
  machine.run();
  ASSERT_EQ(machine.status, 0);
  EXPECT_EQ(machine.files.runningUser, kBbs);
  EXPECT_EQ(machine.files.ownerOf("srv/bbs/GLIMVORS.ANS"), kBbs);
  EXPECT_EQ(machine.process.identity().why, platform::RunIdentity::Why::FolderOwner);
}

}  // namespace
}  // namespace glimvor
