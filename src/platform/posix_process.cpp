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

std::string PosixProcess::takeFolderOwnersRights() {
  const bool root = ::geteuid() == 0;
  std::string problem = platform::takeFolderOwnersRights();
  identity_.user = static_cast<unsigned>(::geteuid());
  identity_.why = !root ? RunIdentity::Why::OwnRights
                        : (identity_.user == 0 ? RunIdentity::Why::StayedRoot : RunIdentity::Why::FolderOwner);
  identity_.account = accountName(identity_.user);
  std::string folder(4096, '\0');
  identity_.folder = ::getcwd(folder.data(), folder.size()) != nullptr ? folder.c_str() : ".";
  return problem;
}

RunIdentity PosixProcess::identity() const { return identity_; }

}  // namespace glimvor::platform
