/*
 * Runs a page in headless Chromium and reads back what a script measured there. measuringScript
 * builds the script that a test adds to its page, dumpedDocument loads the page and returns the
 * run whose output holds the final document, and measurement extracts the text from that output.
 * contrast stands apart and works on colour strings, such as those a script has measured.
 */
#include "support/headless_browser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace glimvor::testing {

ProgramRun dumpedDocument(const std::filesystem::path& directory, const std::string& page, int width, int height) {
  // The timeout tool ends a browser that hangs, so a test fails instead of waiting forever.
  std::vector<std::string> command = {"timeout", "120", "chromium", "--headless", "--disable-gpu",
                                      "--disable-quic", "--no-first-run", "--disable-background-networking",
                                      "--disable-component-update", "--disable-sync",
                                      "--user-data-dir=" + (directory / "profile").string(),
                                      "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
  // The sandbox cannot start as root.
  if (::geteuid() == 0) command.push_back("--no-sandbox");
  command.push_back("--dump-dom");
  command.push_back("file://" + (directory / page).string());
  return runCommand(command, directory);
}

// The function wrapper keeps the script's names out of the page's own. `body` has to declare
// `lines` and end in a complete statement, because kWriteMeasured follows it directly.
std::string measuringScript(std::string_view body) {
  std::string script = "<script>\n(function () {\n";
  script += body;
  script += kWriteMeasured;
  script += "})();\n</script>\n";
  return script;
}

std::optional<std::string> measurement(const std::string& dumped) {
  // kWriteMeasured creates the element through the DOM and never spells out this tag, so its own
  // source in the dump is not mistaken for the result.
  const std::string open = "<textarea id=\"measured\">";
  const std::size_t start = dumped.find(open);
  if (start == std::string::npos) return std::nullopt;
  const std::size_t from = start + open.size();
  // With no closing tag the count becomes huge and substr stops at the end of the text.
  std::string text = dumped.substr(from, dumped.find("</textarea>", from) - from);
  // "&amp;" has to come last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand
  // first would turn it into "<".
  for (const auto& [reference, character] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    for (std::size_t at = text.find(reference); at != std::string::npos; at = text.find(reference, at + 1)) {
      text.replace(at, reference.size(), character);
    }
  }
  return text;
}

namespace {

// The relative luminance of a colour, as WCAG 2 reckons it.
double luminance(const std::string& css) {
  unsigned red = 0, green = 0, blue = 0;
  // EXPECT_EQ does not stop the test, so channels that could not be read count as 0 in the result.
  EXPECT_EQ(std::sscanf(css.c_str(), "rgb(%u, %u, %u)", &red, &green, &blue), 3) << css;
  const auto linear = [](unsigned channel) {
    const double c = channel / 255.0;
    // Dark channels take the straight part and the rest the power curve: 10 / 255 is about 0.039
    // and is divided, 11 / 255 is about 0.043 and is raised.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

}  // namespace

double contrast(const std::string& one, const std::string& other) {
  const double a = luminance(one), b = luminance(other);
  // The lighter colour goes on top, so the order of arguments does not matter. Black and white
  // give 1.05 / 0.05 = 21.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace glimvor::testing
