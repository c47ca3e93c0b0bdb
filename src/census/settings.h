#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace glimvor::census {

inline constexpr std::string_view kSettingsFileName = "GLIMVOR.CFG";
// A line read takes at most this many characters, its line feed included.
inline constexpr std::size_t kMaxLineLength = 126;
// No setting is longer than this.
inline constexpr std::size_t kMaxFieldLength = 49;
// Only the first three lines are used, so nothing past them needs reading.
inline constexpr std::size_t kSettingsTextLimit = 3 * kMaxLineLength;

// The three configuration values, code page 437 text; a value the file does
// not supply is empty.
struct Settings {
  std::string bbsName;
  std::string sysopName;      // read, but shown nowhere
  std::string dataDirectory;  // put in front of the user file's name as it stands

  bool operator==(const Settings&) const = default;
};

// The settings held in `text`, the configuration file as read in text mode.
Settings parseSettings(std::string_view text);

// The settings from the configuration file in the current directory; a file
// that cannot be opened gives all three empty.
Settings readSettings(platform::FileSystem& files);

}  // namespace glimvor::census
