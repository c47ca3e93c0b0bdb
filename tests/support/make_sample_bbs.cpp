// Writes the sample BBS folder: GLIMVOR.CFG and data/USERFILE.DAT.
#include <cstdio>

#include "support/user_file_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_bbs FOLDER\n");
    return 2;
  }
  if (!glimvor::testing::writeBbsFolder(argv[1], glimvor::testing::makeSampleBbs())) {
    std::fprintf(stderr, "make_sample_bbs: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
