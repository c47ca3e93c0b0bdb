#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/compose.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace glimvor::bulletin {

inline constexpr std::string_view kAnsiBulletinName = "GLIMVORS.ANS";
inline constexpr std::string_view kPlainBulletinName = "GLIMVORS.ASC";
inline constexpr std::string_view kPageName = "GLIMVORS.HTM";

// The names the two bulletins, and the web page when it is asked for, are
// written under.
struct BulletinNames {
  std::string ansi{kAnsiBulletinName};
  std::string plain{kPlainBulletinName};
  std::string page{kPageName};
};

// BASE.ANS, BASE.ASC and BASE.HTM for a base name; the usual names without one.
BulletinNames bulletinNames(const std::optional<std::string>& base);

// `base` without a final ".ANS" or ".ASC" in any case, so that the name of
// either bulletin given as the base names the same two files.
std::string_view withoutBulletinExtension(std::string_view base);

enum class ReplaceOutcome {
  Replaced,
  LeftReadOnly,  // an existing bulletin without any write permission bit
  Failed,        // told; the old bulletin stays, but see replaceBulletin
};

struct ReplaceResult {
  ReplaceOutcome outcome;
  platform::Problem problem;  // why it failed, or why the folder refused it
  bool existed = false;       // an old file stood under the name: with Replaced, it was replaced, not created

  bool failed() const { return outcome == ReplaceOutcome::Failed; }
};

// How often a bulletin whose name is replaced meanwhile (by another run, most
// likely) is looked at again, after a pause of a random length between these
// two, so that runs started together draw apart.
inline constexpr int kReplaceAttempts = 10;
inline constexpr std::chrono::milliseconds kShortestRetryPause{10};
inline constexpr std::chrono::milliseconds kLongestRetryPause{60};

// Replaces the file `name` (or the file its trusted symbolic links lead to)
// with `bytes`, whole and in one step, or leaves it exactly as it was. The new
// file takes its attributes from the file it replaces and no other: where the
// name comes to lead elsewhere between the look and the rename, it is looked
// at again, up to kReplaceAttempts times in all, pausing on `clock`. The one
// exception: a failure after the rename (closing the file, syncing the folder)
// is told with the new file already under the name, though a power cut could
// still bring the old one back.
ReplaceResult replaceBulletin(platform::FileSystem& files, const platform::Clock& clock, std::string_view name,
                              std::string_view bytes);

// What replaceBulletin would do with `name`, by the same rules, found by
// looking at the names and rights alone: nothing is created or changed.
struct ReplaceForecast {
  ReplaceResult result;
  std::string path;  // the file as the system names it; empty when unknown or refused
};
ReplaceForecast forecastBulletin(platform::FileSystem& files, std::string_view name);

// What became of one bulletin.
struct BulletinWritten {
  std::string name;
  ReplaceResult result;
};

// Called after each file is done with: those done so far, in order, and the
// names still to come.
using AfterEachWrite =
    std::function<void(const std::vector<BulletinWritten>& done, std::span<const std::string_view> toCome)>;

// Writes both bulletins, the ANSI one first, then the web page `page` when
// there is one, each by the same rules, and tells what became of each in that
// order; a failure of one does not keep the others from being written.
std::vector<BulletinWritten> writeBulletins(platform::FileSystem& files, const platform::Clock& clock,
                                            const BulletinPair& bulletins, const BulletinNames& names = {},
                                            std::optional<std::string_view> page = std::nullopt,
                                            const AfterEachWrite& afterEach = {});

}  // namespace glimvor::bulletin
