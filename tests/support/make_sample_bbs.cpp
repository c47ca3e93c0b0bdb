// Writes the sample BBS folder: GLIMVOR.CFG and data/USERFILE.DAT.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/user_file_builder.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_bbs FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const glimvor::testing::SampleBbs sample = glimvor::testing::makeSampleBbs();
  std::error_code error;
  std::filesystem::create_directories(folder / "data", error);
  if (error || !writeFile(folder / "GLIMVOR.CFG", sample.settingsFile) ||
      !writeFile(folder / "data" / "USERFILE.DAT", sample.userFile)) {
    std::fprintf(stderr, "make_sample_bbs: cannot write %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
