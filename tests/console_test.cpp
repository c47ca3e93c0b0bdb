#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory/recording_console.h"

namespace glimvor::platform {
namespace {

TEST(Console, SpeaksAnsiAndEndsLinesWithCrLf) {
  RecordingConsole console;
  console.clearScreen();
  console.write("a\nb\n\n");
  console.present();
  EXPECT_EQ(console.output, "\x1b[2J\x1b[Ha\r\nb\r\n\r\n");
}

// Nothing reaches the device before present(), and then all of it at once.
TEST(Console, EachPresentIsOneWriteOfWhatWasWritten) {
  for (const bool screen : {true, false}) {
    SCOPED_TRACE(screen ? "screen" : "file");
    RecordingConsole console(screen);
    console.write("x");
    EXPECT_TRUE(console.writes.empty());
    console.present();
    console.write("\x1b[1;1H");
    console.write("y\n");
    console.present();
    console.present();  // nothing written since: no empty write
    EXPECT_EQ(console.writes, (std::vector<std::string>{"x", "\x1b[1;1Hy\r\n"}));
  }
}

// On a screen an error line and what follows the run start on lines of
// their own; off a screen the output stays exactly as it was written.
TEST(Console, OnAScreenErrorsAndTheEndStartOnTheirOwnLine) {
  struct Case {
    bool screen;
    std::string output;
  };
  for (const Case& c : {Case{true, "Processing: 7\r\nmore\r\n"}, Case{false, "Processing: 7more"}}) {
    SCOPED_TRACE(c.screen ? "screen" : "file");
    RecordingConsole console(c.screen);
    console.write("Processing: 7");
    console.present();
    console.reportError("glimvor: cannot write GLIMVORS.ANS: No space left on device");
    console.reportError("glimvor: cannot write GLIMVORS.ASC: No space left on device");
    console.write("more");
    console.finishLine();
    console.finishLine();  // a line already ended is not ended again
    EXPECT_EQ(console.output, c.output);
    EXPECT_EQ(console.errors.size(), 2u);
  }
}

}  // namespace
}  // namespace glimvor::platform
