/*
 * Reads, writes and dates real files for the tests, with writeFile finishing through dateBack so
 * that fixtures do not look freshly modified.
 */
#include "support/disk_files.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace glimvor::testing {

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error such as a full disk shows in the check
  // below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
  dateBack(path);
}

void dateBack(const std::filesystem::path& path) {
  const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(path, anHourAgo);
  if (!std::filesystem::is_directory(path)) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    // Setting the time follows a link, which would alter a target outside the tree or throw on a
    // dangling one.
    if (!entry.is_symlink()) std::filesystem::last_write_time(entry.path(), anHourAgo);
  }
}

std::set<std::string> namesIn(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace glimvor::testing
