#pragma once
// Growable lists of items for the writer: Collection keeps items in the order
// they are put there; SortedCollection keeps them in the order of its
// Compare and finds them by binary search.
//
// An item is a pointer, or a 32-bit value carried in one (ValueItem,
// ItemValue). A collection owns its items only if its descendant says so by
// replacing FreeItem; FreeAll hands every item to FreeItem. Because a base
// destructor cannot reach a descendant's FreeItem, a descendant that owns its
// items calls FreeAll in its own destructor.
//
// The item array lives on the platform heap and grows by Delta items when an
// insertion finds it full; counts and positions are 16-bit, so a collection
// holds at most 65535 items.

#include <cstdint>

#include "platform/Heap.h"

namespace quombix {

inline void* ValueItem(std::uint32_t value) {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
}
inline std::uint32_t ItemValue(const void* item) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(item));
}

class Collection : public HeapObject {
 public:
  static constexpr std::uint16_t MaxCount = 0xFFFF;

  // Tries to make room for `limit` items at once. When that room cannot be
  // allocated the collection starts with Limit 0 and asks for it again at the
  // first insertion; nothing is lost either way.
  Collection(std::uint16_t limit, std::uint16_t delta);
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;
  // Releases the item array, not the items (see FreeAll).
  virtual ~Collection();

  // Disposes of one item that leaves the collection. The base owns nothing and
  // does nothing.
  virtual void FreeItem(void* item);

  // The item at index, or nullptr when index >= Count.
  void* At(std::uint16_t index) const { return index < Count ? Items[index] : nullptr; }
  // Puts item at index (0..Count), moving the later items up. False, with
  // nothing changed, when index > Count or the array is full and cannot grow.
  [[nodiscard]] bool AtInsert(std::uint16_t index, void* item);
  [[nodiscard]] bool Append(void* item) { return AtInsert(Count, item); }
  // Makes sure one more item fits without growing; false when it cannot.
  [[nodiscard]] bool Reserve();
  // Hands every item to FreeItem and leaves the collection empty.
  void FreeAll();
  template <class F>
  void ForEach(F&& visit) const {
    for (std::uint16_t i = 0; i < Count; ++i) visit(Items[i]);
  }

  void** Items = nullptr;     // Limit slots, the first Count in use
  std::uint16_t Count = 0;    // items held
  std::uint16_t Limit = 0;    // slots allocated
  std::uint16_t Delta = 0;    // slots added when full; 0 = never grows

 private:
  [[nodiscard]] bool SetLimit(std::uint16_t limit);

  std::uint16_t InitialLimit;  // room asked for at construction
};

class SortedCollection : public Collection {
 public:
  SortedCollection(std::uint16_t limit, std::uint16_t delta, bool duplicates)
      : Collection(limit, delta), Duplicates(duplicates) {}

  // Orders two keys: negative when key1 comes first, 0 when equal, positive
  // when key1 comes after key2.
  virtual int Compare(const void* key1, const void* key2) = 0;
  // The key an item is ordered by; the item itself unless replaced.
  virtual const void* KeyOf(void* item) { return item; }

  // Binary search for key. Returns whether an equal item is present and sets
  // index to the position where key belongs: with Duplicates the first of
  // the equal items, else the equal item.
  bool Search(const void* key, std::uint16_t& index);

  bool Duplicates = false;  // equal items may be held side by side
};

}  // namespace quombix
