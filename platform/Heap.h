#pragma once
// The platform heap: every allocation the program makes goes through here.
// A request that cannot be met yields nothing (never throws), so callers test
// for it. Tests give the heap a budget to make any request fail on purpose.
//
// Objects are placed on this heap by deriving from HeapObject and creating
// them with `new (std::nothrow) T(...)`; the plain throwing `new` is deleted so
// it cannot be used by mistake. Deleting through a base pointer with a virtual
// destructor returns the object's full size.

#include <cstddef>
#include <cstdint>
#include <new>

namespace quombix::platform {

// nullptr when the request is refused (budget, injected fault or no memory).
void* HeapAllocate(std::size_t size);
// REQUIRES: block came from HeapAllocate with the same size, or is nullptr.
void HeapRelease(void* block, std::size_t size);
// A block of newSize bytes holding the first min(size, newSize) bytes of
// block, which it replaces; nullptr, and block unchanged, when refused. It is
// one request, counted and limited as an allocation of newSize made while
// block is still held, but it moves no bytes when the block has room already.
// REQUIRES: block came from HeapAllocate with size; newSize > 0.
void* HeapResize(void* block, std::size_t size, std::size_t newSize);
// Largest block a request could get now, capped at 2^31 - 1 (the DOS MaxAvail).
std::int32_t HeapMaxAvail();

struct HeapCounters {
  std::uint64_t Requests;   // allocation requests so far, refused ones included
  std::uint64_t Faults;     // requests refused on purpose by the test controls
  std::size_t LiveBlocks;   // blocks handed out and not released
  std::size_t LiveBytes;    // bytes in those blocks
  std::size_t PeakBytes;    // greatest LiveBytes since the last reset
};
HeapCounters HeapStatistics();

// Test controls. After HeapFailAfter(n, m) the next n requests succeed and the
// m after them fail (m = 0: all later requests fail). A byte limit refuses any
// request that would make LiveBytes exceed it. HeapResetControl removes both
// and clears Requests, Faults and PeakBytes.
void HeapFailAfter(std::uint64_t successes, std::uint64_t failures = 1);
void HeapSetByteLimit(std::size_t bytes);
void HeapResetControl();
// Called on every injected fault: a place for a debugger breakpoint.
void HeapFaultInjected();

}  // namespace quombix::platform

namespace quombix {

struct HeapObject {
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return platform::HeapAllocate(size);
  }
  static void operator delete(void* block, std::size_t size) noexcept {
    platform::HeapRelease(block, size);
  }
  static void operator delete(void* block, const std::nothrow_t&) noexcept;
  static void* operator new(std::size_t) = delete;
  static void* operator new[](std::size_t) = delete;
};

// An owned byte block from the platform heap, released on destruction.
class HeapBlock {
 public:
  HeapBlock() = default;
  ~HeapBlock() { Release(); }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  HeapBlock(HeapBlock&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  HeapBlock& operator=(HeapBlock&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = other.data_;
      size_ = other.size_;
      other.data_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }

  // Replaces the block by a new one of `size` bytes; false (and no block) when
  // refused. A size of 0 gives no block and succeeds.
  [[nodiscard]] bool Allocate(std::size_t size) {
    Release();
    if (size == 0) return true;
    data_ = static_cast<std::uint8_t*>(platform::HeapAllocate(size));
    if (data_ == nullptr) return false;
    size_ = size;
    return true;
  }
  // Gives the block `size` bytes (> 0), keeping what fits of its contents;
  // false, and the block unchanged, when refused. Cheaper than a new block
  // and a copy when growing in small steps.
  [[nodiscard]] bool Resize(std::size_t size) {
    if (data_ == nullptr) return Allocate(size);
    auto* d = static_cast<std::uint8_t*>(platform::HeapResize(data_, size_, size));
    if (d == nullptr) return false;
    data_ = d;
    size_ = size;
    return true;
  }
  void Release() {
    platform::HeapRelease(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }
  // Gives up ownership: the caller must HeapRelease(result, size()).
  std::uint8_t* Detach() {
    std::uint8_t* d = data_;
    data_ = nullptr;
    size_ = 0;
    return d;
  }
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quombix
