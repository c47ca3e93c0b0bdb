#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace glimvor::platform {

// A piece of output of 8 to 16 bytes held by value, as its first eight and its
// last eight bytes; they overlap when it is shorter than 16, and there the
// bytes of `last` are the ones that count. Something redrawn often can change
// a byte of it with arithmetic on a word and hand it over without reading
// back from memory the bytes it just changed one by one, which stalls the
// processor until that store is done (the redraw took twice as long).
struct ShortBytes {
  static constexpr std::size_t kWord = 8;
  static constexpr std::size_t kMinSize = kWord;
  static constexpr std::size_t kMaxSize = 2 * kWord;
  // Where the last byte of the piece sits in `last`, in bits.
  static constexpr int kLastByteShift = std::endian::native == std::endian::little ? 56 : 0;

  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::size_t size = 0;

  // `bytes` must be kMinSize to kMaxSize long.
  static ShortBytes of(std::string_view bytes);
};

// The DOS text console on an ANSI terminal: output is gathered here and handed
// to the device by the subclass. Every "\n" leaves as CR LF, so the cursor goes
// to column 1 of the next row exactly as it did under DOS.
class Console {
 public:
  Console();
  virtual ~Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The bytes that move the cursor to `column`, `row`; for output drawn again
  // and again at one place, which builds them once and hands them to writeRaw.
  static std::string cursorMoveBytes(int column, int row);

  // Clears the screen and puts the cursor at column 1, row 1.
  void clearScreen();
  // Columns and rows count from 1, column 1 at the left edge.
  void moveCursor(int column, int row);
  // Writes `text` at the cursor, each "\n" as CR LF.
  void write(std::string_view text);
  // The number in decimal, as "%d" prints it.
  void writeNumber(int value);
  // Bytes already in the device's form, with no "\n" among them: taken as
  // they are, in one copy.
  void writeRaw(std::string_view bytes);
  // The same for a short piece, in two stores; false, with nothing taken,
  // where the buffer would first have to grow.
  bool writeRawIfRoom(const ShortBytes& bytes);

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

  void appendGrowing(std::string_view bytes);
  void presentGathered();

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  // How much gathered output makes present() hand it over: any at all on a
  // screen, a full piece elsewhere. 0 until the first present() has asked
  // isScreen(), which present() asks only that once.
  std::size_t flushAt_ = 0;
  bool silenced_ = false;
  // The last byte that reached the device was not a line break.
  bool midLine_ = false;
};

// The calls of every counter redraw stay here, where the compiler can fold
// them into the caller: a redraw is two stores and a test or two.
inline bool Console::writeRawIfRoom(const ShortBytes& bytes) {
  // Read before the stores into the buffer, which could alias anything.
  const ShortBytes piece = bytes;
  const std::size_t used = used_;
  if (ShortBytes::kMaxSize > capacity_ - used) return false;
  char* const to = buffer_.get() + used;
  std::memcpy(to, &piece.first, ShortBytes::kWord);
  std::memcpy(to + piece.size - ShortBytes::kWord, &piece.last, ShortBytes::kWord);
  used_ = used + piece.size;
  return true;
}

inline void Console::present() {
  if (used_ >= flushAt_) presentGathered();
}

}  // namespace glimvor::platform
