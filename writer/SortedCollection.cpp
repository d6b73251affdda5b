/*
 * Manages an array of item pointers that is replaced by a larger copy when full, and finds
 * positions in it by bisection. AtInsert goes through Reserve, which picks the new size and leaves
 * the allocation to SetLimit. A failed growth keeps the old array and counts. Search depends on
 * the items being in Compare order, which AtInsert does not check.
 */
#include "writer/SortedCollection.h"

#include <cstring>

namespace quombix {

Collection::Collection(std::uint16_t limit, std::uint16_t delta)
    : Delta(delta), InitialLimit(limit) {
  if (!SetLimit(limit)) Limit = 0;
}

Collection::~Collection() { platform::HeapRelease(Items, Limit * sizeof(void*)); }

void Collection::FreeItem(void*) {}

bool Collection::SetLimit(std::uint16_t limit) {
  if (limit < Count) return false;
  if (limit == Limit) return true;
  void** items = nullptr;
  if (limit > 0) {
    items = static_cast<void**>(platform::HeapAllocate(limit * sizeof(void*)));
    if (items == nullptr) return false;
    if (Count > 0) std::memcpy(items, Items, Count * sizeof(void*));
  }
  platform::HeapRelease(Items, Limit * sizeof(void*));
  Items = items;
  Limit = limit;
  return true;
}

bool Collection::Reserve() {
  if (Count < Limit) return true;
  // A collection that could not get its first room asks for it again.
  std::uint32_t wanted = Limit < InitialLimit ? InitialLimit : std::uint32_t{Limit} + Delta;
  // Limit 65530 with Delta 16 would give 65546 and is cut to 65535. At that limit, or with Delta 0
  // once the initial room exists, wanted equals Limit and growth is refused.
  if (wanted > MaxCount) wanted = MaxCount;
  if (wanted <= Limit) return false;
  return SetLimit(static_cast<std::uint16_t>(wanted));
}

bool Collection::AtInsert(std::uint16_t index, void* item) {
  if (index > Count || !Reserve()) return false;
  if (index < Count) std::memmove(Items + index + 1, Items + index, (Count - index) * sizeof(void*));
  Items[index] = item;
  ++Count;
  return true;
}

void Collection::FreeAll() {
  // Emptied first, so that a FreeItem that looks at the collection sees no
  // released item.
  std::uint16_t n = Count;
  Count = 0;
  for (std::uint16_t i = 0; i < n; ++i) FreeItem(Items[i]);
}

bool SortedCollection::Search(const void* key, std::uint16_t& index) {
  std::int32_t low = 0;
  std::int32_t high = static_cast<std::int32_t>(Count) - 1;
  bool found = false;
  while (low <= high) {
    std::int32_t i = (low + high) / 2;
    int c = Compare(KeyOf(Items[i]), key);
    if (c < 0) {
      low = i + 1;
    } else {
      high = i - 1;
      if (c == 0) {
        found = true;
        // With high now i - 1, this ends the loop with low on the match. With Duplicates the
        // search goes on to the left for an earlier equal item.
        if (!Duplicates) low = i;
      }
    }
  }
  index = static_cast<std::uint16_t>(low);
  return found;
}

}  // namespace quombix
