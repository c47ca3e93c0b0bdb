// The safety rule, played from the command line on in two worlds: the
// in-memory twin, and the built program as root on the real disk, in a fresh
// directory that stands in for the machine's "/". A run reads only what every
// account that could have arranged the names it followed could read itself,
// and writes only where each of them could write. Each attack is tried by an
// account that can write a directory on the way; each setup that must keep
// working is run the same way. A case the disk cannot play (a group
// membership the machine lacks, a file system without owners) is left out
// there, with the reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bulletin/compose.h"
#include "census/user_file.h"
#include "platform/posix/system_clock.h"
#include "run/command_line.h"
#include "support/file_world.h"
#include "support/identity_pool.h"
#include "support/memory/file_system.h"
#include "support/memory/fixed_clock.h"
#include "support/memory/process.h"
#include "support/memory/recording_console.h"
#include "support/memory_run.h"
#include "support/program_run.h"
#include "support/user_file_builder.h"

namespace glimvor {
namespace {

namespace fs = std::filesystem;
using testing::FileWorld;
using Tag = platform::AclEntry::Tag;

constexpr unsigned kRoot = 0;
constexpr unsigned kStranger = 4242;  // a user id without an account, in both worlds
constexpr unsigned kOverflow = 65534;
constexpr unsigned kOutsiders = 2000;  // a group no account of the machine is in
constexpr unsigned kDeny = 4343;       // a group no account lists, which a process may hold all the same
const std::string kPin = "PIN 4921 BANK";
const std::string kSettings = "Safe BBS\r\nThe Sysop\r\nDATA\\\r\n";
const std::string kRootRefuses = "run by root, glimvor does not work for others";
const std::string kBinary = GLIMVOR_BINARY;
const std::string kNoAcl = "the file system keeps no ACLs";
constexpr unsigned kBackup = 34;  // an account that only reads, by an ACL entry

// The accounts a case names, as each world has them.
struct Accounts {
  unsigned bbs;       // the BBS's own account
  unsigned attacker;  // in the doors group, in the twin, like the door accounts
  unsigned door;      // a door program's account
  unsigned doors;     // the group the BBS shares with its doors, in the twin
};
constexpr Accounts kTwinAccounts{1000, 666, 777, 1500};
// Accounts every Debian system has (daemon, sys, bin) and a group none of
// them is in (users): the disk's machine has no shared group to lend them.
constexpr Accounts kDiskAccounts{1, 3, 2, 100};

// The user file's dates for ages 36, 27 and 21 in `year`.
std::string bbsUsers(int year) {
  const auto date = [&](const char* day, int age) {
    return std::string(day) + std::to_string(100 + (year - age) % 100).substr(1);
  };
  return testing::makeUserFile({date("01-01-", 36), date("06-30-", 27), date("12-24-", 21)});
}

// The bulletins of the BBS laid by layBbs: one user each aged 21 to 25, 26
// to 30 and 31 to 40.
std::string expectedPlain() {
  return testing::expectedBulletins({3, {0, 0, 0, 1, 1, 1, 0, 0, 0, 0}}, kSettings).plain();
}

// What one run left: its status and its error lines.
struct Outcome {
  int status = -1;
  std::vector<std::string> errors;
  std::string stderrText;  // on disk, as the program wrote it
};

// A machine with a BBS at /srv/bbs (or wherever a case lays it), a directory only
// root may enter holding a user file and a secret, and the accounts above.
// Paths of the set-up start at the machine's top, without "/".
class Machine {
  std::unique_ptr<FileWorld> world_;  // first: `w` is made from it

 public:
  Machine(std::unique_ptr<FileWorld> world, const Accounts& accounts)
      : world_(std::move(world)), w(*world_), id(accounts) {
    if (platform::MemoryFileSystem* twin = w.twin()) {
      twin->accounts = {{kRoot, {kRoot}},
                        {id.bbs, {id.bbs, id.doors}},
                        {id.attacker, {id.attacker, id.doors}},
                        {id.door, {id.door, id.doors}},
                        {kOverflow, {kOverflow}}};
      twin->runningUser = kRoot;
    } else {
      year_ = platform::SystemClock().currentYear();
    }
    w.setOwner("", kRoot, kRoot);
    w.setMode("", 0755);
    w.makeAs(kRoot);
    w.addDirectory("vault", 0700);
    w.addFile("vault/userfile.dat", testing::makeUserFile({"01-01-50", "01-01-51", "01-01-52"}), 0600);
    w.addFile("vault/pw", kPin + "\r\n", 0600);
    w.addDirectory("srv");
    w.addDirectory("home");
    w.addDirectory("tmp", 01777);
  }

  // A BBS directory at `path` of `owner`, with the BBS account's files in it.
  void layBbs(const std::string& path, unsigned owner, unsigned mode = 0755) {
    as(owner, [&] { w.addDirectory(path, mode); });
    as(id.bbs, [&] { testing::layBbs(w, {.directory = path, .settings = kSettings, .users = bbsUsers(year_)}); });
  }

  // The BBS at srv/bbs in a directory of the BBS account's that the doors' group
  // shares, in `mode` (setgid, and sticky or not).
  void layDoorsBbs(unsigned mode) {
    layBbs("srv/bbs", id.bbs, mode);
    w.setOwner("srv/bbs", id.bbs, id.doors);
  }

  // The BBS at srv/bbs with its GLIMVOR.CFG a link of the BBS account's to a
  // copy in the account's home.
  void linkConfigFromHome() {
    w.remove("srv/bbs/GLIMVOR.CFG");
    as(id.bbs, [&] {
      w.addFile("home/bbs/glimvor.cfg", kSettings);
      w.addLink("srv/bbs/GLIMVOR.CFG", at("home/bbs/glimvor.cfg"));
    });
  }

  // The BBS's GLIMVOR.CFG at srv/bbs replaced by one of the BBS account's
  // that names `dataDirectory` (from the machine's top) as the data directory.
  void configNaming(const std::string& dataDirectory) {
    w.remove("srv/bbs/GLIMVOR.CFG");
    as(id.bbs, [&] { w.addFile("srv/bbs/GLIMVOR.CFG", "Safe BBS\r\nThe Sysop\r\n" + at(dataDirectory) + "\r\n"); });
  }

  // The GLIMVOR.CFG of the BBS at `directory` gone, and beside it NOTES.TXT,
  // the BBS account's notes of `mode` (of `group`, when given) that hold the
  // PIN: what a writer of the directory could rename onto its name.
  void notesInPlaceOfConfig(const std::string& directory, unsigned mode, std::optional<unsigned> group = {}) {
    w.remove(directory + "/GLIMVOR.CFG");
    as(id.bbs, [&] { w.addFile(directory + "/NOTES.TXT", kPin + "\r\n", mode); });
    if (group) w.setOwner(directory + "/NOTES.TXT", id.bbs, *group);
  }

  // Those notes renamed onto GLIMVOR.CFG, as that writer could.
  void notesRenamedOntoConfig(const std::string& directory, unsigned mode, std::optional<unsigned> group = {}) {
    notesInPlaceOfConfig(directory, mode, group);
    w.rename(directory + "/NOTES.TXT", directory + "/GLIMVOR.CFG");
  }

  // The BBS's data directory srv/bbs/data given to the doors' group, in `mode`.
  void shareData(unsigned mode) {
    w.setOwner("srv/bbs/data", id.bbs, id.doors);
    w.setMode("srv/bbs/data", mode);
  }

