#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace glimvor::platform {

// What a run may change about the process it runs in.
class Process {
 public:
  virtual ~Process() = default;
  // Makes `directory` the current directory, so that every relative name from
  // now on is taken from there, as if the program had been started in it.
  virtual std::error_code enterDirectory(std::string_view directory) = 0;
  // Run by root in a folder of another user's, takes that user's rights for
  // the rest of the process (see rights.h). Returns what went wrong, for the
  // sysop, or an empty text.
  virtual std::string takeFolderOwnersRights() = 0;
};

}  // namespace glimvor::platform
