#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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
  // In the help "  -C, --directory=DIR" or "      --html", in the man page
  // ".BR \-C ", " \-\-directory =" or ".B \-\-html", each after ".TP".
  const std::set<std::string> helpOptions = matchesOf(helpPart("  -C"), std::regex(R"(\n  (-\w), )"));
  const std::set<std::string> helpLongOptions = matchesOf(helpPart("  -C"), std::regex(R"(\n  (?:-\w,|   ) --(\w+))"));
  const std::string manOptions = manSection("OPTIONS");
  EXPECT_EQ(matchesOf(manOptions, std::regex(R"(\.BR \\(-\w) )")), helpOptions);
  EXPECT_EQ(matchesOf(manOptions, std::regex(R"(\.TP\n\.BR? (?:\\-\w ", " )?\\-\\-(\w+))")), helpLongOptions);
  EXPECT_EQ(helpOptions.size(), 7u);
  EXPECT_EQ(helpLongOptions.size(), 10u);

  const std::set<std::string> helpStatuses = matchesOf(helpPart("Exit status:"), std::regex(R"(\n  (\d)  )"));
  EXPECT_EQ(matchesOf(manSection("EXIT STATUS"), std::regex(R"(\n\.B (\d)\n)")), helpStatuses);
  EXPECT_EQ(helpStatuses, (std::set<std::string>{"0", "1", "2"}));
}

// The README's section under `heading`, up to the next one of its level.
std::string readmeSection(const std::string& heading) {
  const std::string readme = testing::readFile(std::string(GLIMVOR_SOURCE_DIR) + "/README.md");
  const std::size_t start = readme.find("\n" + heading + "\n");
  if (start == std::string::npos) return "";
  return readme.substr(start, readme.find("\n## ", start + 1) - start);
}

// `text` with the man page's "\-" as "-" and without the README's backquotes.
std::string plain(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  return std::regex_replace(text, std::regex("`"), "");
}

TEST(Documentation, EveryLongOptionTheDocumentsShowIsUnderstoodOrSaidToBeAmbiguous) {
  for (const std::string& text : {plain(readmeSection("## Command line")), plain(manSection("OPTIONS"))}) {
    for (const std::string& name : matchesOf(text, std::regex(R"((--[a-z][a-z-]*))"))) {
      SCOPED_TRACE(name);
      const bool saidAmbiguous = std::regex_search(text, std::regex(name + R"(\s+is\s+ambiguous)"));
      // A value after it, for the options that take one; a stray argument otherwise.
      const std::vector<std::string_view> arguments = {name, "x"};
      const run::CommandLine line = run::parseCommandLine(arguments);
      EXPECT_EQ(line.problem.find("ambiguous") != std::string::npos, saidAmbiguous) << line.problem;
      EXPECT_EQ(line.problem.find("unrecognized"), std::string::npos) << line.problem;
    }
  }
}

TEST(Documentation, TheExamplesCommandLinesAreUnderstood) {
  int commandLines = 0;
  for (const char* example : {"/examples/cron/crontab", "/examples/systemd/glimvor@.service"}) {
    std::istringstream lines(testing::readFile(std::string(GLIMVOR_SOURCE_DIR) + example));
    for (std::string text; std::getline(lines, text);) {
      const std::size_t at = text.find("glimvor -");
      if (at == std::string::npos || text.find('"') != std::string::npos) continue;
      SCOPED_TRACE(text);
      std::istringstream words(std::regex_replace(text.substr(at + 8), std::regex("%f"), "/srv/bbs"));
      std::vector<std::string> kept;
      for (std::string word; words >> word;) kept.push_back(word);
      const std::vector<std::string_view> arguments(kept.begin(), kept.end());
      EXPECT_EQ(run::parseCommandLine(arguments).action, run::CommandLine::Action::Run);
      ++commandLines;
    }
  }
  EXPECT_EQ(commandLines, 8) << "a plain line and a commented -b line, --html line and --history line in each";
}

// sudo clears $PWD, so root from inside the directory must name it; the way that
// works is shown where a new sysop looks first.
TEST(Documentation, TheHelpTheQuickStartAndTheManPageShowTheSudoForm) {
  const std::string form = "sudo glimvor -C \"$PWD\"";
  EXPECT_NE(std::string(run::kUsage).find(form), std::string::npos);
  EXPECT_NE(plain(readmeSection("## Quick start")).find(form), std::string::npos);
  EXPECT_NE(std::regex_replace(plain(manSection("OPTIONS")), std::regex(R"(\\\(dq)"), "\"").find(form),
            std::string::npos);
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