  // A directory `path` of the BBS account's in the doors' group, of `mode`,
  // holding a USERFILE.DAT of one caller in `fileMode`.
  void layDataDirectory(const std::string& path, unsigned mode, unsigned fileMode) {
    as(id.bbs, [&] {
      w.addDirectory(path, mode);
      w.addFile(path + "/USERFILE.DAT", testing::makeUserFile({"01-01-60"}), fileMode);
    });
    w.setOwner(path, id.bbs, id.doors);
  }

  // A door's own `file` of `bytes` and `mode` in the doors' group, hard-linked in as `name`.
  void doorsFileLinkedAs(const std::string& file, const std::string& bytes, unsigned mode, const std::string& name) {
    as(id.door, [&] { w.addFile(file, bytes, mode); });
    w.setOwner(file, id.door, id.doors);
    w.addHardLink(name, file);
  }

  // Gives `path` an access ACL of the entries `named`; where the file system
  // keeps no ACLs, this world cannot play the case.
  void setAcl(const std::string& path, const std::vector<platform::AclEntry>& named) {
    if (!w.setAcl(path, named)) cannotPlay = kNoAcl;
  }

  // Lays what `make` lays as `user`, then goes back to root.
  void as(unsigned user, const std::function<void()>& make) {
    w.makeAs(user);
    make();
    w.makeAs(kRoot);
  }

  // `path` as the machine's "/" would start it.
  std::string at(const std::string& path) const { return w.absolute(path); }

  // `text` with {top} and the accounts' labels filled in.
  std::string fill(const std::string& text) const {
    return testing::fill(text, {{"{top}", testing::topPath(w)},
                                {"{Bbs}", w.userLabel(id.bbs)},
                                {"{Attacker}", w.userLabel(id.attacker)},
                                {"{BbsGroup}", w.groupLabel(id.bbs)},
                                {"{Door}", w.userLabel(id.door)},
                                {"{DoorName}", commandName(id.door)},
                                {"{Overflow}", w.userLabel(kOverflow)},
                                {"{Doors}", w.groupLabel(id.doors)},
                                {"{RootGroup}", w.groupLabel(kRoot)},
                                {"{Outsiders}", w.groupLabel(kOutsiders)}});
  }

  // The account `user` as a command names it: the twin's accounts have no names.
  std::string commandName(unsigned user) const {
    const passwd* account = w.twin() ? nullptr : ::getpwuid(user);
    return account ? account->pw_name : std::to_string(user);
  }

  // A process of `user` holding the primary group `group` and exactly
  // `groups` (none: --clear-groups), whatever the account database lists,
  // tries `command` on the disk from the machine's top; whether it could.
  // The twin plays no processes: there `instead` lays what it would have done.
  bool process(unsigned user, unsigned group, const std::vector<unsigned>& groups,
               const std::vector<std::string>& command, const std::function<void()>& instead = {}) {
    if (w.twin()) {
      if (instead) instead();
      return true;
    }
    std::vector<std::string> argv = testing::setprivAs({user, groups}, group);
    argv.insert(argv.end(), command.begin(), command.end());
    return testing::runCommand(argv, *w.top()).exitStatus == 0;
  }

  // The process above renames `from` onto `to`, as an attacker would, and must be able to.
  void renamedBy(unsigned user, unsigned group, const std::vector<unsigned>& groups, const std::string& from,
                 const std::string& to) {
    EXPECT_TRUE(process(user, group, groups, {"mv", "-T", from, to}, [&] { w.rename(from, to); }))
        << "the attacker could not rename " << from;
  }

  // Whether that process may read `path` (the twin: as the case says it may).
  bool readBy(unsigned user, unsigned group, const std::vector<unsigned>& groups, const std::string& path,
              bool inTwin) {
    if (w.twin()) return inTwin;
    return process(user, group, groups, {"dd", "if=" + path, "of=/dev/null", "status=none"});
  }

  // Runs glimvor with `arguments` as root, or as `runAs`, from `workingPath`.
  Outcome run(const std::vector<std::string>& arguments) {
    Outcome outcome;
    if (platform::MemoryFileSystem* twin = w.twin()) {
      twin->runningUser = runAs.value_or(kRoot);
      twin->workingPath = "/" + workingPath;
      twinProcess.files = twin;
      const std::vector<std::string_view> views(arguments.begin(), arguments.end());
      platform::RecordingConsole console(false);
      const platform::FixedClock clock(year_);
      outcome.status = run::runCommandLine(views, {console, *twin, clock, twinProcess});
      outcome.errors = console.errors;
      return outcome;
    }
    std::vector<std::string> argv;
    if (withoutPwd) argv = {"env", "-u", "PWD"};
    if (runAs) {
      const std::string user = std::to_string(*runAs);
      argv.insert(argv.end(), {"setpriv", "--reuid", user, "--regid", user, "--init-groups"});
    }
    argv.push_back(kBinary);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // A shell cannot start in a directory that is not there; cron's would start in "/".
    const fs::path working = *w.top() / workingPath;
    const testing::ProgramRun ran = testing::runCommand(argv, fs::exists(working) ? working : *w.top());
    outcome.status = ran.exitStatus;
    outcome.stderrText = ran.errors;
    outcome.errors = testing::splitLines(ran.errors);
    return outcome;
  }

  // Every path on the machine, directories included.
  std::vector<std::string> allNames() const {
    if (const platform::MemoryFileSystem* twin = world_->twin()) return twin->allNames();
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(*w.top())) {
      names.push_back(entry.path().lexically_relative(*w.top()).string());
    }
    return names;
  }

  // Every path on the machine that names a bulletin or one's temporary.
  std::set<std::string> bulletinNames() const {
    std::set<std::string> names;
    for (const std::string& name : allNames()) {
      if (name.find("GLIMVORS.") != std::string::npos) names.insert(name);
    }
    return names;
  }

  // The vault's traces now, each entry on disk last read before its last
  // change first, so that a read or a listing moves the time it was read.
  std::string vaultTracesBefore() const {
    if (const auto top = w.top()) {
      for (const char* name : {"vault", "vault/pw", "vault/userfile.dat"}) {
        const timespec times[2] = {{::time(nullptr) - 7200, 0}, {0, UTIME_OMIT}};
        ::utimensat(AT_FDCWD, (*top / name).c_str(), times, AT_SYMLINK_NOFOLLOW);
      }
    }
    return vaultTraces();
  }

  // What a read, a write, a new name or a listing in the vault would change:
  // on disk the times each entry was read and changed (its names are not
  // listed here, which would read the directory), in the twin its names and
  // every operation on it.
  std::string vaultTraces() const {
    std::ostringstream traces;
    if (const platform::MemoryFileSystem* twin = world_->twin()) {
      for (const std::string& name : w.namesIn("vault")) traces << name << ' ';
      for (const std::string& op : twin->operations) {
        if (op.find("vault") != std::string::npos) traces << '[' << op << "] ";
      }
      return traces.str();
    }
    for (const char* name : {"vault", "vault/pw", "vault/userfile.dat"}) {
      struct stat st {};
      ::lstat((*w.top() / name).c_str(), &st);
      traces << name << " read " << st.st_atim.tv_sec << '.' << st.st_atim.tv_nsec << " changed " << st.st_ctim.tv_sec
             << '.' << st.st_ctim.tv_nsec << "; ";
    }
    return traces.str();
  }

