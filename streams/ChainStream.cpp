#include "streams/ChainStream.h"

#include <cstdint>

namespace quombix {

ChainStream::ChainStream(Stream* first, Stream* second) : FilterStream(first), Second(second) {
  CheckSecond();
  FirstSize = FilterStream::Size();
  if (Status == 0) SecondStart = Second->Position();
  Offset = FirstSize;
}

ChainStream::~ChainStream() {
  Flush();
  FlushedOnDestroy = true;
  delete Second;
  Second = nullptr;
}

void ChainStream::CheckSecond() {
  if (Second->Status != 0) SetError(ErrSecond, Second->Status);
}

bool ChainStream::CheckStatus() {
  if (FilterStream::CheckStatus() && Second->Status != 0) Second->ClearError();
  return Status == 0;
}

void ChainStream::Flush() {
  FilterStream::Flush();
  if (Status != 0) return;
  Second->Flush();
  CheckSecond();
}

std::int32_t ChainStream::Size() {
  if (!CheckStatus()) return 0;
  std::int32_t size = FirstSize + (Second->Size() - SecondStart);
  CheckSecond();
  return size;
}

void ChainStream::Seek(std::int32_t position) {
  if (position < FirstSize) {
    FilterStream::Seek(position);
  } else if (CheckStatus()) {
    Second->Seek(position - FirstSize + SecondStart);
    CheckSecond();
  }
  if (Status == 0) Offset = position;
}

void ChainStream::Read(void* buffer, std::uint16_t count) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::uint16_t n = 0;
  if (Offset < FirstSize) {
    n = count;
    if (FirstSize - Offset < n) n = static_cast<std::uint16_t>(FirstSize - Offset);
    FilterStream::Read(bytes, n);
    count = static_cast<std::uint16_t>(count - n);
    Offset += n;
    if (count > 0) Second->Seek(SecondStart);
  }
  if (count > 0 && Status == 0) {
    if (Offset == FirstSize) Second->Seek(SecondStart);
    Second->Read(bytes + n, count);
    CheckSecond();
    Offset += count;
  }
}

void ChainStream::Write(const void* buffer, std::uint16_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::uint16_t n = 0;
  if (Offset < FirstSize) {
    n = count;
    if (FirstSize - Offset < n) n = static_cast<std::uint16_t>(FirstSize - Offset);
    FilterStream::Write(bytes, n);
    count = static_cast<std::uint16_t>(count - n);
    Offset += n;
    if (count > 0) Second->Seek(SecondStart);
  }
  if (count > 0 && Status == 0) {
    if (Offset == FirstSize) Second->Seek(SecondStart);
    Second->Write(bytes + n, count);
    CheckSecond();
    Offset += count;
  }
}

void ChainStream::Truncate() {
  if (Offset < FirstSize) {
    SetError(ErrTruncate, 0);
  } else if (CheckStatus()) {
    // Second may still be where a transfer that ended exactly at FirstSize
    // left it, so it is put at the chain's position first.
    Second->Seek(Offset - FirstSize + SecondStart);
    if (Second->Status == 0) Second->Truncate();
    CheckSecond();
  }
}

}  // namespace quombix
