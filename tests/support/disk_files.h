#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace glimvor::testing {

// Makes `path` a file holding exactly `bytes`, last modified an hour ago (see
// dateBack); throws when it cannot.
void writeFile(const std::string& path, std::string_view bytes);
// Sets the modification time of `path`, and of everything under it when it
// is a directory, an hour back: a run looks at an input modified a moment ago
// again after a pause, which a fixture made just before the run would cost.
void dateBack(const std::filesystem::path& path);
// The bytes of the file `path`; empty when there is none.
std::string readFile(const std::string& path);
// The names in `directory`, links and all, "." and ".." left out.
std::set<std::string> namesIn(const std::filesystem::path& directory);

}  // namespace glimvor::testing
