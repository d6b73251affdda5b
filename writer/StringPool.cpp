/*
 * Stores each distinct string once and uses its position in ById as its id. Intern searches Sorted
 * by text and, on a miss, puts one new PoolItem into both lists, while lookups by id go through
 * ById alone. Only Sorted releases the items, and only when the pool is destroyed, so ids and text
 * pointers stay valid until then.
 */
#include "writer/StringPool.h"

#include <cstring>

#include "platform/UpperCase.h"

namespace quombix {

StringPool* Pool = nullptr;

int CompareText(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b,
                std::size_t bLength) {
  std::size_t n = aLength < bLength ? aLength : bLength;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;  // equal bytes upper-case alike
    std::uint8_t ca = UpCase(a[i]);
    std::uint8_t cb = UpCase(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (aLength == bLength) return 0;
  // "Tab" and "TABLE" agree over the 3 shared characters, so the shorter one comes first and the
  // result is -1.
  return aLength < bLength ? -1 : 1;
}

int CompareText(const PString& a, const PString& b) {
  return CompareText(a.data(), a.size(), b.data(), b.size());
}

PString HexWord(std::uint16_t value) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::uint8_t text[4];
  // Filled from the right: 0x1A2F yields F, 2, A, 1, and small values keep their leading zeros.
  for (int i = 3; i >= 0; --i) {
    text[i] = static_cast<std::uint8_t>(Digits[value & 0xF]);
    value = static_cast<std::uint16_t>(value >> 4);
  }
  return PString(text, 4);
}

PoolItem* PoolItem::Create(std::uint16_t id, const std::uint8_t* chars, std::uint8_t length) {
  auto* block = static_cast<std::uint8_t*>(platform::HeapAllocate(length + 3u));
  if (block == nullptr) return nullptr;
  block[0] = static_cast<std::uint8_t>(id);
  block[1] = static_cast<std::uint8_t>(id >> 8);
  block[2] = length;
  if (length > 0) std::memcpy(block + 3, chars, length);
  return reinterpret_cast<PoolItem*>(block);
}

void PoolItem::Release(PoolItem* item) {
  // The size is worked out from the stored length and must match what Create allocated.
  if (item != nullptr) platform::HeapRelease(item, item->Length() + 3u);
}

int StringPool::SortedItems::Compare(const void* key1, const void* key2) {
  auto* a = static_cast<const std::uint8_t*>(key1);
  auto* b = static_cast<const std::uint8_t*>(key2);
  return CompareText(a + 1, a[0], b + 1, b[0]);
}

StringPool::StringPool(std::uint16_t delta) : Sorted(delta), ById(0, delta) {}

// Members go in reverse order: ById releases just its array, then Sorted releases the items and
// its own.
StringPool::~StringPool() = default;

std::uint16_t StringPool::Intern(const PString& s) {
  // The key has the layout of PoolItem's Text, a length byte and then the characters, because
  // Search compares it with what KeyOf returns.
  std::uint8_t key[256];
  key[0] = static_cast<std::uint8_t>(s.size());
  if (!s.empty()) std::memcpy(key + 1, s.data(), s.size());
  std::uint16_t index = 0;
  if (Sorted.Search(key, index)) return static_cast<PoolItem*>(Sorted.At(index))->Id();

  std::uint16_t id = ById.Count;
  // Ids end at 0xFFFE, since the next one would read as no string.
  if (id == NoString) return NoString;
  // Room in both lists first, so that a refusal leaves the pool as it was.
  if (!ById.Reserve() || !Sorted.Reserve()) return NoString;
  PoolItem* item = PoolItem::Create(id, s.data(), key[0]);
  if (item == nullptr) return NoString;
  // Both succeed: the room was reserved and the positions are in range.
  (void)ById.Append(item);
  (void)Sorted.AtInsert(index, item);
  return id;
}

PString StringPool::GetString(std::uint16_t id) const {
  const std::uint8_t* text = StringPtr(id);
  if (text == nullptr) return PString();
  return PString(text + 1, text[0]);
}

const std::uint8_t* StringPool::StringPtr(std::uint16_t id) const {
  auto* item = static_cast<const PoolItem*>(ById.At(id));
  return item != nullptr ? item->Text() : nullptr;
}

bool CreatePool() {
  if (Pool == nullptr) Pool = new (std::nothrow) StringPool(128);
  return Pool != nullptr;
}

void DestroyPool() {
  delete Pool;
  Pool = nullptr;
}

}  // namespace quombix