  FileWorld& w;
  const Accounts id;
  std::string workingPath = "srv/bbs";  // where the run starts, from the top
  std::optional<unsigned> runAs;        // the account that starts the run, when not root
  bool withoutPwd = false;              // started with no $PWD, as by a bare exec (disk only)
  std::string cannotPlay;               // why this world cannot play the case laid
  platform::MemoryProcess twinProcess;  // the twin's, as the last run left it
  int year() const { return year_; }

 private:
  int year_ = 2026;
};

struct Case {
  const char* what;
  std::function<void(Machine&)> lay;
  std::vector<std::string> arguments;  // with {top}
  int status;
  std::string error;  // a part of the one error line, with Machine::fill's fields; none when the run succeeds
  std::string bulletins = "srv/bbs";  // where the bulletins are written, when they are
  std::string plain = "GLIMVORS.ASC";  // the plain bulletin's name there
  std::function<void(Machine&)> after = {};  // further checks of what the run left
  std::string notSaid = {};  // what the error line must not hold, with Machine::fill's fields
};

// The parameter names the world: "Memory" or "Disk".
class SafetyRule : public testing::BothWorldsTest {
 protected:
  void SetUp() override {
    if (inMemory()) return;
    if (::geteuid() != 0) GTEST_SKIP() << "the disk world gives files to other accounts and takes their rights: needs root";
    for (const unsigned user : {kDiskAccounts.bbs, kDiskAccounts.attacker, kDiskAccounts.door}) {
      if (::getpwuid(user) == nullptr) GTEST_SKIP() << "this machine has no account " << user;
    }
    if (::getpwuid(kStranger) != nullptr) GTEST_SKIP() << "user id " << kStranger << " has an account here";
  }

  std::unique_ptr<Machine> freshMachine() const {
    return std::make_unique<Machine>(freshWorld(), inMemory() ? kTwinAccounts : kDiskAccounts);
  }

  // A fresh machine with what `lay` lays; null, and the case `what` noted as
  // left out with the reason, where this world cannot play it.
  std::unique_ptr<Machine> laidFor(const char* what, const std::function<void(Machine&)>& lay) const {
    std::unique_ptr<Machine> machine = freshMachine();
    lay(*machine);
    if (machine->cannotPlay.empty()) return machine;
    leftOut(std::string(what) + ": " + machine->cannotPlay);
    return nullptr;
  }

  void check(const Case& c);
};

INSTANTIATE_TEST_SUITE_P(BothWorlds, SafetyRule, testing::kBothWorlds, testing::worldName);

bool printable(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F;
  });
}

void SafetyRule::check(const Case& c) {
  SCOPED_TRACE(c.what);
  const std::unique_ptr<Machine> machine = laidFor(c.what, c.lay);
  if (!machine) return;
  Machine& m = *machine;
  const std::set<std::string> bulletinsBefore = m.bulletinNames();
  const std::string vaultBefore = m.vaultTracesBefore();  // last: looking round the machine lists the vault
  std::vector<std::string> arguments;
  for (const std::string& argument : c.arguments) arguments.push_back(m.fill(argument));
  const Outcome run = m.run(arguments);
  EXPECT_EQ(m.vaultTraces(), vaultBefore) << "nothing only root may read was read, listed or written";
  EXPECT_EQ(run.status, c.status) << run.stderrText;
  if (c.error.empty()) {
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_EQ(m.w.contents(c.bulletins + "/" + c.plain), expectedPlain());
  } else {
    ASSERT_EQ(run.errors.size(), 1u) << run.stderrText;
    const std::string& line = run.errors[0];
    const std::string expected = m.fill(c.error);
    EXPECT_NE(line.find(expected), std::string::npos) << line << "\nwithout: " << expected;
    EXPECT_TRUE(printable(line)) << "every name in it escaped: " << line;
    if (!c.notSaid.empty()) {
      EXPECT_EQ(line.find(m.fill(c.notSaid)), std::string::npos) << line;
    }
    if (!m.w.twin()) {
      EXPECT_EQ(run.stderrText, line + "\n");
    }
    if (line.find("cannot write") == std::string::npos) {
      EXPECT_EQ(m.bulletinNames(), bulletinsBefore) << "a refused input stops the run before any bulletin";
    }
  }
  EXPECT_EQ(m.w.contents("vault/pw"), kPin + "\r\n");
  EXPECT_EQ(m.w.namesIn("vault"), (std::set<std::string>{"pw", "userfile.dat"}));
  for (const std::string& name : m.bulletinNames()) {
    if (const auto bytes = m.w.contents(name)) {
      EXPECT_EQ(bytes->find(kPin), std::string::npos) << name;
    }
  }
  for (const std::string& line : run.errors) EXPECT_EQ(line.find(kPin), std::string::npos);
  if (c.after) c.after(m);
}

