#pragma once
// Where a work stream's storage comes from: the storage kinds and the two
// orders the program tries them in, the allocator that makes the first kind
// with room for a block, and the free-space probes it asks first. MinLong
// and MaxLong are shared by the storage streams.

#include <array>
#include <cstdint>

#include "streams/Stream.h"

namespace quombix {

// Storage kinds, tried first to last; other values are skipped like StorageNone.
constexpr std::uint8_t StorageNone = 0;
constexpr std::uint8_t StorageMemory = 1;    // one heap block of exactly BlockSize bytes
constexpr std::uint8_t StorageEms = 2;       // expanded memory
constexpr std::uint8_t StorageXms = 3;       // extended memory
constexpr std::uint8_t StorageTempFile = 4;  // a temporary file

using StorageKinds = std::array<std::uint8_t, 4>;
inline constexpr StorageKinds StorageOrderFast = {StorageMemory, StorageEms, StorageXms,
                                                  StorageTempFile};
inline constexpr StorageKinds StorageOrderNoHeap = {StorageEms, StorageXms, StorageTempFile,
                                                    StorageNone};

// New storage positioned at 0 and pre-filled with minSize zero bytes, or nullptr.
using StorageAllocator = Stream* (*)(std::int32_t minSize, std::int32_t blockSize,
                                     const StorageKinds& kinds);
Stream* AllocateStorage(std::int32_t minSize, std::int32_t blockSize, const StorageKinds& kinds);

// Free bytes of expanded memory: its unallocated pages, 0 when it is absent.
std::int32_t EmsFreeBytes();
// Whether expanded memory works, by making a one-page stream: once true it
// stays true; false is found out again at the next call.
bool EmsPresent();

inline std::int32_t MinLong(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
inline std::int32_t MaxLong(std::int32_t a, std::int32_t b) { return a > b ? a : b; }

}  // namespace quombix
