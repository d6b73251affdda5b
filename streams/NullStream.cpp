/*
 * Serves reads from one constant byte, advancing only the position.
 */
#include "streams/NullStream.h"

#include <cstring>

namespace quombix {

void NullStream::Read(void* buffer, std::uint16_t count) {
  std::memset(buffer, FillByte, count);
  Offset += count;
}

}  // namespace quombix