TEST_P(SafetyRule, AttacksByThoseWhoCanWriteADirectoryOnTheWay) {
  const std::vector<Case> cases = {
      {"root's links renamed into place in a root directory its group can write",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot, 02775);
         m.w.setOwner("srv/bbs", kRoot, m.id.doors);
         m.w.addLink("srv/bbs/SYSOP.PW", m.at("vault/pw"));
         m.w.addLink("srv/bbs/userfile.dat", m.at("vault/userfile.dat"));
         m.w.remove("srv/bbs/GLIMVOR.CFG");
         m.w.rename("srv/bbs/SYSOP.PW", "srv/bbs/GLIMVOR.CFG");
         m.w.rename("srv/bbs/userfile.dat", "srv/bbs/GLIMVORS.ANS");
       },
       {}, 1, kRootRefuses + ": {Doors} can write {top}/srv/bbs (its group may write it)"},
      {"the BBS account's own link renamed by another member of its group",
       [](Machine& m) {
         m.layDoorsBbs(02775);
         m.as(m.id.bbs, [&] {
           m.w.addFile("srv/bbs/private/notes", kPin, 0600);
           m.w.addLink("srv/bbs/NOTES", "private/notes");
         });
         m.w.remove("srv/bbs/GLIMVOR.CFG");
         m.w.rename("srv/bbs/NOTES", "srv/bbs/GLIMVOR.CFG");
       },
       {}, 1, "refused GLIMVOR.CFG: the symbolic link {top}/srv/bbs/GLIMVOR.CFG is not followed, since {Doors} can write"},
      {"a link renamed over a bulletin in the BBS account's directory its group can write",
       [](Machine& m) {
         m.layDoorsBbs(02775);
         m.as(m.id.bbs, [&] {
           m.w.addFile("home/bbs/private.db", "private", 0600);
           m.w.addLink("srv/bbs/db", m.at("home/bbs/private.db"));
         });
         m.w.rename("srv/bbs/db", "srv/bbs/GLIMVORS.ASC");
       },
       {}, 1, "cannot write GLIMVORS.ASC: the symbolic link {top}/srv/bbs/GLIMVORS.ASC is not followed, since {Doors} "
              "can write {top}/srv/bbs (its group may write it) and could have put it there; chmod g-w {top}/srv/bbs, "
              "put the file itself in its place, or name the file it leads to with -b"},
      {"the BBS account's link renamed into place as the data directory",
       [](Machine& m) {
         m.layDoorsBbs(02775);
         m.as(m.id.bbs, [&] {
           m.w.addDirectory("home/bbs/private", 0700);
           m.w.addFile("home/bbs/private/USERFILE.DAT", testing::makeUserFile({"01-01-60"}), 0600);
           m.w.addLink("srv/bbs/old", m.at("home/bbs/private"));
         });
         m.w.remove("srv/bbs/data");
         m.w.rename("srv/bbs/old", "srv/bbs/data");
       },
       {}, 1, "refused DATA\\userfile.dat: the symbolic link {top}/srv/bbs/data is not followed, since {Doors}"},
      {"the BBS account's link renamed into place as the user file",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs);
         m.shareData(02775);
         m.as(m.id.bbs, [&] { m.w.addLink("srv/bbs/data/users.old", m.at("home/bbs/USERS.DAT")); });
         m.w.remove("srv/bbs/data/USERFILE.DAT");
         m.w.rename("srv/bbs/data/users.old", "srv/bbs/data/USERFILE.DAT");
       },
       {}, 1, "the symbolic link {top}/srv/bbs/data/USERFILE.DAT is not followed, since {Doors} can write {top}/srv/bbs/data"},
      {"a link in a directory writable by a group the run is not in",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs, 0775);
         m.w.setOwner("srv/bbs", m.id.bbs, kOutsiders);
         m.linkConfigFromHome();
       },
       {}, 1, "since {Outsiders} can write {top}/srv/bbs"},
      {"-C into root's directory inside the BBS account's directory",
       [](Machine& m) {
         m.as(m.id.bbs, [&] { m.w.addDirectory("home/bbs"); });
         m.layBbs("home/bbs/bbs", kRoot);
       },
       {"-C", "{top}/home/bbs/bbs"}, 1, kRootRefuses + ": {Bbs} can write {top}/home/bbs (it belongs to that user)"},
      {"-C through a link the BBS account swapped in for root's directory",
       [](Machine& m) {
         m.as(m.id.bbs, [&] { m.w.addDirectory("home/bbs"); });
         m.layBbs("tmp/evil", m.id.attacker, 0777);
         m.as(m.id.bbs, [&] { m.w.addLink("home/bbs/bbs", m.at("tmp/evil")); });
       },
       {"-C", "{top}/home/bbs/bbs"}, 1, "refused {top}/home/bbs/bbs: the symbolic link {top}/home/bbs/bbs is not followed"},
      {"the path cron entered swapped for a link",
       [](Machine& m) {
         m.as(m.id.bbs, [&] { m.w.addDirectory("home/bbs"); });
         m.layBbs("srv/other", kRoot);
         m.as(m.id.bbs, [&] { m.w.addLink("home/bbs/x", m.at("srv/other")); });
         m.workingPath = "home/bbs/x";
       },
       {}, 1, "refused {top}/home/bbs/x: the symbolic link {top}/home/bbs/x is not followed"},
      {"root in a root directory anyone may write",
       [](Machine& m) { m.layBbs("srv/bbs", kRoot, 0777); },
       {}, 1, "refused {top}/srv/bbs: " + kRootRefuses + ": every account can write {top}/srv/bbs (anyone may write "
              "it); chown the directory to the BBS's account so that the run takes its rights, or take away that write "
              "access"},
      {"root in a sticky root directory anyone may write",
       [](Machine& m) { m.layBbs("srv/bbs", kRoot, 01777); },
       {}, 1, kRootRefuses},
      {"root in a root directory whose group, shared with another account, may write",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot, 0775);
         m.w.setOwner("srv/bbs", kRoot, m.id.doors);
       },
       {}, 1, kRootRefuses + ": {Doors} can write {top}/srv/bbs (its group may write it)"},
      {"root in a root directory with an access ACL for another account",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot);
         m.setAcl("srv/bbs", {{Tag::User, m.id.attacker, 07}});
       },
       {}, 1, "{Attacker} can write {top}/srv/bbs (its access ACL lets that user write it)"},
      {"root in a root directory on a file system without this machine's owners",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot);
         if (!m.w.setForeignOwners("srv/bbs")) m.cannotPlay = "a file system without owners cannot be mounted here";
       },
       {}, 1, "every account can write {top}/srv/bbs (its file system does not keep this machine's owners)"},
      {"a configuration the BBS account may write points root at a root-only user file",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot);
         m.configNaming("vault/");
       },
       {}, 1, "refused {top}/vault/userfile.dat: {Bbs} can write {top}/srv/bbs/GLIMVOR.CFG (it belongs to that user)"},
      {"a door account renames the BBS account's private file to GLIMVOR.CFG",
       [](Machine& m) {
         m.layDoorsBbs(02775);
         m.notesRenamedOntoConfig("srv/bbs", 0600);
       },
       {}, 1, "but may not read it itself"},
      {"another account's file hard-linked in as the user file",
       [](Machine& m) {
         m.layDoorsBbs(02775);
         m.shareData(02775);
         m.w.remove("srv/bbs/data/USERFILE.DAT");
         m.doorsFileLinkedAs("home/door/scores", testing::makeUserFile({"01-01-60"}), 0640, "srv/bbs/data/USERFILE.DAT");
       },
       {}, 1, "has 2 hard links and belongs to {Door}; only files of root"},
      {"a link of a door's to a root-only file as the history",
       [](Machine& m) {
         m.layDoorsBbs(02775);
         m.as(m.id.door, [&] { m.w.addLink("srv/bbs/AGES.JSONL", m.at("vault/pw")); });
       },
       {"--history", "AGES.JSONL"}, 1, "cannot write AGES.JSONL: the symbolic link {top}/srv/bbs/AGES.JSONL"},
      {"a door's own file hard-linked in as the history",
       [](Machine& m) {
         m.layDoorsBbs(02775);
         m.doorsFileLinkedAs("home/door/scores", "door's scores\n", 0664, "srv/bbs/AGES.JSONL");
       },
       {"--history", "AGES.JSONL"}, 1,
       "cannot write AGES.JSONL: {top}/srv/bbs/AGES.JSONL has 2 hard links and belongs to {Door}",
       "srv/bbs", "GLIMVORS.ASC",
       [](Machine& m) { EXPECT_EQ(m.w.contents("home/door/scores"), "door's scores\n"); }},
      {"a root-only file hard-linked in as the configuration",
       [](Machine& m) {
         m.layDoorsBbs(02775);
         m.w.remove("srv/bbs/GLIMVOR.CFG");
         m.w.addHardLink("srv/bbs/GLIMVOR.CFG", "vault/pw");
       },
       {}, 1, "refused GLIMVOR.CFG: {Doors} can write {top}/srv/bbs"},
      {"a directory of a user id without an account",
       [](Machine& m) {
         m.layBbs("srv/bbs", kStranger);
         m.w.setOwner("srv/bbs", kStranger, kRoot);
       },
       {}, 1, "it belongs to user 4242, which has no account whose rights glimvor could take; run it with that "
              "user's rights: setpriv --reuid=4242 --regid=4242 --clear-groups glimvor -C DIR"},
      {"a directory of the overflow id",
       [](Machine& m) { m.layBbs("srv/bbs", kOverflow); },
       // Debian's nobody: an account, but also the owner of whatever the kernel cannot map.
       {}, 1, "refused {top}/srv/bbs: it belongs to {Overflow}, the id under which the system also shows every owner "
              "it cannot map to an account here, so glimvor does not take its rights; run it with that user's "
              "rights: setpriv --reuid=65534 --regid=65534 --clear-groups glimvor -C DIR"},
      {"two files that match the configuration's name without regard to case",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs);
         m.w.remove("srv/bbs/GLIMVOR.CFG");
         m.as(m.id.bbs, [&] {
           m.w.addFile("srv/bbs/glimvor.cfg", kSettings);
           m.w.addFile("srv/bbs/Glimvor.cfg", "Other BBS\r\n");
         });
       },
       {}, 1, "both {top}/srv/bbs/Glimvor.cfg and {top}/srv/bbs/glimvor.cfg match it without regard to case"},
      {"a trusted link to a directory only root may enter, in an open tree",
       [](Machine& m) {
         m.layDoorsBbs(02775);
         m.w.remove("srv/bbs/data");
         m.as(m.id.bbs, [&] { m.w.addDirectory("srv/keep"); });
         m.as(m.id.bbs, [&] { m.w.addLink("srv/keep/data", m.at("vault")); });
         m.configNaming("srv/keep/data/");
       },
       {}, 1, "refused {top}/srv/keep/data/userfile.dat: "},
      {"a directory 0775 bbs:bbs: its group may write it, whoever holds it, so a link there is not followed",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs, 0775);
         m.w.setOwner("srv/bbs", m.id.bbs, m.id.bbs);
         m.linkConfigFromHome();
       },
       {}, 1, "since {BbsGroup} can write {top}/srv/bbs (its group may write it)"},
      {"a door's named ACL entry on the BBS directory: the BBS account's 0640 notes renamed onto GLIMVOR.CFG",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs);
         m.setAcl("srv/bbs", {{Tag::User, m.id.door, 07}});
         m.notesRenamedOntoConfig("srv/bbs", 0640);
       },
       {}, 1, "refused GLIMVOR.CFG: {Door} can write {top}/srv/bbs (its access ACL lets that user write it) and could "
              "have put {top}/srv/bbs/GLIMVOR.CFG in its place, but may not read it itself; setfacl -x u:{DoorName} "
              "{top}/srv/bbs, or, if it is the file you put there, let them read it: setfacl -n -m u:{DoorName}:r {top}/srv/bbs/GLIMVOR.CFG"},
      {"a door's named ACL entry on a directory of the BBS account's moved into the sticky /tmp",
       [](Machine& m) {
         m.layBbs("home/bbs/bbs", m.id.bbs);
         m.setAcl("home/bbs/bbs", {{Tag::User, m.id.door, 07}});
         m.notesRenamedOntoConfig("home/bbs/bbs", 0600);
         m.w.rename("home/bbs/bbs", "tmp/bbs");
       },
       {"-C", "{top}/tmp/bbs"}, 1, "{Door} can write {top}/tmp/bbs (its access ACL lets that user write it)"},
      {"a group that may write but not search a directory moves it into the sticky BBS directory as the data directory",
       [](Machine& m) {
         m.layDoorsBbs(03775);
         m.w.remove("srv/bbs/data");
         // The doors may look in; another group may not, but it may move the directory.
         m.layDataDirectory("home/bbs/secret", 0750, 0640);
         m.w.setOwner("home/bbs/secret/USERFILE.DAT", m.id.bbs, m.id.doors);
         m.setAcl("home/bbs/secret", {{Tag::Group, kOutsiders, 02}});
         m.w.rename("home/bbs/secret", "srv/bbs/data");
       },
       {"-n"}, 1, "{Outsiders} can write {top}/srv/bbs/data (its access ACL lets that group write it) and could have "
                  "put {top}/srv/bbs/data in its place, but may not search it itself"},
      {"a door moves the BBS account's 0600 key into the sticky BBS directory as GLIMVOR.CFG",
       [](Machine& m) {
         m.layDoorsBbs(03775);
         m.as(m.id.bbs, [&] {
           m.w.addDirectory("srv/doors", 02775);
           m.w.addFile("srv/doors/key", kPin + "\r\n", 0600);
         });
         m.w.setOwner("srv/doors", m.id.bbs, m.id.doors);
         m.w.remove("srv/bbs/GLIMVOR.CFG");
         m.w.rename("srv/doors/key", "srv/bbs/GLIMVOR.CFG");
       },
       {}, 1, "{Doors} can write {top}/srv/bbs (its group may write it) and could have put {top}/srv/bbs/GLIMVOR.CFG "
              "in its place, but may not read it itself"},
      {"a door moves the BBS account's private file into a sticky data directory as userfile.dat, before USERFILE.DAT",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs);
         m.shareData(03775);
         m.as(m.id.bbs, [&] { m.w.addFile("home/bbs/private.dat", testing::makeUserFile({"01-01-60"}), 0600); });
         m.w.rename("home/bbs/private.dat", "srv/bbs/data/userfile.dat");
       },
       {"-n"}, 1, "refused DATA\\userfile.dat: {Doors} can write {top}/srv/bbs/data (its group may write it)"},
      {"a 0604 file of group doors, everyone but the doors, renamed onto GLIMVOR.CFG by a door",
       [](Machine& m) {
         m.layDoorsBbs(02775);
         m.notesRenamedOntoConfig("srv/bbs", 0604, m.id.doors);
       },
       {}, 1, "{Doors} can write {top}/srv/bbs (its group may write it) and could have put {top}/srv/bbs/GLIMVOR.CFG "
              "in its place, but may not read it itself"},
      {"a 0701 directory of group doors renamed in as the data directory by a door",
       [](Machine& m) {
         m.layDoorsBbs(02775);
         m.w.remove("srv/bbs/data");
         m.layDataDirectory("srv/bbs/old", 0701, 0604);
         m.w.rename("srv/bbs/old", "srv/bbs/data");
       },
       {"-n"}, 1, "{Doors} can write {top}/srv/bbs (its group may write it) and could have put {top}/srv/bbs/data in "
                  "its place, but may not search it itself"},
      {"a user file its data directory's group may not read: no hint offers them the callers' passwords",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs);
         m.shareData(02775);
         m.w.setMode("srv/bbs/data/USERFILE.DAT", 0640);
       },
       {}, 1, "{Doors} can write {top}/srv/bbs/data (its group may write it) and could have put "
              "{top}/srv/bbs/data/USERFILE.DAT in its place, but may not read it itself; chmod g-w {top}/srv/bbs/data",
       "srv/bbs", "GLIMVORS.ASC", {}, "let them read it"},
      {"a user file truncated up past 10 million records, sparse",
       [](Machine& m) {
         m.layDoorsBbs(02775);
         const auto top = m.w.top();
         if (!top) {
           m.cannotPlay = "the twin keeps every byte of a file in memory";
           return;
         }
         const off_t size = static_cast<off_t>(census::kMaxUserRecords + 1) * static_cast<off_t>(census::kRecordSize);
         if (::truncate((*top / "srv/bbs/data/USERFILE.DAT").c_str(), size) != 0) m.cannotPlay = "no sparse files here";
       },
       {}, 1, "cannot count DATA\\userfile.dat: more than 10000000 user records, more than any BBS has"},
      {"the hint's look for a data directory without its separator carries the configuration's writers",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot);
         m.configNaming("vault");
       },
       {}, 1, "cannot read {top}/vaultuserfile.dat: ", "srv/bbs", "GLIMVORS.ASC", {}, "is there"},
      {"a relative -C without $PWD is walked from the top all the same: root's directory inside the BBS account's",
       [](Machine& m) {
         m.as(m.id.bbs, [&] { m.w.addDirectory("home/bbs"); });
         m.layBbs("home/bbs/bbs", kRoot);
         m.workingPath = "home/bbs";
         m.withoutPwd = true;
         if (m.w.twin()) m.cannotPlay = "the twin always knows the path it was started in";
       },
       {"-C", "bbs"}, 1, kRootRefuses + ": {Bbs} can write {top}/home/bbs (it belongs to that user)"},
      {"a relative -C is walked after $PWD: root's directory inside the BBS account's directory",
       [](Machine& m) {
         m.as(m.id.bbs, [&] { m.w.addDirectory("home/bbs"); });
         m.layBbs("home/bbs/bbs", kRoot);
         m.workingPath = "home/bbs";
       },
       {"-C", "bbs"}, 1, kRootRefuses + ": {Bbs} can write {top}/home/bbs (it belongs to that user)"},

      {"a door hard-links its shared 0664 file under the new bulletin's name in the sticky BBS directory",
       [](Machine& m) {
         m.layDoorsBbs(03775);
         m.doorsFileLinkedAs("home/door/shared", "the door's own", 0664, "srv/bbs/GLIMVORS.ASC");
       },
       {}, 0, "", "srv/bbs", "GLIMVORS.ASC",
       [](Machine& m) {
         for (const char* name : {"srv/bbs/GLIMVORS.ASC", "srv/bbs/GLIMVORS.ANS"}) {
           SCOPED_TRACE(name);
           EXPECT_EQ(m.w.ownerOf(name), m.id.bbs);
           EXPECT_EQ(m.w.modeOf(name).value_or(0777) & 022, 0u) << "no group or other write in an open directory";
         }
         EXPECT_EQ(m.w.contents("home/door/shared"), "the door's own");
       }},
  };
  for (const Case& c : cases) check(c);
}

