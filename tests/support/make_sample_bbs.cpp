// Writes the sample BBS directory (GLIMVOR.CFG and data/USERFILE.DAT) and, given
// a second name, the web page a run on it writes at the sample's fixed time.
#include <cstdio>
#include <fstream>

#include "support/user_file_builder.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_sample_bbs DIRECTORY [PAGE]\n");
    return 2;
  }
  if (!glimvor::testing::writeBbsDirectory(argv[1], glimvor::testing::makeSampleBbs())) {
    std::fprintf(stderr, "make_sample_bbs: cannot write %s\n", argv[1]);
    return 1;
  }
  if (argc == 3) {
    const std::string page = glimvor::testing::samplePage();
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(page.data(), static_cast<std::streamsize>(page.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "make_sample_bbs: cannot write %s\n", argv[2]);
      return 1;
    }
  }
  return 0;
}
