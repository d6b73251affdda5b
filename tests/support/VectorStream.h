#pragma once
// The in-memory stream of the tests, benchmarks and fuzz targets: a stream
// over a std::vector that grows as it is written. Its storage is not taken
// from the platform heap, so it does not show in the heap statistics.
// Origin is the position of Bytes[0], so a test can stand for a stream that
// already holds that many bytes (positions below it cannot be reached). A
// write that would take the size past FailAfter fails with ErrWrite and
// writes nothing; while Status is non-zero writes do nothing. A failed read
// zero-fills the buffer.

#include <cstdint>
#include <vector>

#include "streams/Stream.h"

namespace quombix::test {

class VectorStream : public quombix::Stream {
 public:
  std::int32_t Position() override { return Origin + Offset; }
  std::int32_t Size() override { return Origin + static_cast<std::int32_t>(Bytes.size()); }
  void Read(void* buffer, std::uint16_t count) override;
  void Seek(std::int32_t position) override;
  void Truncate() override;
  void Write(const void* buffer, std::uint16_t count) override;

  std::vector<std::uint8_t> Bytes;
  std::int32_t Origin = 0;      // stream position of Bytes[0]
  std::int32_t Offset = 0;      // current position - Origin
  std::int64_t FailAfter = -1;  // size limit in stream positions; -1: none
};

}  // namespace quombix::test