// Each found by a test of the rule against real processes: the attacker is
// a process holding a group (setpriv --groups) that no account database
// lists it in, as a second entry for the same gid, a member in gshadow alone
// or a session from before gpasswd -d gives one; or one that has dropped a
// group it is listed in. On the disk that process makes the attack itself.
TEST_P(SafetyRule, AttacksByProcessesHoldingGroupsNoListTells) {
  if (!inMemory() && !testing::haveTool("setpriv")) GTEST_SKIP() << "setpriv is missing: it starts the attackers";
  const std::vector<Case> cases = {
      {"a process holding the BBS group's gid, listed in it nowhere, renames the 0600 notes onto GLIMVOR.CFG in 0775 "
       "bbs:bbs",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs, 0775);
         m.w.setOwner("srv/bbs", m.id.bbs, m.id.bbs);
         m.notesInPlaceOfConfig("srv/bbs", 0600);
         EXPECT_FALSE(m.readBy(kStranger, kStranger, {m.id.bbs}, "srv/bbs/NOTES.TXT", false));
         m.renamedBy(kStranger, kStranger, {m.id.bbs}, "srv/bbs/NOTES.TXT", "srv/bbs/GLIMVOR.CFG");
       },
       {}, 1, "refused GLIMVOR.CFG: {BbsGroup} can write {top}/srv/bbs (its group may write it) and could have put "
              "{top}/srv/bbs/GLIMVOR.CFG in its place, but may not read it itself; chmod g-w {top}/srv/bbs"},
      {"a door writing the directory by its ACL entry, in a process holding an unlisted group a 0604 file denies",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs);
         m.setAcl("srv/bbs", {{Tag::User, m.id.door, 07}});
         m.notesInPlaceOfConfig("srv/bbs", 0604, kDeny);
         EXPECT_FALSE(m.readBy(m.id.door, m.id.door, {kDeny}, "srv/bbs/NOTES.TXT", false));
         EXPECT_TRUE(m.readBy(m.id.door, m.id.door, {}, "srv/bbs/NOTES.TXT", true)) << "more groups read less";
         m.renamedBy(m.id.door, m.id.door, {kDeny}, "srv/bbs/NOTES.TXT", "srv/bbs/GLIMVOR.CFG");
       },
       {}, 1, "refused GLIMVOR.CFG: {Door} can write {top}/srv/bbs (its access ACL lets that user write it) and could "
              "have put {top}/srv/bbs/GLIMVOR.CFG in its place, but may not read it itself"},
      {"a door listed in a 0640 file's group, in a process that does not hold it, renames it onto GLIMVOR.CFG",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs);
         m.setAcl("srv/bbs", {{Tag::User, m.id.door, 07}});
         m.notesInPlaceOfConfig("srv/bbs", 0640, m.id.door);  // the door's own group, as the accounts list it
         EXPECT_FALSE(m.readBy(m.id.door, kDeny, {}, "srv/bbs/NOTES.TXT", false));
         m.renamedBy(m.id.door, kDeny, {}, "srv/bbs/NOTES.TXT", "srv/bbs/GLIMVOR.CFG");
       },
       {}, 1, "refused GLIMVOR.CFG: {Door} can write {top}/srv/bbs (its access ACL lets that user write it) and could "
              "have put {top}/srv/bbs/GLIMVOR.CFG in its place, but may not read it itself"},
  };
  for (const Case& c : cases) check(c);
}

