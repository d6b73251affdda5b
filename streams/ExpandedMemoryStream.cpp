/*
 * Copies stream data through expanded-memory pages that are mapped one at a time. Read and Write
 * check the range first and then share one copy loop, which takes its start from Offset but leaves
 * it alone; they advance Offset only after the whole copy succeeded. Length marks the end of the
 * content and Pages the storage behind it, so Pages can grow while Length stays, when a step after
 * the growth fails.
 */
#include "streams/ExpandedMemoryStream.h"

#include <cstring>

namespace quombix {
namespace {

// Pages needed for `bytes`, at least one, capped at the 16-bit page count.
std::uint16_t PagesFor(std::int64_t bytes) {
  // Rounds up in 64 bits: 16384 bytes give 1 page, 16385 give 32768 / 16384 = 2.
  std::int64_t pages = (bytes + platform::EmsPageSize - 1) / platform::EmsPageSize;
  if (pages < 1) pages = 1;
  if (pages > 0xFFFF) pages = 0xFFFF;
  return static_cast<std::uint16_t>(pages);
}

}  // namespace

ExpandedMemoryStream::ExpandedMemoryStream(std::int32_t minSize, std::int32_t maxSize) {
  std::uint16_t minPages = PagesFor(minSize);
  MaxPages = PagesFor(maxSize);
  // A maximum below the minimum is raised to it, so the pages taken at the start never exceed the
  // cap.
  if (MaxPages < minPages) MaxPages = minPages;
  std::uint8_t code = platform::EmsAllocatePages(minPages, Handle);
  if (code != 0) {
    SetError(ErrInit, code);
    return;
  }
  // Set only after the allocation succeeded; the destructor takes Pages above 0 as proof that
  // Handle is valid.
  Pages = minPages;
}

ExpandedMemoryStream::~ExpandedMemoryStream() {
  if (Pages > 0) (void)platform::EmsDeallocatePages(Handle);
}

bool ExpandedMemoryStream::Transfer(std::uint8_t* into, const std::uint8_t* from,
                                    std::uint16_t count, std::uint8_t& code) {
  std::uint32_t at = static_cast<std::uint32_t>(Offset);
  while (count > 0) {
    auto page = static_cast<std::uint16_t>(at / platform::EmsPageSize);
    std::uint32_t within = at % platform::EmsPageSize;
    // A piece ends at the page boundary at the latest. With Offset 16380 and count 10, the first
    // round copies 4 bytes at the end of page 0 and the second 6 at the start of page 1.
    std::uint32_t n = platform::EmsPageSize - within;
    if (n > count) n = count;
    std::uint8_t* address = nullptr;
    code = platform::EmsMapPage(Handle, page, address);
    if (code != 0) return false;
    if (from != nullptr) {
      std::memcpy(address + within, from, n);
      from += n;
    } else {
      std::memcpy(into, address + within, n);
      into += n;
    }
    at += n;
    count = static_cast<std::uint16_t>(count - n);
  }
  return true;
}

void ExpandedMemoryStream::Read(void* buffer, std::uint16_t count) {
  if (Status != 0) return;
  std::uint8_t code = 0;
  // The sum is formed in 64 bits because Offset + count could overflow 32.
  if (static_cast<std::int64_t>(Offset) + count > Length) {
    SetError(ErrRead, 0);
  } else if (!Transfer(static_cast<std::uint8_t*>(buffer), nullptr, count, code)) {
    SetError(ErrRead, code);
  } else {
    Offset += count;
    return;
  }
  // Both failures arrive here, so bytes copied before a page failed to map are zeroed too.
  std::memset(buffer, 0, count);
}

void ExpandedMemoryStream::Seek(std::int32_t position) {
  if (Status != 0) return;
  if (position < 0 || position > Length) {
    SetError(ErrRead, 0);
    return;
  }
  Offset = position;
}

void ExpandedMemoryStream::Truncate() {
  if (Status != 0) return;
  Length = Offset;
}

void ExpandedMemoryStream::Write(const void* buffer, std::uint16_t count) {
  if (Status != 0) return;
  std::int64_t end = static_cast<std::int64_t>(Offset) + count;
  std::int64_t capacity = static_cast<std::int64_t>(Pages) * platform::EmsPageSize;
  if (end > capacity) {
    // Refuse up front what cannot fit, so that a refusal takes no pages.
    std::int64_t needed = (end + platform::EmsPageSize - 1) / platform::EmsPageSize;
    if (needed > MaxPages) {
      SetError(ErrWrite, 0);
      return;
    }
    // Pages already owned count towards the need; only the difference must be free.
    if (needed - Pages > platform::EmsUnallocatedPages()) {
      SetError(ErrWrite, platform::EmsNoFreePages);
      return;
    }
    while (Pages < needed) {
      std::uint8_t code = platform::EmsReallocatePages(Handle, static_cast<std::uint16_t>(Pages + 1));
      if (code != 0) {
        SetError(ErrWrite, code);
        return;
      }
      // Counted after each granted page, so Pages still matches the handle when a later step is
      // refused.
      ++Pages;
    }
  }
  std::uint8_t code = 0;
  if (!Transfer(nullptr, static_cast<const std::uint8_t*>(buffer), count, code)) {
    SetError(ErrWrite, code);
    return;
  }
  Offset += count;
  if (Offset > Length) Length = Offset;
}

}  // namespace quombix
