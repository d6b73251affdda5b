/*
 * Serves reads from a window of stream bytes and refills it from the wanted position when that
 * lies outside. Read copies what the window holds and loops for the rest, so one request may span
 * several fills. What the window cannot serve goes to ReadStream, which remembers the stream's
 * position in At to avoid needless seeks.
 */
#include "writer/StoreReader.h"

#include <cstring>

namespace quombix {

StoreReader::StoreReader(Stream& stream, std::uint8_t* window, std::uint32_t size)
    : Source(stream), Window(window), Size(window != nullptr ? size : 0), End(stream.Size()) {}

void StoreReader::Read(std::int32_t position, std::uint8_t* out, std::uint32_t count) {
  while (count > 0) {
    if (position >= Start && position < Start + static_cast<std::int32_t>(Held)) {
      const auto offset = static_cast<std::uint32_t>(position - Start);
      const std::uint32_t take = count < Held - offset ? count : Held - offset;
      std::memcpy(out, Window + offset, take);
      position += static_cast<std::int32_t>(take);
      out += take;
      count -= take;
      continue;
    }
    const std::int32_t left = End - position;
    if (Size == 0 || position < 0 || left <= 0 || Source.Status != 0) return ReadStream(position, out, count);
    // The window from here, as far as the stream goes.
    const std::uint32_t n = static_cast<std::uint32_t>(left) < Size ? static_cast<std::uint32_t>(left) : Size;
    // Held stays 0 while the window is overwritten, so that a failed fill is not taken for stream
    // bytes later.
    Held = 0;
    ReadStream(position, Window, n);
    if (Source.Status != 0) return ReadStream(position, out, count);
    Start = position;
    Held = n;
  }
}

void StoreReader::ReadStream(std::int32_t position, std::uint8_t* out, std::uint32_t count) {
  if (position != At) Source.Seek(position);
  while (count > 0) {
    const auto piece = static_cast<std::uint16_t>(count > 0xFFFF ? 0xFFFF : count);
    Source.Read(out, piece);
    out += piece;
    count -= piece;
    position += piece;
  }
  // After a failure the position is unknown; -1 equals no valid position, so the next read at one
  // seeks first.
  At = Source.Status == 0 ? position : -1;
}

}  // namespace quombix
