#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace glimvor::platform {

// The DOS text console on an ANSI terminal: output is gathered here and handed
// to the device by the subclass. Every "\n" leaves as CR LF, so the cursor goes
// to column 1 of the next row exactly as it did under DOS.
class Console {
 public:
  Console();
  virtual ~Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Clears the screen and puts the cursor at column 1, row 1.
  void clearScreen();
  // Columns and rows count from 1, column 1 at the left edge.
  void moveCursor(int column, int row);
  // Writes `text` at the cursor, each "\n" as CR LF.
  void write(std::string_view text);
  // Bytes already in the device's form, with no "\n" among them: taken as
  // they are, in one copy.
  void writeRaw(std::string_view bytes);

  // Room for exactly `n` bytes after the output gathered so far, the buffer
  // grown first where it must be; for output filled in place. Nothing in it
  // is output until commit(), and it is good only until the next call here.
  std::span<char> reserve(std::size_t n);
  // Takes the first `n` bytes of the room the last reserve() gave as output,
  // never more than that room held.
  void commit(std::size_t n);

  // Shows at once, in one single device write, everything written since the
  // last present(), where the console is a screen; elsewhere output stays
  // buffered until enough has gathered.
  void present();
  // Hands every byte still gathered to the device.
  void flush();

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
  // Off a screen, output goes out in pieces about this large.
  static constexpr std::size_t kBufferedChunk = 64 * 1024;
  // Room past a full piece for what is added before the next present(): a
  // counter redraw is under 20 bytes.
  static constexpr std::size_t kChunkSlack = 1024;

  void growFor(std::size_t n);
  void presentGathered();

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::size_t reserved_ = 0;  // the room the last reserve() gave, until commit()
  // How much gathered output makes present() hand it over: any at all on a
  // screen, a full piece elsewhere. 0 until the first present() has asked
  // isScreen(), which present() asks only that once.
  std::size_t flushAt_ = 0;
  bool silenced_ = false;
  // The last byte that reached the device was not a line break.
  bool midLine_ = false;
};

// Here, where the compiler can fold them into a caller that redraws often.
inline std::span<char> Console::reserve(std::size_t n) {
  if (n > capacity_ - used_) growFor(n);
  reserved_ = n;
  return {buffer_.get() + used_, n};
}

inline void Console::commit(std::size_t n) {
  used_ += std::min(n, reserved_);
  reserved_ = 0;
}

inline void Console::present() {
  if (used_ >= flushAt_) presentGathered();
}

}  // namespace glimvor::platform
