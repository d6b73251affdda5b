#include "platform/Heap.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/FaultCountdown.h"
#include "platform/JobPool.h"

namespace quombix::platform {
namespace {

// Every block carries its size in front of it, so a release with the wrong
// size (a programming error that would corrupt the counters) is caught.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t Size;
  std::size_t Magic;
};
constexpr std::size_t kMagic = 0x51554F4D42495821u;

struct HeapState {
  HeapCounters Counters{};
  FaultCountdown Faults;  // HeapFailAfter
  bool Limited = false;
  std::size_t ByteLimit = 0;
};
HeapState state;

// Blocks from 32 bytes to 128 KB (header included) are taken from the
// system in powers of two, and a few released ones of each size are kept for
// the next requests: a conversion makes and releases the same objects and
// blocks for every topic (its writer, streams, text and buffers), which would
// otherwise cost the system allocator's work each time. The sanitizer builds
// keep nothing, so that a use after release is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define QUOMBIX_HEAP_KEEPS_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOMBIX_HEAP_KEEPS_BLOCKS 0
#endif
#endif
#ifndef QUOMBIX_HEAP_KEEPS_BLOCKS
#define QUOMBIX_HEAP_KEEPS_BLOCKS 1
#endif

constexpr unsigned kSmallestKept = 5;  // 2^5 bytes
constexpr unsigned kLargestKept = 17;  // 2^17 bytes
constexpr unsigned kKeptPerSize = 8;

struct KeptBlocks {
  void* Blocks[kLargestKept - kSmallestKept + 1][kKeptPerSize];
  unsigned Count[kLargestKept - kSmallestKept + 1];
};
KeptBlocks kept{};

// The power of two a request of `bytes` (header included) is served in, or
// 0 when it is served as it is.
unsigned SizeClass(std::size_t bytes) {
  if (!QUOMBIX_HEAP_KEEPS_BLOCKS || bytes <= (std::size_t{1} << (kSmallestKept - 1)) ||
      bytes > (std::size_t{1} << kLargestKept))
    return 0;
  const auto k = static_cast<unsigned>(std::bit_width(bytes - 1));
  return k < kSmallestKept ? kSmallestKept : k;
}

void* SystemAllocate(std::size_t bytes) {
  const unsigned k = SizeClass(bytes);
  if (k == 0) return std::malloc(bytes);
  unsigned& count = kept.Count[k - kSmallestKept];
  if (count > 0) return kept.Blocks[k - kSmallestKept][--count];
  return std::malloc(std::size_t{1} << k);
}

void SystemRelease(void* block, std::size_t bytes) {
  const unsigned k = SizeClass(bytes);
  if (k != 0) {
    unsigned& count = kept.Count[k - kSmallestKept];
    if (count < kKeptPerSize) {
      kept.Blocks[k - kSmallestKept][count++] = block;
      return;
    }
  }
  std::free(block);
}

// A system block of `bytes` holding what fits of the block of `oldBytes` at
// `header`, which it replaces; nullptr (the old one kept) when none can be
// had. A kept-size block already of the right power of two stays where it is.
void* SystemResize(void* header, std::size_t oldBytes, std::size_t bytes) {
  const unsigned k = SizeClass(bytes);
  const unsigned oldK = SizeClass(oldBytes);
  if (k == 0 && oldK == 0) return std::realloc(header, bytes);
  if (k != 0 && k == oldK) return header;
  void* moved = SystemAllocate(bytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, header, oldBytes < bytes ? oldBytes : bytes);
  SystemRelease(header, oldBytes);
  return moved;
}

// The heap and its counters belong to the main thread: a job on one of the
// pool's threads must not touch them. Checked where checks cost nothing that
// matters (debug and sanitizer builds).
inline void CheckThread([[maybe_unused]] const char* operation) {
#if !defined(NDEBUG) || defined(QUOMBIX_CHECK_THREADS)
  if (OnPoolThread()) {
    std::fprintf(stderr, "heap: %s on a job's thread\n", operation);
    std::abort();
  }
#endif
}

bool InjectFault(std::size_t size) {
  if (state.Limited && (size > state.ByteLimit || state.Counters.LiveBytes > state.ByteLimit - size))
    return true;
  return state.Faults.Refuse();
}

}  // namespace

