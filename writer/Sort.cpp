#include "writer/Sort.h"

namespace quombix {
namespace {

constexpr std::uint64_t kRandomStart = 0x5155'4F4D'4249'5801u;
std::uint64_t randomState = kRandomStart;

void Swap(std::uint32_t& a, std::uint32_t& b) {
  std::uint32_t t = a;
  a = b;
  b = t;
}

void Swap(void*& a, void*& b) {
  void* t = a;
  a = b;
  b = t;
}

// Ranges are 1-based (item k is items[k - 1]) as in the partition's
// definition; indices are kept in 32 bits so no step can wrap.
void SortArrayRange(std::uint32_t* items, std::int32_t left, std::int32_t right,
                    AfterFunction after, const void* context) {
  auto item = [items](std::int32_t k) -> std::uint32_t& { return items[k - 1]; };
  // The two halves are disjoint and the routine draws no random numbers, so
  // sorting the smaller one by recursion and the larger in this loop gives the
  // same result as the plain recursion with a depth of at most log2(count).
  while (left < right) {
    std::uint32_t pivot = item(left);
    std::int32_t i = left;
    std::int32_t j = right;
    while (i < j) {
      if (after(item(i + 1), pivot, context)) {
        if (after(item(j), pivot, context)) {
          --j;
        } else {
          Swap(item(i + 1), item(j));
          ++i;
          --j;
        }
      } else {
        ++i;
      }
    }
    Swap(item(i), item(left));
    if (i - left < right - i) {
      SortArrayRange(items, left, i - 1, after, context);
      left = i + 1;
    } else {
      SortArrayRange(items, i + 1, right, after, context);
      right = i - 1;
    }
  }
}

void SortCollectionRange(SortedCollection& c, std::int32_t left, std::int32_t right) {
  if (left + 1 >= right + 1) return;
  void** items = c.Items;
  std::int32_t k = left + SortRandom(static_cast<std::uint16_t>(right - left));
  Swap(items[k], items[left]);
  const void* pivot = c.KeyOf(items[left]);
  std::int32_t i = left;
  std::int32_t j = right;
  std::int32_t mid = (left + right) / 2;
  while (i < j) {
    int cmp = c.Compare(c.KeyOf(items[i + 1]), pivot);
    if (cmp > 0 || (cmp == 0 && i > mid)) {
      if (c.Compare(c.KeyOf(items[j]), pivot) > 0) {
        --j;
      } else {
        Swap(items[i + 1], items[j]);
        ++i;
        --j;
      }
    } else {
      ++i;
    }
  }
  Swap(items[i], items[left]);
  // Plain recursion keeps the order in which pivots are drawn. The random
  // pivot and the middle split of equal runs keep the depth near log2(count).
  SortCollectionRange(c, left, i - 1);
  SortCollectionRange(c, i + 1, right);
}

}  // namespace

void SortArray(std::uint32_t* items, std::uint16_t count, AfterFunction after,
               const void* context) {
  SortArrayRange(items, 1, count, after, context);
}

void SortCollection(SortedCollection& collection) {
  SortCollectionRange(collection, 0, static_cast<std::int32_t>(collection.Count) - 1);
}

std::uint16_t SortRandom(std::uint16_t n) {
  // A 64-bit linear congruential step; the high 32 bits scaled to 0 .. n-1.
  randomState = randomState * 6364136223846793005u + 1442695040888963407u;
  std::uint64_t high = randomState >> 32;
  return static_cast<std::uint16_t>((high * n) >> 32);
}

void ResetSortRandom() { randomState = kRandomStart; }

}  // namespace quombix
