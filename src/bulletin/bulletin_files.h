#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bulletin/line_pair.h"
#include "census/settings.h"
#include "census/user_file.h"
#include "platform/file_system.h"

namespace glimvor::bulletin {

inline constexpr std::string_view kAnsiBulletinName = "GLIMVORS.ANS";
inline constexpr std::string_view kPlainBulletinName = "GLIMVORS.ASC";
inline constexpr std::size_t kBulletinLineCount = 20;

// The closing line: invisible black text on the ANSI side, one space on the plain side.
LinePair signatureLine();

// The two bulletins' texts, built line for line; every line ends in CR LF.
class BulletinPair {
 public:
  void writeLine(const LinePair& pair);
  const std::string& ansi() const { return ansi_; }
  const std::string& plain() const { return plain_; }

 private:
  std::string ansi_;
  std::string plain_;
};

// All twenty lines: title banner, empty line, name banner, age table, signature.
BulletinPair composeBulletins(const census::Settings& settings, const census::AgeCensus& census);

enum class ReplaceOutcome {
  Replaced,
  LeftReadOnly,  // an existing bulletin without any write permission bit
  NotCreated,    // no bulletin yet, and the folder refuses a new file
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
