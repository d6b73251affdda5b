#pragma once
// Two streams presented as one: the whole of the first part, followed by the
// second part from the position it had when the chain was made. A work stream
// makes one each time its storage is full (old storage first, the new block
// second), so chains nest on the first side and the newest block is always
// the second part of the outermost chain.
//
// The chain owns both parts. The first part is the filter's Base; the second
// part is positioned by the chain only on a seek at or past FirstSize and at
// the start of a transfer that crosses into it or begins exactly at FirstSize.

#include "streams/FilterStream.h"

namespace quombix {

class ChainStream : public FilterStream {
 public:
  // Takes over both streams; positioned at the end of the first part.
  ChainStream(Stream* first, Stream* second);
  // Flushes, then destroys the second part and then the first.
  ~ChainStream() override;

  // First part, then (while healthy) the second; a second-part failure is ErrSecond.
  void Flush() override;
  // The chain's own offset, without checks.
  std::int32_t Position() override { return Offset; }
  std::int32_t Size() override;
  // Transfers split at FirstSize. The offset moves by the full count, also on
  // failure; the position is then meaningless until the owner seeks.
  void Read(void* buffer, std::uint16_t count) override;
  void Seek(std::int32_t position) override;
  // Only inside the second part: inside the first part it fails with ErrTruncate.
  void Truncate() override;
  void Write(const void* buffer, std::uint16_t count) override;
  // The filter's check, which also clears a stale error of the second part.
  bool CheckStatus() override;

  // Copies a failure of the second part up as ErrSecond.
  void CheckSecond();

  Stream* Second = nullptr;      // the second part, owned
  std::int32_t SecondStart = 0;  // Second's position that is chain position FirstSize
  std::int32_t Offset = 0;       // the chain's current position
  std::int32_t FirstSize = 0;    // size of the first part, fixed at construction
};

}  // namespace quombix
