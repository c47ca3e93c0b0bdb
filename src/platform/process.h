#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_system.h"

namespace glimvor::platform {

// Whose rights a run works with once its folder is entered, and why.
struct RunIdentity {
  enum class Why {
    OwnRights,    // not run by root: the rights it was started with
    StayedRoot,   // run by root in a folder of root's that no one else can write
    FolderOwner,  // run by root: it took the rights of the folder's owner
  };
  Why why = Why::OwnRights;
  unsigned user = 0;    // the user id it acts as
  std::string account;  // that id's account name; empty when it has none
  std::string folder;   // the folder it works in, as walked to
};

// What a run may change about the process it runs in.
class Process {
 public:
  virtual ~Process() = default;
  // Run by root, stays root or takes the rights of the owner of the run
  // folder `folder` for the rest of the process, as rights.h decides; the
  // problem when the run must stop.
  virtual Problem takeFolderOwnersRights(const RunFolder& folder) = 0;
  // Who the run acts as, as of now.
  virtual RunIdentity identity() const = 0;
  // From now on a signal that ends the process first puts one line on
  // standard error: `before`, the signal's name ("SIGTERM"), then `after`.
  virtual void tellWhenStopped(std::string_view before, std::string_view after) = 0;
};

}  // namespace glimvor::platform
