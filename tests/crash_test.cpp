// A power cut after every operation of a run, in the model of the ALICE study
// of POSIX file systems: a file's bytes are durable only once it is synced
// ("sync P") and, until then, may have reached the disk wholly, in part or
// not at all; a change of a directory's names ("create", "rename", "remove") is
// durable only once the directory is synced ("sync-directory P"), and until then
// the changes not yet durable may have reached the disk in the order they
// were made, up to any one of them. Each state is built from the twin's log of
// a whole run; in every one each bulletin must be whole, old or new, and no
// input changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bulletin/compose.h"
#include "bulletin/replace.h"
#include "support/memory/file_system.h"
#include "support/memory_run.h"

namespace glimvor {
namespace {

using platform::MemoryFileSystem;

const std::string kAns(bulletin::kAnsiBulletinName);
const std::string kAsc(bulletin::kPlainBulletinName);
const std::string kOldAns = "old ANSI bulletin\r\n";
const std::string kOldAsc = "old plain bulletin\r\n";

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The file a temporary "T.tmp-N" stands in for.
std::string targetOf(const std::string& temporary) { return temporary.substr(0, temporary.rfind(".tmp-")); }

// The disk as the log changes it: what each file holds and what of it is
// durable, and the names, durable and not yet.
class Disk {
 public:
  // The files there are before the run, all durable.
  explicit Disk(const std::map<std::string, std::string>& files) {
    for (const auto& [path, bytes] : files) {
      durableNames_[path] = names_[path] = files_.size();
      files_.push_back({bytes, bytes});
    }
  }

  // Plays one operation of the log; `failed` when the twin reported it failed,
  // after which it changed nothing (a write put half its bytes down).
  void apply(const std::string& operation, bool failed, const std::map<std::string, std::string>& written) {
    std::istringstream words(operation);
    std::string verb, path, to;
    words >> verb >> path >> to;
    if (verb == "create" && !failed) {
      files_.push_back({});
      change({{path, files_.size() - 1}});
    } else if (verb == "write") {
      const std::string& bytes = written.at(targetOf(path));
      files_[names_.at(path)].current += failed ? bytes.substr(0, bytes.size() / 2) : bytes;
    } else if (verb == "sync" && !failed) {
      File& file = files_[names_.at(path)];
      file.durable = file.current;
    } else if (verb == "rename" && !failed) {
      change({{path, std::nullopt}, {to, names_.at(path)}});
    } else if (verb == "remove" && !failed) {
      change({{path, std::nullopt}});
    } else if (verb == "sync-directory" && !failed) {
      std::vector<NameChange> still;
      for (NameChange& pending : pending_) {
        if (directoryOf(pending.front().first) == path) {
          applyTo(durableNames_, pending);
        } else {
          still.push_back(std::move(pending));
        }
      }
      pending_ = std::move(still);
    }
  }

  // Every content `path` could have after a power cut now, nullopt for none.
  std::vector<std::optional<std::string>> afterACut(const std::string& path) const {
    std::vector<std::optional<std::string>> states;
    for (std::size_t reached = 0; reached <= pending_.size(); ++reached) {
      std::map<std::string, std::size_t> names = durableNames_;
      for (std::size_t i = 0; i < reached; ++i) applyTo(names, pending_[i]);
      const auto found = names.find(path);
      if (found == names.end()) {
        states.emplace_back(std::nullopt);
        continue;
      }
      const File& file = files_[found->second];
      states.emplace_back(file.durable);
      if (file.current != file.durable) {
        states.emplace_back(file.current);
        states.emplace_back(file.current.substr(0, (file.durable.size() + file.current.size()) / 2));
      }
    }
    return states;
  }

 private:
  struct File {
    std::string durable;
    std::string current;
  };
  // Names set to a file or taken away, in one step.
  using NameChange = std::vector<std::pair<std::string, std::optional<std::size_t>>>;

  static void applyTo(std::map<std::string, std::size_t>& names, const NameChange& change) {
    for (const auto& [path, file] : change) {
      if (file) {
        names[path] = *file;
      } else {
        names.erase(path);
      }
    }
  }

  void change(NameChange names) {
    applyTo(names_, names);
    pending_.push_back(std::move(names));
  }

