#pragma once
// The program's string pool: every keyword and title of the keyword index is
// stored here once and named by a 16-bit id. Strings equal under CompareText
// (so differing at most in letter case) share one id, and the pool keeps the
// spelling that was interned first. Ids are 0, 1, 2, ... in the order of first
// interning; NoString (0xFFFF) stands for no string. Strings are never
// removed.
//
// The pool owns its items. The program-wide pool `Pool` is made by CreatePool
// at start-up and lives until DestroyPool at the end; tests make their own.

#include <cstdint>

#include "platform/PString.h"
#include "writer/SortedCollection.h"

namespace quombix {

constexpr std::uint16_t NoString = 0xFFFF;

// Case-insensitive order of two strings: each character folded by UpCase
// (a to z and the national table for 0x80..0xA5), then compared as unsigned
// bytes; a string that is a prefix of the other is the lesser. Result -1, 0
// or +1.
int CompareText(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b,
                std::size_t bLength);
int CompareText(const PString& a, const PString& b);

// value as four upper-case hexadecimal digits, most significant first, so
// that such strings order like the numbers.
PString HexWord(std::uint16_t value);

// One pooled string in a heap block of Length() + 3 bytes: the id (16 bits,
// low byte first), then the string as a length byte and its characters.
struct PoolItem {
  static PoolItem* Create(std::uint16_t id, const std::uint8_t* chars, std::uint8_t length);
  static void Release(PoolItem* item);

  std::uint16_t Id() const {
    return static_cast<std::uint16_t>(Bytes[0] | (Bytes[1] << 8));
  }
  std::uint8_t Length() const { return Bytes[2]; }
  // The length byte followed by the characters.
  const std::uint8_t* Text() const { return Bytes + 2; }
  const std::uint8_t* Chars() const { return Bytes + 3; }

  std::uint8_t Bytes[3];  // id low, id high, length; the characters follow
};
static_assert(sizeof(PoolItem) == 3);

class StringPool : public HeapObject {
 public:
  // Both lists start empty and grow by `delta` items.
  explicit StringPool(std::uint16_t delta = 128);
  ~StringPool();
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;

  // The id of the pooled string equal to s under CompareText; s is added when
  // there is none. NoString, with the pool unchanged, when the new item or
  // the room for it cannot be allocated or all 65535 ids are taken.
  [[nodiscard]] std::uint16_t Intern(const PString& s);
  // A copy of the pooled string; empty for NoString or an id never handed out.
  PString GetString(std::uint16_t id) const;
  // The pooled string itself (its length byte, then the characters), valid
  // while the pool lives; nullptr for NoString or an id never handed out.
  const std::uint8_t* StringPtr(std::uint16_t id) const;
  // Number of pooled strings, which is also the next id.
  std::uint16_t Count() const { return ById.Count; }

 private:
  class SortedItems : public SortedCollection {
   public:
    explicit SortedItems(std::uint16_t delta) : SortedCollection(0, delta, false) {}
    ~SortedItems() override { FreeAll(); }
    // Keys are length-prefixed strings.
    int Compare(const void* key1, const void* key2) override;
    const void* KeyOf(void* item) override { return static_cast<PoolItem*>(item)->Text(); }
    void FreeItem(void* item) override { PoolItem::Release(static_cast<PoolItem*>(item)); }
  };

  SortedItems Sorted;  // the items in CompareText order, owned
  Collection ById;     // the same items in id order, referred to only
};

// The program-wide pool; nullptr outside CreatePool .. DestroyPool.
extern StringPool* Pool;
// Makes Pool, empty, with growth step 128; false when it cannot be allocated.
// Calling it while Pool exists keeps the existing pool.
[[nodiscard]] bool CreatePool();
// Destroys Pool and its strings.
void DestroyPool();

}  // namespace quombix
