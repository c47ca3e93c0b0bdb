#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/rights.h"
#include "support/memory/file_system.h"

namespace glimvor::platform {

// A process for tests. With `files` set it decides as the real one does
// (rights.h), from that file system's accounts, and takes the rights by
// changing its running user; without, it only answers `rightsProblem`.
class MemoryProcess final : public Process {
 public:
  MemoryFileSystem* files = nullptr;
  int rightsTaken = 0;          // how often the folder owner's rights were asked for
  Problem rightsProblem;        // what taking them reports without `files`
  unsigned overflowUser = 65534;
  RunIdentity acting{RunIdentity::Why::OwnRights, 1000, "bbs", "/srv/bbs"};  // what identity() answers

  Problem takeFolderOwnersRights(const RunFolder& folder) override {
    ++rightsTaken;
    if (files == nullptr) return rightsProblem;
    const bool root = files->runningUser == MemoryFileSystem::kRoot;
    const bool account = files->accounts.count(folder.owner) != 0;
    RightsDecision decision = decideRights(folder, root, account, overflowUser);
    // Labelled as the twin's walk labels an owner.
    if (auto* refused = std::get_if<OwnedBy>(&decision.problem.detail)) {
      refused->label = "user " + std::to_string(folder.owner);
    }
    if (decision.choice == RightsChoice::TakeOwner) files->runningUser = folder.owner;
    acting.user = files->runningUser;
    acting.why = !root ? RunIdentity::Why::OwnRights
                       : (files->runningUser == 0 ? RunIdentity::Why::StayedRoot : RunIdentity::Why::FolderOwner);
    acting.account = account || !root ? "user" + std::to_string(acting.user) : "";
    acting.folder = folder.path;
    return decision.problem;
  }
  RunIdentity identity() const override { return acting; }
  // What a signal would have said at each point, "SIGTERM" standing for its name.
  std::vector<std::string> stopLines;
  void tellWhenStopped(std::string_view before, std::string_view after) override {
    stopLines.push_back(std::string(before) + "SIGTERM" + std::string(after));
  }
};

}  // namespace glimvor::platform
