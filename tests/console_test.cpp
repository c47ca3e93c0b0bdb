#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory/recording_console.h"

namespace glimvor::platform {
namespace {

TEST(Console, SpeaksAnsiAndEndsLinesWithCrLf) {
  RecordingConsole console;
  console.clearScreen();
  console.moveCursor(13, 6);
  console.write("a\nb\n\n");
  console.flush();
  EXPECT_EQ(console.output, "\x1b[2J\x1b[H\x1b[6;13Ha\r\nb\r\n\r\n");
}

TEST(Console, OnAScreenEachPresentIsOneWriteElsewhereOutputWaits) {
  RecordingConsole screen(true);
  RecordingConsole pipe(false);
  for (RecordingConsole* console : {&screen, &pipe}) {
    console->write("x");
    console->present();
    console->moveCursor(1, 1);
    console->write("y");
    console->present();
  }
  EXPECT_EQ(screen.writes, (std::vector<std::string>{"x", "\x1b[1;1Hy"}));
  EXPECT_TRUE(pipe.writes.empty());
  pipe.flush();
  EXPECT_EQ(pipe.output, screen.output);
  EXPECT_EQ(pipe.writes.size(), 1u);
}

TEST(Console, BufferedOutputGoesOutInLargePieces) {
  RecordingConsole pipe(false);
  for (int i = 0; i < 100000; ++i) {
    pipe.write("0123456789");
    pipe.present();
  }
  pipe.flush();
  EXPECT_EQ(pipe.output.size(), 1000000u);
  EXPECT_LT(pipe.writes.size(), 20u);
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
