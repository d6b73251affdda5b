#include "platform/Heap.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/FaultCountdown.h"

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

bool InjectFault(std::size_t size) {
  if (state.Limited && (size > state.ByteLimit || state.Counters.LiveBytes > state.ByteLimit - size))
    return true;
  return state.Faults.Refuse();
}

}  // namespace

void HeapFaultInjected() {}

void* HeapAllocate(std::size_t size) {
  ++state.Counters.Requests;
  if (InjectFault(size)) {
    ++state.Counters.Faults;
    HeapFaultInjected();
    return nullptr;
  }
  if (size > std::numeric_limits<std::size_t>::max() - sizeof(BlockHeader)) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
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
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  if (header->Magic != kMagic || header->Size != size) {
    std::fprintf(stderr, "heap: block released with size %zu, allocated with %zu\n", size,
                 header->Magic == kMagic ? header->Size : 0);
    std::abort();
  }
  header->Magic = 0;
  --state.Counters.LiveBlocks;
  state.Counters.LiveBytes -= size;
  std::free(header);
}

std::int32_t HeapMaxAvail() {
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
