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

namespace {

// A transfer of count bytes at the chain's Offset, split at the join: the
// part before FirstSize goes through first(count), the rest through
// second(done, count), done being the bytes already moved. Second is put at
// SecondStart when the transfer reaches it from the first part or begins at
// the join.
template <typename First, typename Second>
void Transfer(ChainStream& chain, std::uint16_t count, First first, Second second) {
  std::uint16_t n = 0;
  if (chain.Offset < chain.FirstSize) {
    n = count;
    if (chain.FirstSize - chain.Offset < n) n = static_cast<std::uint16_t>(chain.FirstSize - chain.Offset);
    first(n);
    count = static_cast<std::uint16_t>(count - n);
    chain.Offset += n;
    if (count > 0) chain.Second->Seek(chain.SecondStart);
  }
  if (count > 0 && chain.Status == 0) {
    if (chain.Offset == chain.FirstSize) chain.Second->Seek(chain.SecondStart);
    second(n, count);
    chain.CheckSecond();
    chain.Offset += count;
  }
}

}  // namespace

void ChainStream::Read(void* buffer, std::uint16_t count) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  Transfer(
      *this, count, [&](std::uint16_t n) { FilterStream::Read(bytes, n); },
      [&](std::uint16_t done, std::uint16_t n) { Second->Read(bytes + done, n); });
}

void ChainStream::Write(const void* buffer, std::uint16_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  Transfer(
      *this, count, [&](std::uint16_t n) { FilterStream::Write(bytes, n); },
      [&](std::uint16_t done, std::uint16_t n) { Second->Write(bytes + done, n); });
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
