// Writes the generated seed inputs of the fuzz targets into DIRECTORY/settings,
// DIRECTORY/user_file, DIRECTORY/bulletin_lines and DIRECTORY/history (normally
// fuzz/corpus). Each seed
// is one case the tests also care about, so the fuzzers start from inputs
// that already reach every branch the fixtures know. Files of other names
// in those directories (saved crash inputs) are left alone.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "census/user_file.h"
#include "support/user_file_builder.h"

namespace {

namespace fs = std::filesystem;
using glimvor::testing::makeSampleBbs;
using glimvor::testing::makeUserFile;
using glimvor::testing::makeUserRecord;

bool failed = false;

void writeSeed(const fs::path& directory, const std::string& name, const std::string& bytes) {
  std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", (directory / name).c_str());
    failed = true;
  }
}

// The four header bytes of fuzz_user_file: year, run options, read-error point.
std::string userFileHeader(int year, unsigned options, unsigned failByte) {
  const int value = year - 1900;
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8), static_cast<char>(options),
          static_cast<char>(failByte)};
}

// The forty count bytes of fuzz_bulletin_lines.
std::string counts(const std::array<std::uint32_t, glimvor::census::kAgeGroupCount>& bands) {
  std::string bytes;
  for (const std::uint32_t n : bands) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  return bytes;
}

void settingsSeeds(const fs::path& directory) {
  writeSeed(directory, "sample.cfg", makeSampleBbs().settingsFile);
  writeSeed(directory, "cr-only-line-ends.cfg", "Example BBS\rThe Sysop\rDATA\\\r");
  writeSeed(directory, "first-line-130.cfg",
            "Example BBS\t" + std::string(114, 'y') + "WXYZ\r\nThe Sysop\r\nDATA\\\r\n");
  writeSeed(directory, "first-line-126.cfg", std::string(126, 'a') + "\r\nThe Sysop\r\nDATA\\\r\n");
  writeSeed(directory, "end-of-file-mark.cfg", "Example BBS\r\n\x1AThe Sysop\r\nDATA\\\r\n");
  writeSeed(directory, "code-page-437.cfg", "Caf\x82 BBS \x80\xFF\x7F\r\nJos\x82\r\nD\xA4 X\\\r\n");
}

void userFileSeeds(const fs::path& directory) {
  const std::string sample = makeSampleBbs().userFile;
  writeSeed(directory, "sample-3-records", userFileHeader(2026, 0, 255) + sample.substr(0, 3 * glimvor::census::kRecordSize));
  writeSeed(directory, "empty", userFileHeader(1995, 0, 255));
  // Two records and part of a third; the read error strikes in the second.
  const std::string partial = makeUserRecord("01-01-85", 9).substr(0, 100);
  writeSeed(directory, "two-records-and-100-bytes",
            userFileHeader(1995, 0, 128) + makeUserFile({"12-25-70", "06-30-24"}) + partial);
  // Year texts that are not two plain digits, and stored lengths out of range.
  writeSeed(directory, "odd-dates",
            userFileHeader(1995, 0x60, 255) + makeUserFile({"5/3/65", "01-01- 7", "1-01-85", "01-01--5", "01-01-+5", ""}) +
                makeUserRecord("01-01-85", -3, 7) + makeUserRecord("01-01-85", 9, 8) +
                makeUserRecord("01-01-85", 127, 9));
  // After 2000: 00 would make the user 125, so it means 2000; 99 stays 1999.
  writeSeed(directory, "year-2025-data-directory", userFileHeader(2025, 0x50, 255) + makeUserFile({"01-01-00", "01-01-99"}));
  writeSeed(directory, "no-settings", userFileHeader(2026, 0x08, 255) + makeUserFile({"02-02-02"}));
  writeSeed(directory, "tiled-over-several-reads", userFileHeader(1999, 0x07, 200) + makeUserFile({"07-04-76"}));
  // A bulletin operation fails: the ANS write in a first run, the ASC flush
  // in a second run over existing bulletins.
  writeSeed(directory, "failing-ans-write", userFileHeader(1995, 0x80, 1) + makeUserFile({"01-01-85"}));
  writeSeed(directory, "failing-asc-flush-over-old", userFileHeader(1995, 0xC0, 7) + makeUserFile({"01-01-85"}));
}

void bulletinLineSeeds(const fs::path& directory) {
  writeSeed(directory, "sample", counts({3, 12, 40, 25, 18, 22, 9, 4, 1, 3}) + "Example BBS");
  writeSeed(directory, "nothing", counts({}));
  writeSeed(directory, "total-101", counts({1, 3, 4}) + "A B");
  writeSeed(directory, "total-99", counts({0, 1, 0, 1, 0, 1}) + "the  end");
  writeSeed(directory, "name-of-22", counts({21, 19}) + "ABCDEFGHIJKLMNOPQRSTUV");
  writeSeed(directory, "offset-0", counts({13, 187}) + "ABCDEFGHIJ   KLMNOPQRST    ");
  writeSeed(directory, "spaces-only", counts({39999}) + std::string(49, ' '));
  writeSeed(directory, "code-page-437",
            counts({39999, 39999, 39999, 39999, 39999, 39999, 39999, 39999, 39999, 39999}) +
                "Caf\x82 \xB3\xC4\xCD\x1B[2J\x7F\xFF abc");
}

// Histories: censuses as a run writes them, across offsets, with lines that
// are kept but not used and one too long to keep.
void historySeeds(const fs::path& directory) {
  const auto census = [](const char* countedAt, const char* records) {
    return std::string("{\"format\":1,\"bbs_name\":\"Example BBS\",\"counted_at\":\"") + countedAt +
           "\",\"records\":" + records + ",\"bands\":[{\"label\":\"10 and Under\",\"min_age\":null}]}\n";
  };
  writeSeed(directory, "two-censuses", census("2026-10-25T02:30:00+02:00", "137") + census("2026-10-25T02:10:00+01:00", "140"));
  writeSeed(directory, "unused-lines", census("1979-12-31T23:59:59Z", "5") + census("9999-01-01T00:00:00Z", "5") +
                                        census("2020-01-01T00:00:00Z", "999999999") + census("2020-02-30T00:00:00Z", "1") +
                                        "{\"format\":1,\"year\":2020,\"records\":3}\nnot json\n\n");
  writeSeed(directory, "long-line", std::string(4097, 'x') + "\n" + census("2020-01-01T00:00:00.5z", "0"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  const fs::path root = argv[1];
  const std::vector<std::pair<const char*, void (*)(const fs::path&)>> targets = {
      {"settings", settingsSeeds}, {"user_file", userFileSeeds}, {"bulletin_lines", bulletinLineSeeds},
      {"history", historySeeds}};
  for (const auto& [name, write] : targets) {
    std::error_code error;
    fs::create_directories(root / name, error);
    if (error) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot create %s: %s\n", (root / name).c_str(), error.message().c_str());
      return 1;
    }
    write(root / name);
  }
  return failed ? 1 : 0;
}
