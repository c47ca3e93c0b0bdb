// Writes a BBS directory for the whole-program runs: GLIMVOR.CFG and
// data/USERFILE.DAT with RECORDS users spread evenly over the ten age bands
// of this year.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/platform.h"
#include "support/user_file_builder.h"

namespace {

// The largest user file a BBS keeps: record numbers are signed 16-bit.
constexpr long kLargestUserFile = 32767;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make_large_bbs DIRECTORY [RECORDS]\n");
    return 2;
  }
  const std::filesystem::path directory = argv[1];
  long records = kLargestUserFile;
  if (argc == 3) {
    char* end = nullptr;
    records = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || records < 0) {
      std::fprintf(stderr, "make_large_bbs: bad record count %s\n", argv[2]);
      return 2;
    }
  }

  std::array<int, glimvor::census::kAgeGroupCount> counts{};
  for (std::size_t band = 0; band < counts.size(); ++band) {
    counts[band] = static_cast<int>(records / static_cast<long>(counts.size()) +
                                    (static_cast<long>(band) < records % static_cast<long>(counts.size()) ? 1 : 0));
  }
  const int year = glimvor::platform::SystemClock().currentYear();
  const std::string userFile = glimvor::testing::makeUserFile(glimvor::testing::spreadBirthDates(counts, year));

  if (!glimvor::testing::writeBbsDirectory(directory, {"Large Example BBS\r\nThe Sysop\r\nDATA\\\r\n", userFile})) {
    std::fprintf(stderr, "make_large_bbs: cannot write %s\n", directory.c_str());
    return 1;
  }
  return 0;
}