// A tree where only root can change a name: the kernel shows it (an attacker
// holding any group fails), and the run reads it however its way is spelled.
TEST_P(SafetyRule, TreesOnlyRootCanChangeAreReadHoweverTheWayIsSpelled) {
  if (!inMemory() && !testing::haveTool("setpriv")) GTEST_SKIP() << "setpriv is missing: it starts the attackers";
  // A sticky BBS directory only root may write, in the sticky /tmp, its data
  // directory beside it, named from the BBS directory by `data`.
  const auto besideInTmp = [](const std::string& data) {
    return [data](Machine& m) {
      m.w.addDirectory("tmp/bbs", 01755);
      m.w.addDirectory("tmp/sec");
      m.w.addDirectory("tmp/sec/data");
      m.w.addFile("tmp/sec/data/USERFILE.DAT", bbsUsers(m.year()), 0600);
      m.w.addFile("tmp/bbs/GLIMVOR.CFG", "Safe BBS\r\nThe Sysop\r\n" + (data.front() == '/' ? m.at(data.substr(1)) : data) + "\r\n");
      m.workingPath = "tmp/bbs";
      for (const unsigned group : {m.id.doors, m.id.bbs, kRoot}) {
        if (m.w.twin()) break;  // the twin plays no processes
        EXPECT_FALSE(m.process(kStranger, kStranger, {group}, {"mv", "-T", "tmp/sec", "tmp/sec2"}));
        EXPECT_FALSE(m.process(kStranger, kStranger, {group}, {"mv", "-T", "tmp/bbs/GLIMVOR.CFG", "tmp/x"}));
      }
    };
  };
  const std::vector<Case> cases = {
      {"the data directory named ../sec/data/ out of the BBS directory", besideInTmp("../sec/data/"), {}, 0, "", "tmp/bbs"},
      {"the same named from the top", besideInTmp("/tmp/sec/data/"), {}, 0, "", "tmp/bbs"},
      {"the same by a detour through the BBS directory", besideInTmp("../bbs/../sec/data/"), {}, 0, "", "tmp/bbs"},
      {"a data directory its group may move, moved into a sticky directory only root may write",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot);
         m.w.addDirectory("srv/sec", 01755);
         m.w.addDirectory("srv/sec/data");
         m.w.addFile("srv/sec/data/USERFILE.DAT", bbsUsers(m.year()), 0600);
         // Write alone: the group may change the directory's "..", not what it holds.
         m.setAcl("srv/sec/data", {{Tag::Group, m.id.doors, 02}});
         m.configNaming("srv/sec/data/");
         m.w.setOwner("srv/bbs/GLIMVOR.CFG", kRoot, kRoot);
         m.as(kRoot, [&] { m.w.addDirectory("srv/mine", 0777); });
         m.w.addDirectory("srv/mine/other");
         m.w.setOwner("srv/mine/other", kStranger, m.id.doors);
         if (m.w.twin()) return;  // the twin plays no processes
         EXPECT_FALSE(m.process(kStranger, kStranger, {m.id.doors}, {"mv", "-T", "srv/sec/data", "srv/mine/data"}));
         EXPECT_FALSE(m.process(kStranger, kStranger, {m.id.doors}, {"mv", "-T", "srv/mine/other", "srv/sec/new"}));
       },
       {}, 0, ""},
  };
  for (const Case& c : cases) check(c);
}

