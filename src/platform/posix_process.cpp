#include "platform/posix_process.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/rights.h"

namespace glimvor::platform {

std::error_code PosixProcess::enterDirectory(std::string_view directory) {
  const std::string path(directory);
  if (::chdir(path.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

std::string PosixProcess::takeFolderOwnersRights() { return platform::takeFolderOwnersRights(); }

}  // namespace glimvor::platform
