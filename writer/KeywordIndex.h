#pragma once
// The help file's keyword index: entries (keyword, optional title, topic) in
// the order the index record lists them. Keywords and titles live in a
// string pool; an entry holds only their ids.
//
// Order: by the key keyword + 0x00 + HexWord(Topic), cut to 255 characters
// and compared with CompareText. So keywords order regardless of case, a
// keyword comes before every longer keyword that begins with it, and equal
// keywords order by topic. Entries with equal keys (the same keyword and
// topic, or keywords so long that the cut removes the difference) stay in the
// order in which they were added; no entry is rejected as a duplicate.
//
// The index owns its entries. Its pool must outlive it.

#include <cstdint>

#include "platform/PString.h"
#include "writer/SortedCollection.h"
#include "writer/StringPool.h"

namespace quombix {

struct IndexEntry : HeapObject {
  std::uint16_t Topic;    // topic number in the target file
  std::uint16_t TitleId;  // pool id of the title, NoString for none
  std::uint16_t KeyId;    // pool id of the keyword
};
static_assert(sizeof(IndexEntry) == 6);

class KeywordIndex : public SortedCollection {
 public:
  // strings nullptr: the program-wide Pool, which must then exist.
  KeywordIndex(std::uint16_t limit, std::uint16_t delta, StringPool* strings = nullptr);
  ~KeywordIndex() override;

  // Interns keyword, then title unless it is empty, and adds the entry. Any
  // keyword is accepted, the empty one too: leaving out entries that a reader
  // cannot use is the converter's decision. False, with no entry added, when
  // a string or the entry cannot be allocated (strings already interned stay
  // pooled, which is harmless).
  [[nodiscard]] bool AddEntry(const PString& keyword, const PString& title, std::uint16_t topic);
  // Adds an entry for ready ids; false, with nothing added, when the entry or
  // room for it cannot be allocated.
  [[nodiscard]] bool AddEntryIds(std::uint16_t keyId, std::uint16_t titleId, std::uint16_t topic);

  // The entry at index in index order, or nullptr when index >= Count.
  IndexEntry* At(std::uint16_t index) const {
    return static_cast<IndexEntry*>(Collection::At(index));
  }

  // Keys are entries; they compare by their keys as described above.
  int Compare(const void* key1, const void* key2) override;
  void FreeItem(void* item) override;

  StringPool* Strings;  // where KeyId and TitleId are looked up
};

}  // namespace quombix
