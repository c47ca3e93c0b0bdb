#include "platform/posix_process.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace glimvor::platform {

std::error_code PosixProcess::enterDirectory(std::string_view directory) {
  const std::string path(directory);
  if (::chdir(path.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace glimvor::platform
