/*
 * Keeps keyword entries in order while they are added. AddEntry turns the texts into pool ids, and
 * AddEntryIds finds the place by binary search and inserts the entry there. Each comparison builds
 * both keys anew from the pool, so an entry's fields must not change while it is in the list.
 */
#include "writer/KeywordIndex.h"

#include <cstring>

namespace quombix {
namespace {

// Writes the entry's key, length-prefixed, into key (256 bytes).
void EntryKey(const StringPool& strings, const IndexEntry& entry, std::uint8_t* key) {
  std::size_t length = 0;
  if (const std::uint8_t* text = strings.StringPtr(entry.KeyId)) {
    length = text[0];
    std::memcpy(key + 1, text + 1, length);
  }
  // 0x00 and the topic number as HexWord writes it.
  static constexpr char Digits[] = "0123456789ABCDEF";
  const unsigned t = entry.Topic;
  // Topic 0x01A2 gives the bytes 0, '0', '1', 'A', '2'.
  const std::uint8_t tail[5] = {0, static_cast<std::uint8_t>(Digits[t >> 12]),
                                static_cast<std::uint8_t>(Digits[t >> 8 & 0xF]),
                                static_cast<std::uint8_t>(Digits[t >> 4 & 0xF]),
                                static_cast<std::uint8_t>(Digits[t & 0xF])};
  // The keyword has precedence over the tail: one of 253 characters leaves room for the 0x00 and
  // the first digit only, and the length 255 still fits in key[0].
  std::size_t room = PString::MaxLength - length;
  std::size_t n = room < sizeof tail ? room : sizeof tail;
  std::memcpy(key + 1 + length, tail, n);
  key[0] = static_cast<std::uint8_t>(length + n);
}

}  // namespace

KeywordIndex::KeywordIndex(std::uint16_t limit, std::uint16_t delta, StringPool* strings)
    : SortedCollection(limit, delta, true), Strings(strings != nullptr ? strings : Pool) {}

KeywordIndex::~KeywordIndex() { FreeAll(); }

int KeywordIndex::Compare(const void* key1, const void* key2) {
  std::uint8_t a[256];
  std::uint8_t b[256];
  EntryKey(*Strings, *static_cast<const IndexEntry*>(key1), a);
  EntryKey(*Strings, *static_cast<const IndexEntry*>(key2), b);
  return CompareText(a + 1, a[0], b + 1, b[0]);
}

void KeywordIndex::FreeItem(void* item) { delete static_cast<IndexEntry*>(item); }

bool KeywordIndex::AddEntry(const PString& keyword, const PString& title, std::uint16_t topic) {
  if (Strings == nullptr) return false;
  std::uint16_t keyId = Strings->Intern(keyword);
  if (keyId == NoString) return false;
  std::uint16_t titleId = NoString;
  if (!title.empty()) {
    titleId = Strings->Intern(title);
    if (titleId == NoString) return false;
  }
  return AddEntryIds(keyId, titleId, topic);
}

bool KeywordIndex::AddEntryIds(std::uint16_t keyId, std::uint16_t titleId, std::uint16_t topic) {
  // Room is made before the entry is allocated, so the insertion below cannot fail and leave the
  // entry without an owner.
  if (Strings == nullptr || !Reserve()) return false;
  auto* entry = new (std::nothrow) IndexEntry;
  if (entry == nullptr) return false;
  entry->Topic = topic;
  entry->TitleId = titleId;
  entry->KeyId = keyId;
  std::uint16_t index = 0;
  // Search stops at the first of several equal entries. Stepping past them puts the new one last:
  // with equals at 4, 5 and 6, index goes from 4 to 7.
  if (Search(entry, index)) {
    while (index < Count && Compare(Items[index], entry) == 0) ++index;
  }
  // Room was reserved above.
  (void)AtInsert(index, entry);
  return true;
}

}  // namespace quombix