void HeapFaultInjected() {}

void* HeapAllocate(std::size_t size) {
  CheckThread("allocation");
  ++state.Counters.Requests;
  if (InjectFault(size)) {
    ++state.Counters.Faults;
    HeapFaultInjected();
    return nullptr;
  }
  if (size > std::numeric_limits<std::size_t>::max() - sizeof(BlockHeader)) return nullptr;
  auto* header = static_cast<BlockHeader*>(SystemAllocate(sizeof(BlockHeader) + size));
  if (header == nullptr) return nullptr;
  header->Size = size;
  header->Magic = kMagic;
  ++state.Counters.LiveBlocks;
  state.Counters.LiveBytes += size;
  if (state.Counters.LiveBytes > state.Counters.PeakBytes)
    state.Counters.PeakBytes = state.Counters.LiveBytes;
  return header + 1;
}

void HeapRelease(void* block, std::size_t size) {
  if (block == nullptr) return;
  CheckThread("release");
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  if (header->Magic != kMagic || header->Size != size) {
    std::fprintf(stderr, "heap: block released with size %zu, allocated with %zu\n", size,
                 header->Magic == kMagic ? header->Size : 0);
    std::abort();
  }
  header->Magic = 0;
  --state.Counters.LiveBlocks;
  state.Counters.LiveBytes -= size;
  SystemRelease(header, sizeof(BlockHeader) + size);
}

void* HeapResize(void* block, std::size_t size, std::size_t newSize) {
  CheckThread("resize");
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  if (header->Magic != kMagic || header->Size != size) {
    std::fprintf(stderr, "heap: block resized with size %zu, allocated with %zu\n", size,
                 header->Magic == kMagic ? header->Size : 0);
    std::abort();
  }
  // Counted and limited as a new block taken while the old one is held.
  ++state.Counters.Requests;
  if (InjectFault(newSize)) {
    ++state.Counters.Faults;
    HeapFaultInjected();
    return nullptr;
  }
  if (newSize > std::numeric_limits<std::size_t>::max() - sizeof(BlockHeader)) return nullptr;
  auto* moved = static_cast<BlockHeader*>(
      SystemResize(header, sizeof(BlockHeader) + size, sizeof(BlockHeader) + newSize));
  if (moved == nullptr) return nullptr;
  moved->Size = newSize;
  if (state.Counters.LiveBytes + newSize > state.Counters.PeakBytes)
    state.Counters.PeakBytes = state.Counters.LiveBytes + newSize;
  state.Counters.LiveBytes = state.Counters.LiveBytes - size + newSize;
  return moved + 1;
}

std::int32_t HeapMaxAvail() {
  CheckThread("query");
  constexpr std::size_t kMax = std::numeric_limits<std::int32_t>::max();
  if (state.Faults.NextRefused()) return 0;
  if (!state.Limited) return static_cast<std::int32_t>(kMax);
  std::size_t left =
      state.ByteLimit > state.Counters.LiveBytes ? state.ByteLimit - state.Counters.LiveBytes : 0;
  return static_cast<std::int32_t>(left < kMax ? left : kMax);
}

HeapCounters HeapStatistics() { return state.Counters; }

void HeapFailAfter(std::uint64_t successes, std::uint64_t failures) {
  state.Faults.Arm(successes, failures);
}

void HeapSetByteLimit(std::size_t bytes) {
  state.Limited = true;
  state.ByteLimit = bytes;
}

void HeapResetControl() {
  state.Faults.Disarm();
  state.Limited = false;
  state.Counters.Requests = 0;
  state.Counters.Faults = 0;
  state.Counters.PeakBytes = state.Counters.LiveBytes;
}

}  // namespace quombix::platform

namespace quombix {

void HeapObject::operator delete(void* block, const std::nothrow_t&) noexcept {
  // Only reached if a constructor threw, which no constructor here does.
  if (block != nullptr) std::abort();
}

}  // namespace quombix
