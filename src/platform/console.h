#pragma once

#include <string>
#include <string_view>

namespace glimvor::platform {

// The DOS text console on an ANSI terminal: output is gathered here and handed
// to the device by the subclass. Every "\n" leaves as CR LF, so the cursor goes
// to column 1 of the next row exactly as it did under DOS.
class Console {
 public:
  Console();
  virtual ~Console() = default;

  // Clears the screen and puts the cursor at column 1, row 1.
  void clearScreen();
  // Columns and rows count from 1, column 1 at the left edge.
  void moveCursor(int column, int row);
  void write(std::string_view text);
  // The number in decimal, as "%d" prints it.
  void writeNumber(int value);

  // Shows at once, in one single device write, everything written since the
  // last present(), where the console is a screen; elsewhere output stays
  // buffered until enough has gathered.
  void present();
  // Hands every byte still gathered to the device.
  void flush();

  // One line on the error stream, after all console output so far.
  virtual void reportError(std::string_view line) = 0;
  // Text for standard output exactly as given, after all console output so
  // far: no CR is added, and silence() does not hold it back.
  virtual void printText(std::string_view text) = 0;

  // From now on the screen output is dropped; errors still go out.
  void silence() { silenced_ = true; }

 protected:
  virtual bool isScreen() const = 0;
  virtual void deliver(std::string_view bytes) = 0;

 private:
  std::string pending_;
  bool silenced_ = false;
};

}  // namespace glimvor::platform
