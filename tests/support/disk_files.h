#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace glimvor::testing {

// Makes `path` a file holding exactly `bytes`; throws when it cannot.
void writeFile(const std::string& path, std::string_view bytes);
// The bytes of the file `path`; empty when there is none.
std::string readFile(const std::string& path);
// The names in `folder`, links and all, "." and ".." left out.
std::set<std::string> namesIn(const std::filesystem::path& folder);

}  // namespace glimvor::testing
