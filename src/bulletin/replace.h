#pragma once

#include <string_view>
#include <vector>

#include "bulletin/compose.h"
#include "platform/file_system.h"

namespace glimvor::bulletin {

inline constexpr std::string_view kAnsiBulletinName = "GLIMVORS.ANS";
inline constexpr std::string_view kPlainBulletinName = "GLIMVORS.ASC";

enum class ReplaceOutcome {
  Replaced,
  LeftReadOnly,  // an existing bulletin without any write permission bit
  Failed,        // the old bulletin is untouched
};

struct ReplaceResult {
  ReplaceOutcome outcome;
  platform::AccessProblem problem;  // why it failed
};

// Replaces the file `name` (or the file its trusted symbolic links lead to)
// with `bytes`, whole and in one step, or leaves it exactly as it was.
ReplaceResult replaceBulletin(platform::FileSystem& files, std::string_view name, std::string_view bytes);

struct BulletinFailure {
  std::string_view name;
  platform::AccessProblem problem;
};

// Writes both bulletins in the current directory, the ANSI one first; a
// failure of one does not keep the other from being written.
std::vector<BulletinFailure> writeBulletins(platform::FileSystem& files, const BulletinPair& bulletins);

}  // namespace glimvor::bulletin
