#pragma once
// Reads a stream forwards through a window of the caller's: the records of
// many short topics then cost one read of the stream per window, not one
// (through every layer of the stream) for each head, text and list. Each
// byte is read from the stream once and copied out once, as a read through
// the stream's own buffer would be. For the final write, which reads the
// builder's store in order and nothing else meanwhile.

#include <cstdint>

#include "streams/Stream.h"

namespace quombix {

class StoreReader {
 public:
  // window: size bytes for the reader's use; with none (size 0) every read
  // goes to the stream. The stream's size is taken now: nothing writes it
  // while the reader is in use.
  StoreReader(Stream& stream, std::uint8_t* window, std::uint32_t size);

  // The count bytes at position into out, as the stream's Seek and Read
  // would give them: what lies past the stream's end, or fails to be read,
  // is read from the stream itself, whose Status then says why.
  void Read(std::int32_t position, std::uint8_t* out, std::uint32_t count);

 private:
  // Straight from the stream, in pieces of at most 65535 bytes.
  void ReadStream(std::int32_t position, std::uint8_t* out, std::uint32_t count);

  Stream& Source;
  std::uint8_t* const Window;
  const std::uint32_t Size;
  const std::int32_t End;   // the stream's size
  std::int32_t Start = 0;   // stream position of Window[0]
  std::uint32_t Held = 0;   // bytes of the window that hold the stream's
  std::int32_t At = -1;     // where the stream stands, when known
};

}  // namespace quombix
