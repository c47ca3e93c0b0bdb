#pragma once

#include <random>
#include <string>
#include <string_view>

namespace glimvor::platform {

// The names a replacement of `target` gives its temporary:
// "<target>.tmp-" and eight random letters or digits.
std::string temporaryName(std::string_view target, std::mt19937& random);
bool isTemporaryName(std::string_view name, std::string_view target);

// Removes what runs killed with SIGKILL or by a power cut left beside
// `target` in the directory open as `directory`: regular files under a temporary
// name that no live run holds locked, and in an open directory (`openDirectory`)
// only the running user's own. One that cannot be removed only stays.
void removeLeftovers(int directory, std::string_view target, bool openDirectory);

}  // namespace glimvor::platform