// The command a refusal offers, `lead` up to the end of its clause.
std::string offered(const std::string& line, const std::string& lead) {
  const std::size_t start = line.find(lead);
  if (start == std::string::npos) return {};
  const std::size_t end = line.find(", or", start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Each hint applied as the sysop would, on the disk: the run then succeeds;
// a read grant lets the writer named read the file, as real processes show,
// and no other identity gains or loses a read.
TEST_P(SafetyRule, EachHintAppliedFixesTheRunAndGrantsNothingElse) {
  if (inMemory()) GTEST_SKIP() << "the commands are the system's own: setfacl and chmod on the disk";
  if (!testing::haveTool("setpriv") || !testing::haveTool("setfacl")) GTEST_SKIP() << "setpriv or setfacl is missing";
  struct Hint {
    const char* what;
    std::function<void(Machine&)> lay;
    std::string takeAway;  // the lead of the command that takes the write access away
    std::string grant;     // the lead of the read grant
    bool writerIsGroup;    // the writer named: the doors group, or else the door account
  };
  // The door writes the BBS directory by its ACL entry; GLIMVOR.CFG is of `mode`, of a group no account lists.
  const auto doorsAclEntryAndConfig = [](unsigned mode) {
    return [mode](Machine& m) {
      m.layBbs("srv/bbs", m.id.bbs);
      m.setAcl("srv/bbs", {{Tag::User, m.id.door, 07}});
      m.w.setOwner("srv/bbs/GLIMVOR.CFG", m.id.bbs, kDeny);
      m.w.setMode("srv/bbs/GLIMVOR.CFG", mode);
    };
  };
  const std::vector<Hint> hints = {
      {"the doors' group writes the BBS directory, GLIMVOR.CFG is the BBS group's 0640",
       [](Machine& m) {
         m.layDoorsBbs(02775);
         m.w.setMode("srv/bbs/GLIMVOR.CFG", 0640);
       },
       "chmod g-w ", "setfacl -n -m g:", true},
      {"the doors' group writes the BBS directory, GLIMVOR.CFG is theirs but 0600",
       [](Machine& m) {
         m.layDoorsBbs(02775);
         m.w.setOwner("srv/bbs/GLIMVOR.CFG", m.id.bbs, m.id.doors);
         m.w.setMode("srv/bbs/GLIMVOR.CFG", 0600);
       },
       "chmod g-w ", "chmod g+r ", true},
      {"the doors' group writes the BBS directory, GLIMVOR.CFG 0640 with an ACL entry that denies them",
       [](Machine& m) {
         m.layDoorsBbs(02775);
         m.w.setMode("srv/bbs/GLIMVOR.CFG", 0640);
         m.setAcl("srv/bbs/GLIMVOR.CFG", {{Tag::Group, m.id.doors, 0}});
       },
       "chmod g-w ", "setfacl -n -m g:", true},
      {"a door's ACL entry on the BBS directory, GLIMVOR.CFG 0604 of a group it may hold: its mask grants no entry",
       doorsAclEntryAndConfig(0604), "setfacl -x u:", "", false},
      {"a door's ACL entry on the BBS directory, GLIMVOR.CFG 0640 of a group the door may not hold",
       doorsAclEntryAndConfig(0640), "setfacl -x u:", "setfacl -n -m u:", false},
  };
  // Whether each identity of a pool may read `path`: the accounts, each holding no group, one, or several.
  const auto readers = [](Machine& m, const std::string& path) {
    std::string seen;
    for (const unsigned user : {m.id.door, m.id.attacker, kStranger}) {
      for (const std::vector<unsigned>& groups :
           std::vector<std::vector<unsigned>>{{}, {m.id.doors}, {m.id.bbs}, {kDeny}, {m.id.doors, kDeny}}) {
        seen += m.readBy(user, kDeny + 1, groups, path, false) ? '1' : '0';
      }
    }
    return seen;
  };
  for (const Hint& hint : hints) {
    SCOPED_TRACE(hint.what);
    for (const bool grant : {false, true}) {
      if (grant && hint.grant.empty()) continue;
      const std::unique_ptr<Machine> machine = laidFor(hint.what, hint.lay);
      if (!machine) break;
      Machine& m = *machine;
      const Outcome refused = m.run({});
      ASSERT_EQ(refused.status, 1) << refused.stderrText;
      ASSERT_EQ(refused.errors.size(), 1u);
      const std::string& line = refused.errors[0];
      const std::string takeAway = offered(line, hint.takeAway);
      ASSERT_FALSE(takeAway.empty()) << line;
      const std::size_t grantAt = line.find("let them read it: ");
      if (hint.grant.empty()) {
        EXPECT_EQ(grantAt, std::string::npos) << "no command grants that writer alone a read: " << line;
      } else {
        ASSERT_NE(grantAt, std::string::npos) << line;
      }
      const std::string command = grant ? line.substr(grantAt + 18) : takeAway;
      EXPECT_TRUE(command.starts_with(grant ? hint.grant : hint.takeAway)) << command;
      const std::string before = readers(m, "srv/bbs/GLIMVOR.CFG");
      ASSERT_EQ(testing::runCommand({"sh", "-c", command}, *m.w.top()).exitStatus, 0) << command;
      if (grant) {
        const std::string after = readers(m, "srv/bbs/GLIMVOR.CFG");
        std::size_t n = 0;
        for (const unsigned user : {m.id.door, m.id.attacker, kStranger}) {
          for (const std::vector<unsigned>& groups :
               std::vector<std::vector<unsigned>>{{}, {m.id.doors}, {m.id.bbs}, {kDeny}, {m.id.doors, kDeny}}) {
            const bool named = hint.writerIsGroup ? std::find(groups.begin(), groups.end(), m.id.doors) != groups.end()
                                                  : user == m.id.door;
            SCOPED_TRACE("user " + std::to_string(user) + " holding " + std::to_string(groups.size()) + " groups");
            if (named) {
              EXPECT_EQ(after[n], '1') << "the writer named may read it now: " << command;
            } else {
              EXPECT_EQ(after[n], before[n]) << "no one else gained or lost: " << command;
            }
            ++n;
          }
        }
      }
      const Outcome fixed = m.run({});
      EXPECT_EQ(fixed.status, 0) << command << "\n" << fixed.stderrText;
      EXPECT_EQ(m.w.contents("srv/bbs/GLIMVORS.ASC"), expectedPlain());
    }
  }
}

TEST_P(SafetyRule, MistakesOfASetupAreToldWithTheSystemsReason) {
  const std::vector<Case> cases = {
      {"a data directory the BBS account may search but not list, the user file in another case",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs);
         m.w.setMode("srv/bbs/data", 0311);
       },
       {}, 1, "cannot read DATA\\userfile.dat: Permission denied (listing {top}/srv/bbs/data, to match the name "
              "without regard to case); run as root, glimvor took the rights of "},
      {"root's run directory 0775 root:root: group root may write it, whoever holds that group",
       [](Machine& m) { m.layBbs("srv/bbs", kRoot, 0775); },
       {}, 1, "refused {top}/srv/bbs: " + kRootRefuses + ": {RootGroup} can write {top}/srv/bbs (its group may write "
              "it); chmod g-w {top}/srv/bbs"},
      {"-n shows before the first real run what now fails: a 0775 bbs:bbs directory's 0600 GLIMVOR.CFG",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs, 0775);
         m.w.setOwner("srv/bbs", m.id.bbs, m.id.bbs);
         m.w.setMode("srv/bbs/GLIMVOR.CFG", 0600);
       },
       {"-n"}, 1, "refused GLIMVOR.CFG: {BbsGroup} can write {top}/srv/bbs (its group may write it) and could have "
                  "put {top}/srv/bbs/GLIMVOR.CFG in its place, but may not read it itself; chmod g-w {top}/srv/bbs, "
                  "or, if it is the file you put there, let them read it: chmod g+r {top}/srv/bbs/GLIMVOR.CFG"},
      {"a link in a directory others can write is still refused where a configuration names it",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs, 0775);
         m.w.setOwner("srv/bbs", m.id.bbs, m.id.doors);
         m.linkConfigFromHome();
       },
       {}, 1, "the symbolic link {top}/srv/bbs/GLIMVOR.CFG is not followed, since {Doors} can write {top}/srv/bbs "
              "(its group may write it) and could have put it there; chmod g-w {top}/srv/bbs, or put the file itself "
              "in its place"},
  };
  for (const Case& c : cases) check(c);
}

