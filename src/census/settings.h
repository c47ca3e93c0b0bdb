#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "census/input_failure.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace glimvor::census {

inline constexpr std::string_view kSettingsFileName = "GLIMVOR.CFG";
// A line read takes at most this many characters, its line feed included.
inline constexpr std::size_t kMaxLineLength = 126;
// Neither name is longer than this; the data directory may take a whole line.
inline constexpr std::size_t kMaxFieldLength = 49;
// Only the first three lines are used, so nothing past them needs reading.
inline constexpr std::size_t kSettingsTextLimit = 3 * kMaxLineLength;

// The three configuration values, code page 437 text; a value the file does
// not supply is empty.
struct Settings {
  std::string bbsName;
  std::string sysopName;      // read, but shown nowhere
  std::string dataDirectory;  // put in front of the user file's name as it stands, never cut

  bool operator==(const Settings&) const = default;
};

struct SettingsRead {
  Settings settings;
  InputFailure failure;  // when set, the settings are not to be used
  bool found = false;    // the file was there; without it the settings are the defaults
  std::string path;      // when found: the file as the walk found it ("/srv/bbs/glimvor.cfg")
  // A space ended the data directory with more of line 3 after it, as in
  // " data/" or "data /": a directory cut short, most likely.
  bool spaceCutDataDirectory = false;
  // Everyone who could have written or placed the file: its text chooses the
  // way to the user file, so that walk carries them too.
  std::vector<platform::Writer> writers;
  // When found: how many of its three lines the file holds, an empty one
  // counted; fewer than three leave the data directory unset.
  std::size_t lines = 0;
};

// The settings held in `text`, the configuration file as read in text mode
// and in code page 437.
Settings parseSettings(std::string_view text);

// How many of the three lines used `text` holds, as they are read.
std::size_t countLines(std::string_view text);

// Whether a space ends the data directory of `text` with more than spaces
// after it in its line (SettingsRead::spaceCutDataDirectory).
bool spaceCutsDataDirectory(std::string_view text);

// The settings from the configuration file in the current folder, in code
// page 437 or UTF-8 (see configurationText). With no such file all three are
// empty, as for a plain setup; a file that is there but cannot be opened, or
// read until it holds still (see readUntilSettled, which pauses on `clock`),
// or that is in UTF-16, is a failure.
SettingsRead readSettings(platform::FileSystem& files, const platform::Clock& clock);

}  // namespace glimvor::census