  std::vector<File> files_;
  std::map<std::string, std::size_t> durableNames_;
  std::map<std::string, std::size_t> names_;
  std::vector<NameChange> pending_;
};

// What is wrong with each state a power cut could leave after each
// operation of `log`; `failedAt` the operation that failed, if one did.
std::vector<std::string> crashFaults(const std::map<std::string, std::string>& before,
                                     const std::vector<std::string>& log, std::optional<std::size_t> failedAt) {
  const bulletin::BulletinPair fresh = testing::expectedBulletins();
  const std::map<std::string, std::string> written = {{kAns, fresh.ansi()}, {kAsc, fresh.plain()}};
  Disk disk(before);
  std::vector<std::string> faults;
  for (std::size_t i = 0; i < log.size(); ++i) {
    disk.apply(log[i], failedAt == i, written);
    const std::string when = "after \"" + log[i] + "\" (" + std::to_string(i + 1) + "): ";
    for (const auto& [name, bytes] : written) {
      const auto old = before.find(name);
      for (const auto& state : disk.afterACut(name)) {
        const bool whole = state ? (*state == bytes || (old != before.end() && *state == old->second))
                                 : old == before.end();
        if (!whole) faults.push_back(when + name + (state ? " holds " + std::to_string(state->size()) + " bytes" : " is gone"));
      }
    }
    for (const auto& [name, bytes] : before) {
      if (written.count(name) != 0) continue;
      for (const auto& state : disk.afterACut(name)) {
        if (state != bytes) faults.push_back(when + "the input " + name + " changed");
      }
    }
  }
  return faults;
}

struct Failure {
  std::string prefix;  // of the operation that fails
  int skip = 0;        // operations with the prefix that pass first
};

struct Case {
  const char* what;
  bool oldBulletins;
  std::optional<Failure> failure;
  int status;
  // Reorders the log as a replacement in the wrong order would have made it:
  // the checker itself must see that.
  bool renameBeforeSync = false;
};

TEST(PowerCut, EveryBulletinWholeAndEveryInputUnchangedAfterEachOperation) {
  const std::error_code io = std::make_error_code(std::errc::io_error);
  const std::vector<Case> cases = {
      {"both bulletins replaced", true, std::nullopt, 0},
      {"both bulletins new", false, std::nullopt, 0},
      {"the ANSI bulletin's write fails", true, Failure{"write GLIMVORS.ANS"}, 1},
      {"the ANSI bulletin's sync fails", true, Failure{"sync GLIMVORS.ANS"}, 1},
      {"the ANSI bulletin's rename fails", true, Failure{"rename GLIMVORS.ANS"}, 1},
      {"the directory sync after the plain bulletin's rename fails", true, Failure{"sync-directory", 1}, 1},
      {"the plain bulletin's new file not made, none before", false, Failure{"create GLIMVORS.ASC"}, 1},
      {"a rename before the sync would lose the bulletin", true, std::nullopt, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    testing::layBbs(files);
    if (c.oldBulletins) {
      files.addFile(kAns, kOldAns);
      files.addFile(kAsc, kOldAsc);
    }
    std::map<std::string, std::string> before;
    for (const std::string& name : files.allNames()) {
      if (const auto bytes = files.contents(name)) before[name] = *bytes;
    }
    if (c.failure) files.failOperation(c.failure->prefix, io, c.failure->skip);

    testing::MemoryRun run;
    run.in(files);
    EXPECT_EQ(run.status, c.status);

    std::vector<std::string> log = files.operations;
    std::optional<std::size_t> failedAt;
    if (c.failure) {
      int passed = 0;
      for (std::size_t i = 0; i < log.size() && !failedAt; ++i) {
        if (log[i].rfind(c.failure->prefix, 0) == 0 && passed++ == c.failure->skip) failedAt = i;
      }
      ASSERT_TRUE(failedAt) << "the failure struck";
    }
    if (c.renameBeforeSync) {
      const auto sync = std::find_if(log.begin(), log.end(), [](const std::string& op) { return op.rfind("sync G", 0) == 0; });
      ASSERT_NE(sync, log.end());
      std::iter_swap(sync, sync + 1);
      sync[1] = "sync " + targetOf(sync[1].substr(std::string("sync ").size()));  // the file by its new name
    }
    const std::vector<std::string> faults = crashFaults(before, log, failedAt);
    if (c.renameBeforeSync) {
      EXPECT_FALSE(faults.empty()) << "the model sees a bulletin lost";
    } else {
      EXPECT_EQ(faults, std::vector<std::string>{});
    }
    if (c.status == 0 && !c.renameBeforeSync) {
      // Once the run is done nothing a power cut does brings an old bulletin back.
      Disk disk(before);
      const bulletin::BulletinPair fresh = testing::expectedBulletins();
      for (const std::string& operation : log) disk.apply(operation, false, {{kAns, fresh.ansi()}, {kAsc, fresh.plain()}});
      EXPECT_EQ(disk.afterACut(kAns), std::vector<std::optional<std::string>>{fresh.ansi()});
      EXPECT_EQ(disk.afterACut(kAsc), std::vector<std::optional<std::string>>{fresh.plain()});
    }
  }
}

}  // namespace
}  // namespace glimvor
