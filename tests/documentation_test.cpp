#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "run/command_line.h"
#include "support/disk_files.h"

namespace glimvor {
namespace {

std::set<std::string> matchesOf(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1].str());
  }
  return found;
}

// The man page's section `name`, up to the next one.
std::string manSection(const std::string& name) {
  const std::string page = testing::readFile(std::string(GLIMVOR_SOURCE_DIR) + "/doc/glimvor.1");
  const std::size_t start = page.find(".SH " + name + "\n");
  if (start == std::string::npos) return "";
  return page.substr(start, page.find("\n.SH ", start + 1) - start);
}

// The help's text from the line that starts with `heading` to the next empty line.
std::string helpPart(const std::string& heading) {
  const std::string help(run::kUsage);
  const std::size_t start = help.find("\n" + heading);
  if (start == std::string::npos) return "";
  return help.substr(start, help.find("\n\n", start + 1) - start);
}

TEST(Documentation, TheManPageNamesTheOptionsAndStatusesTheHelpNames) {
  // In the help "  -C, --directory=DIR", in the man page ".BR \-C ", " \-\-directory =".
  const std::set<std::string> helpOptions = matchesOf(helpPart("  -C"), std::regex(R"(\n  (-\w), )"));
  const std::set<std::string> helpLongOptions = matchesOf(helpPart("  -C"), std::regex(R"(, --(\w+))"));
  const std::string manOptions = manSection("OPTIONS");
  EXPECT_EQ(matchesOf(manOptions, std::regex(R"(\.BR \\(-\w) )")), helpOptions);
  EXPECT_EQ(matchesOf(manOptions, std::regex(R"(\.BR \\-\w ", " \\-\\-(\w+))")), helpLongOptions);
  EXPECT_EQ(helpOptions.size(), 4u);

  const std::set<std::string> helpStatuses = matchesOf(helpPart("Exit status:"), std::regex(R"(\n  (\d)  )"));
  EXPECT_EQ(matchesOf(manSection("EXIT STATUS"), std::regex(R"(\n\.B (\d)\n)")), helpStatuses);
  EXPECT_EQ(helpStatuses, (std::set<std::string>{"0", "1", "2"}));
}

TEST(Documentation, TheHelpFitsAnEightyColumnTerminal) {
  const std::string help(run::kUsage);
  std::size_t start = 0;
  while (start < help.size()) {
    const std::size_t end = help.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the help must end in a line break";
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace glimvor
