#pragma once

#include <string>
#include <string_view>

namespace glimvor::platform {

// The DOS text console on an ANSI terminal: output is gathered here and handed
// to the device by the subclass at present(). Every "\n" leaves as CR LF, so
// the cursor goes to column 1 of the next row exactly as it did under DOS.
class Console {
 public:
  Console() = default;
  virtual ~Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Clears the screen and puts the cursor at column 1, row 1.
  void clearScreen();
  // Writes `text` at the cursor, each "\n" as CR LF; other bytes, the
  // sequences of platform/ansi.h among them, as they are.
  void write(std::string_view text);
  // Hands everything written since the last present() to the device, in one
  // single write, so that a redraw reaches the screen whole.
  void present();

  // One line on the error stream, after all console output so far; on a
  // screen it starts on a line of its own.
  void reportError(std::string_view line);
  // Ends, on a screen, the line the cursor was left on, so that what comes
  // next (the shell's prompt) starts on a line of its own; elsewhere nothing.
  void finishLine();
  // Text for standard output exactly as given, after all console output so
  // far: no CR is added, and silence() does not hold it back.
  virtual void printText(std::string_view text) = 0;

  // From now on the screen output is dropped; errors still go out.
  void silence() { silenced_ = true; }
  // Whether screen output is shown at all: on a screen, and not silenced.
  bool showsScreen() const { return !silenced_ && isScreen(); }

 protected:
  // Whether the device shows output at once; it must not change over the
  // console's life.
  virtual bool isScreen() const = 0;
  // Hands `bytes` to the device in one write.
  virtual void deliver(std::string_view bytes) = 0;
  // Hands one error line (without its line break) to the error stream.
  virtual void deliverError(std::string_view line) = 0;

 private:
  std::string gathered_;  // written, not yet presented
  bool silenced_ = false;
  // The last byte that reached the device was not a line break.
  bool midLine_ = false;
};

}  // namespace glimvor::platform
