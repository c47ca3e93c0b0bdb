#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "run/command_line.h"
#include "support/disk_files.h"
#include "support/program_run.h"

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

// The glimvor command lines the README shows, each from "glimvor " to the end
// of its code span or line.
std::string readmeCommandLines() {
  const std::string readme = testing::readFile(std::string(GLIMVOR_SOURCE_DIR) + "/README.md");
  std::string lines;
  for (const std::string& line : matchesOf(readme, std::regex("(glimvor [^`\n]*)"))) lines += line + "\n";
  return lines;
}

TEST(Documentation, EveryLongOptionTheDocumentsShowIsUnderstoodOrSaidToBeAmbiguous) {
  for (const std::string& text : {plain(readmeCommandLines()), plain(manSection("OPTIONS"))}) {
    ASSERT_NE(text.find("--"), std::string::npos);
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

// On an 80x25 terminal the help and the prompt after it fit one screen.
TEST(Documentation, TheHelpFitsOneScreenOfAnEightyByTwentyFiveTerminal) {
  const std::string help(run::kUsage);
  std::size_t start = 0;
  int lines = 0;
  while (start < help.size()) {
    const std::size_t end = help.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the help must end in a line break";
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    ++lines;
    start = end + 1;
  }
  EXPECT_LE(lines, 24);
}

// The README is read in one sitting; the reference is the man page.
TEST(Documentation, TheReadmeStaysShortAndKeepsItsTwoCommandsFirst) {
  const std::string readme = testing::readFile(std::string(GLIMVOR_SOURCE_DIR) + "/README.md");
  EXPECT_LE(readme.size(), 15000u);
  // .ci/run takes the second indented line as the test command.
  std::vector<std::string> indented;
  std::istringstream lines(readme);
  for (std::string line; std::getline(lines, line) && indented.size() < 2;) {
    if (line.starts_with("    ") && line.size() > 4 && line[4] != ' ') indented.push_back(line.substr(4));
  }
  ASSERT_EQ(indented.size(), 2u);
  EXPECT_TRUE(indented[0].starts_with("tools/install-deps && ")) << indented[0];
  EXPECT_NE(indented[0].find("build/src/glimvor -C examples/sample-bbs"), std::string::npos) << indented[0];
  EXPECT_TRUE(indented[1].starts_with("tools/install-deps && ")) << indented[1];
  EXPECT_NE(indented[1].find("ctest --test-dir build"), std::string::npos) << indented[1];
}

TEST(Documentation, TheManPageHasTheSectionsOfAReference) {
  const std::string page = testing::readFile(std::string(GLIMVOR_SOURCE_DIR) + "/doc/glimvor.1");
  std::vector<std::string> sections;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".SH ")) sections.push_back(line.substr(4));
  }
  EXPECT_EQ(sections, (std::vector<std::string>{"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                                                "ENVIRONMENT", "FILES", "SECURITY", "EXAMPLES", "SEE ALSO"}));
}

TEST(Documentation, TheManPageFormatsWithoutAWarning) {
  const std::filesystem::path source(GLIMVOR_SOURCE_DIR);
  if (testing::runCommand({"sh", "-c", "command -v groff"}, source).exitStatus != 0) {
    GTEST_SKIP() << "groff is missing (tools/install-deps installs groff-base), so the man page is not formatted";
  }
  const testing::ProgramRun run = testing::runCommand({"groff", "-man", "-ww", "-z", "doc/glimvor.1"}, source);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errors, "");
}

// The string literals of a C++ source, comments and character literals aside.
std::vector<std::string> stringLiteralsOf(const std::string& code) {
  static const std::regex token(R"("(?:[^"\\\n]|\\.)*"|//[^\n]*|/\*[\s\S]*?\*/|'(?:[^'\\\n]|\\.)*')");
  std::vector<std::string> literals;
  for (auto it = std::sregex_iterator(code.begin(), code.end(), token); it != std::sregex_iterator(); ++it) {
    if (it->str().front() == '"') literals.push_back(it->str());
  }
  return literals;
}

// Unix, MS-DOS, the kernel's calls and -C/--directory say directory; so does
// everything the sysop reads.
TEST(Documentation, NeitherTheProgramNorItsDocumentsSayFolder) {
  const std::regex folder("folder", std::regex::icase);
  const std::filesystem::path source(GLIMVOR_SOURCE_DIR);
  EXPECT_FALSE(std::regex_search(std::string(run::kUsage), folder));
  int sources = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source / "src")) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".cpp" && extension != ".h" && extension != ".in") continue;
    ++sources;
    for (const std::string& literal : stringLiteralsOf(testing::readFile(entry.path().string()))) {
      EXPECT_FALSE(std::regex_search(literal, folder)) << entry.path().string() << ": " << literal;
    }
  }
  EXPECT_GT(sources, 0);
  for (const char* document : {"README.md", "CONTRIBUTING.md", "bench/README.md", "doc/glimvor.1",
                               "doc/glimvor-census.schema.json", "examples/cron/crontab",
                               "examples/systemd/glimvor@.service", "examples/systemd/glimvor@.timer",
                               "debian/control"}) {
    SCOPED_TRACE(document);
    std::istringstream lines(testing::readFile((source / document).string()));
    for (std::string line; std::getline(lines, line);) EXPECT_FALSE(std::regex_search(line, folder)) << line;
  }
}

}  // namespace
}  // namespace glimvor
