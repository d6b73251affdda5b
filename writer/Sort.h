#pragma once
// The writer's two quicksorts. Neither is stable. SortArray's handling of
// items that do not compare decides which of several equally frequent
// characters get nibble codes, so its steps are part of the output format and
// must not be "improved". SortCollection draws its pivots from a generator
// with a fixed starting state, so every run makes the same choices.

#include <cstdint>

#include "writer/SortedCollection.h"

namespace quombix {

// True when x belongs after the pivot p.
using AfterFunction = bool (*)(std::uint32_t x, std::uint32_t p, const void* context);

// Sorts items[0 .. count-1] with the first item of every range as its pivot;
// items for which after(x, pivot, context) holds go behind the pivot.
void SortArray(std::uint32_t* items, std::uint16_t count, AfterFunction after,
               const void* context);

// Sorts the collection's items in place with its Compare applied to their
// keys, using random pivots; runs of equal items are split near the middle of
// their range. The collection's Duplicates flag is not consulted.
void SortCollection(SortedCollection& collection);

// The pivot generator: a value in 0 .. n-1, uniformly (0 for n = 0).
std::uint16_t SortRandom(std::uint16_t n);
// Puts the generator back into its starting state.
void ResetSortRandom();

}  // namespace quombix
