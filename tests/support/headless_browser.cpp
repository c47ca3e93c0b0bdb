#include "support/headless_browser.h"

#include <unistd.h>

#include <vector>

namespace glimvor::testing {

ProgramRun dumpedDocument(const std::filesystem::path& folder, const std::string& page, int width, int height) {
  std::vector<std::string> command = {"timeout", "120", "chromium", "--headless", "--disable-gpu",
                                      "--disable-quic", "--no-first-run", "--disable-background-networking",
                                      "--disable-component-update", "--disable-sync",
                                      "--user-data-dir=" + (folder / "profile").string(),
                                      "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
  // The sandbox cannot start as root.
  if (::geteuid() == 0) command.push_back("--no-sandbox");
  command.push_back("--dump-dom");
  command.push_back("file://" + (folder / page).string());
  return runCommand(command, folder);
}

}  // namespace glimvor::testing
