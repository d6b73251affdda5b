/*
 * Builds bulk copying and length-prefixed strings on the virtual Read and Write.
 */
#include "streams/Stream.h"

namespace quombix {

void Stream::CopyFrom(Stream& source, std::int32_t count) {
  std::uint8_t buffer[1024];
  while (count > 0) {
    // A count of 2500 moves as 1024, 1024 and 452.
    std::uint16_t n = count < 1024 ? static_cast<std::uint16_t>(count) : 1024;
    source.Read(buffer, n);
    Write(buffer, n);
    count -= n;
  }
}

void Stream::WriteString(const PString* s) {
  if (s == nullptr) {
    const std::uint8_t zero = 0;
    Write(&zero, 1);
    return;
  }
  std::uint8_t bytes[256];
  bytes[0] = static_cast<std::uint8_t>(s->size());
  for (std::size_t i = 0; i < s->size(); ++i) bytes[i + 1] = (*s)[i];
  // A single Write, so storage without room refuses length and characters together.
  Write(bytes, static_cast<std::uint16_t>(s->size() + 1));
}

}  // namespace quombix
