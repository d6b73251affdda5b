/*
 * Gathers small writes in Buffer and passes them to the base as one piece through HandOver. Start
 * and Count place the collected bytes in the base, which lets Position and Size answer without a
 * hand-over; operations that depend on the base's real state hand over first.
 */
#include "streams/CollectingStream.h"

#include <cstring>
#include <new>

namespace quombix {

CollectingStream* CollectingStream::Create(Stream* base, std::uint16_t bufferSize) {
  // A size of 0 becomes 1 here, in the release and in Capacity, so the heap gets back the size it
  // gave.
  auto* buffer = static_cast<std::uint8_t*>(platform::HeapAllocate(bufferSize == 0 ? 1 : bufferSize));
  if (buffer == nullptr) return nullptr;
  auto* stream = new (std::nothrow) CollectingStream(base);
  if (stream == nullptr) {
    platform::HeapRelease(buffer, bufferSize == 0 ? 1 : bufferSize);
    return nullptr;
  }
  stream->Buffer = buffer;
  stream->Capacity = bufferSize == 0 ? 1 : bufferSize;
  return stream;
}

CollectingStream::~CollectingStream() {
  // Has to happen while Buffer still exists, because the base is written from it.
  if (Base != nullptr) CollectingStream::Flush();
  FlushedOnDestroy = true;
  platform::HeapRelease(Buffer, Capacity);
}

void CollectingStream::HandOver() {
  if (Count == 0) return;
  const std::uint16_t n = Count;
  // Cleared before anything can fail, so a failed hand-over is never repeated.
  Count = 0;
  if (Status != 0) return;
  if (Base->Status != 0) Base->ClearError();
  Base->Write(Buffer, n);
  CheckBase();
}

void CollectingStream::Flush() {
  HandOver();
  FilterStream::Flush();
}

std::int32_t CollectingStream::Position() {
  // With Start 1000, Count 50 and StartPos 200, the position is 850.
  if (Count > 0 && Status == 0) return Start + Count - StartPos;
  return FilterStream::Position();
}

std::int32_t CollectingStream::Size() {
  const std::int32_t size = FilterStream::Size();
  if (Count == 0 || Status != 0) return size;
  const std::int32_t end = Start + Count - StartPos;
  // Collected bytes may overwrite the middle of the base, so they count only where they reach past
  // its end.
  return end > size ? end : size;
}

void CollectingStream::Read(void* buffer, std::uint16_t count) {
  HandOver();
  FilterStream::Read(buffer, count);
}

void CollectingStream::Seek(std::int32_t position) {
  if (Count > 0 && Status == 0 && position == Start + Count - StartPos) return;
  HandOver();
  FilterStream::Seek(position);
}

void CollectingStream::Truncate() {
  HandOver();
  FilterStream::Truncate();
}

// The buffer is handed over only when full, so that a base written from 0
// gets every piece at a multiple of the buffer's size (a file then takes
// them in whole large pages).
void CollectingStream::Write(const void* buffer, std::uint16_t count) {
  // The usual case first: a small piece that fits after what is collected
  // (both healthy, so CheckStatus would change nothing).
  if (Count > 0 && count < Capacity - Count && Status == 0 && Base->Status == 0) {
    // A piece that would fill the buffer exactly is left to the loop below, which hands it over.
    std::memcpy(Buffer + Count, buffer, count);
    Count = static_cast<std::uint16_t>(Count + count);
    return;
  }
  if (!CheckStatus()) return;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  while (count > 0) {
    if (Count == 0) {
      // Also reached after a hand-over: with Capacity 512 and 500 collected, a write of 1000 fills
      // 12 bytes, and the other 988 go straight on.
      if (count >= Capacity) {
        FilterStream::Write(bytes, count);
        return;
      }
      // Taken with the first collected byte; it holds until the hand-over because the base is not
      // moved in between.
      Start = Base->Position();
      CheckBase();
      if (Status != 0) return;
    }
    const std::uint16_t room = static_cast<std::uint16_t>(Capacity - Count);
    const std::uint16_t n = count < room ? count : room;
    std::memcpy(Buffer + Count, bytes, n);
    Count = static_cast<std::uint16_t>(Count + n);
    bytes += n;
    count = static_cast<std::uint16_t>(count - n);
    if (Count == Capacity) {
      HandOver();
      if (Status != 0) return;
    }
  }
}

}  // namespace quombix