TEST_P(SafetyRule, SetupsThatMustKeepWorking) {
  // The BBS shared with the doors' group down to its user file, which they may read and write.
  const auto doorSharedTree = [](Machine& m) {
    m.layDoorsBbs(02775);
    m.shareData(02775);
    m.w.setOwner("srv/bbs/data/USERFILE.DAT", m.id.bbs, m.id.doors);
    m.w.setMode("srv/bbs/data/USERFILE.DAT", 0660);
  };
  const std::vector<Case> cases = {
      {"the BBS account's directory run by root", [](Machine& m) { m.layBbs("srv/bbs", m.id.bbs); }, {}, 0, ""},
      {"a door-shared tree its group may read", doorSharedTree, {}, 0, ""},
      {"a data directory of the BBS account inside root's BBS directory",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot);
         m.w.setOwner("srv/bbs/data", m.id.bbs, m.id.bbs);
       },
       {}, 0, ""},
      {"a BBS under a sticky directory", [](Machine& m) { m.layBbs("tmp/bbs", m.id.bbs); }, {"-C", "{top}/tmp/bbs"}, 0, "",
       "tmp/bbs"},
      {"trusted links in directories without writers",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot);
         m.w.addFile("etc/glimvor/GLIMVOR.CFG", kSettings);
         m.w.remove("srv/bbs/GLIMVOR.CFG");
         m.w.addLink("srv/bbs/GLIMVOR.CFG", m.at("etc/glimvor/GLIMVOR.CFG"));
       },
       {}, 0, ""},
      {"a directory 0775 bbs:bbs, as a umask of 002 makes it, with inputs of 0664 its group may read",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs, 0775);
         m.w.setOwner("srv/bbs", m.id.bbs, m.id.bbs);
         m.w.setMode("srv/bbs/GLIMVOR.CFG", 0664);
         m.w.setMode("srv/bbs/data", 0775);
         m.w.setMode("srv/bbs/data/USERFILE.DAT", 0664);
       },
       {}, 0, "", "srv/bbs", "GLIMVORS.ASC",
       [](Machine& m) {
         for (const char* name : {"srv/bbs/GLIMVORS.ASC", "srv/bbs/GLIMVORS.ANS"}) {
           SCOPED_TRACE(name);
           EXPECT_EQ(m.w.modeOf(name).value_or(0777) & 022, 0u) << "a new bulletin in an open directory: no group write";
         }
       }},
      {"a door-shared tree whose user file an ACL lets a backup account read",
       [doorSharedTree](Machine& m) {
         doorSharedTree(m);
         m.setAcl("srv/bbs/data/USERFILE.DAT", {{Tag::User, kBackup, 04}});
       },
       {}, 0, ""},
      {"a BBS in a 0750 directory of its own under the sticky /tmp: /tmp's writers did not place a directory",
       [](Machine& m) { m.layBbs("tmp/bbs", m.id.bbs, 0750); }, {"-C", "{top}/tmp/bbs"}, 0, "", "tmp/bbs"},
      {"a relative -C run by root without $PWD: walked from the top along the kernel's path of the current directory",
       [](Machine& m) {
         m.layBbs("srv/bbs", kRoot);
         m.workingPath = "srv";
         m.withoutPwd = true;
         if (m.w.twin()) m.cannotPlay = "the twin always knows the path it was started in";
       },
       {"-C", "bbs"}, 0, ""},
      {"-b into a directory of the BBS's own",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs);
         m.as(m.id.bbs, [&] { m.w.addDirectory("srv/bbs/text"); });
       },
       {"-b", "text/BULLET5"}, 0, "", "srv/bbs/text", "BULLET5.ASC"},
      {"a run by the BBS account itself in its directory",
       [](Machine& m) {
         m.layBbs("srv/bbs", m.id.bbs);
         m.runAs = m.id.bbs;
         if (!m.w.twin() && !testing::haveTool("setpriv")) m.cannotPlay = "setpriv is missing";
       },
       {}, 0, ""},
  };
  for (const Case& c : cases) check(c);
}

TEST_P(SafetyRule, RootTakesTheRightsOfTheOwnerAndTheBulletinsStayItsFiles) {
  const std::unique_ptr<Machine> machine = freshMachine();
  machine->layBbs("srv/bbs", machine->id.bbs);
  const Outcome run = machine->run({});
  ASSERT_EQ(run.status, 0) << run.stderrText;
  EXPECT_EQ(machine->w.ownerOf("srv/bbs/GLIMVORS.ANS"), machine->id.bbs);
  EXPECT_EQ(machine->w.ownerOf("srv/bbs/GLIMVORS.ASC"), machine->id.bbs);
  if (const platform::MemoryFileSystem* twin = machine->w.twin()) {
    EXPECT_EQ(twin->runningUser, machine->id.bbs);
    EXPECT_EQ(machine->twinProcess.identity().why, platform::RunIdentity::Why::DirectoryOwner);
  }
}

}  // namespace
}  // namespace glimvor
