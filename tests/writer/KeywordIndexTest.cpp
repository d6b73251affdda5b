/*
 * Checks a keyword index against two models of its order: a hand-written table of cases, and a
 * stable sort on a key of folded keyword, zero byte and four hex digits, cut to 255 characters.
 * Entries go in through a fixture that owns both the string pool and the index, and come back as
 * plain text for comparison. Because the pool ignores case and keeps the first spelling, the
 * expected entries carry that spelling and not the one added later. Other tests refuse allocations
 * one at a time and let the index outgrow its first room.
 */
#include "writer/KeywordIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quombix {
namespace {

struct Entry {
  std::string Keyword;
  std::uint16_t Topic;
  std::string Title;
  bool operator==(const Entry&) const = default;
};

// Used by the test framework to show entries in failure messages. The keyword is cut to 12
// characters after its length, since some cases have up to 255: 250 times k with topic 0x123 shows
// as 250:kkkkkkkkkkkk, 291.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "(" << e.Keyword.size() << ":" << e.Keyword.substr(0, 12) << ", " << e.Topic << ", " << e.Title
            << ")";
}

struct IndexFixture {
  // The index holds a pointer to this pool, so the pool is declared first: it is built before the
  // index and destroyed after it.
  StringPool Strings;
  KeywordIndex Index{32, 32, &Strings};

  // A failed assertion returns from Add alone; the calling test goes on with the entries added so
  // far.
  void Add(const std::vector<Entry>& entries) {
    for (const Entry& e : entries)
      ASSERT_TRUE(Index.AddEntry(PString(e.Keyword), PString(e.Title), e.Topic));
  }
  // Resolves both ids through the pool and copies the texts, so the result can be compared by
  // value. A missing title reads as an empty string.
  std::vector<Entry> Listed() const {
    std::vector<Entry> out;
    for (std::uint16_t i = 0; i < Index.Count; ++i) {
      const IndexEntry* e = Index.At(i);
      out.push_back({std::string(Strings.GetString(e->KeyId).view()), e->Topic,
                     std::string(Strings.GetString(e->TitleId).view())});
    }
    return out;
  }
};

TEST(KeywordIndex, KeywordIsInternedBeforeTitle) {
  IndexFixture f;
  ASSERT_TRUE(f.Index.AddEntry("Files", "Opening files", 5));
  // An empty title takes no pool id: the entry gets NoString, which reads back as empty text.
  ASSERT_TRUE(f.Index.AddEntry("Menu", "", 6));
  const IndexEntry* files = f.Index.At(0);
  EXPECT_EQ(files->KeyId, 0);
  EXPECT_EQ(files->TitleId, 1);
  EXPECT_EQ(files->Topic, 5);
  EXPECT_EQ(f.Index.At(1)->TitleId, NoString);
  EXPECT_EQ(f.Strings.GetString(f.Index.At(1)->TitleId), "");
}

TEST(KeywordIndex, EntriesOrderByKeywordThenTopicKeepingInsertionOrderForEqualKeys) {
  struct Case {
    const char* Name;
    std::vector<Entry> Added, Expected;
  };
  // The key has room for 255 characters. With a keyword of 250, the zero byte and four digits just
  // fit. With 251, topics 0x123 and 0x120 both keep 012 and tie, while 0x110 keeps 011 and comes
  // first. With 254 only the zero byte is left, and it puts that keyword before the one of 255.
  const std::string k250(250, 'k'), k251(251, 'k'), k254(254, 'k'), k255(255, 'k');
  const Case cases[] = {
      {"prefix before longer keyword", {{"Add on", 1, ""}, {"Add", 9, ""}}, {{"Add", 9, ""}, {"Add on", 1, ""}}},
      {"topics as numbers", {{"Edit", 300, ""}, {"Edit", 12, ""}}, {{"Edit", 12, ""}, {"Edit", 300, ""}}},
      {"letter case ignored",
       {{"beta", 1, ""}, {"GAMMA", 1, ""}, {"Alpha", 1, ""}},
       {{"Alpha", 1, ""}, {"beta", 1, ""}, {"GAMMA", 1, ""}}},
      {"same keyword and topic twice", {{"Dup", 4, "first"}, {"Dup", 4, "second"}, {"Dup", 3, ""}},
       {{"Dup", 3, ""}, {"Dup", 4, "first"}, {"Dup", 4, "second"}}},
      {"case variants share the first spelling", {{"edit", 7, "a"}, {"EDIT", 7, "b"}},
       {{"edit", 7, "a"}, {"edit", 7, "b"}}},
      {"250 characters keep all digits", {{k250, 0x123, ""}, {k250, 0x120, ""}},
       {{k250, 0x120, ""}, {k250, 0x123, ""}}},
      {"251 characters keep three digits", {{k251, 0x123, ""}, {k251, 0x120, ""}, {k251, 0x110, ""}},
       {{k251, 0x110, ""}, {k251, 0x123, ""}, {k251, 0x120, ""}}},
      {"254 characters keep no digits", {{k254, 2, ""}, {k254, 1, ""}}, {{k254, 2, ""}, {k254, 1, ""}}},
      {"255 characters keep no separator", {{k255, 2, ""}, {k254, 9, ""}, {k255, 1, ""}},
       {{k254, 9, ""}, {k255, 2, ""}, {k255, 1, ""}}},
      {"empty keyword first", {{"a", 1, ""}, {"", 2, ""}}, {{"", 2, ""}, {"a", 1, ""}}},
  };
  for (const Case& c : cases) {
    // A new pool for each case, so that spellings from one case can't show up in the next.
    IndexFixture f;
    f.Add(c.Added);
    EXPECT_EQ(f.Listed(), c.Expected) << c.Name;
  }
}

// The order the index must give: a stable sort by the cut key.
std::vector<Entry> ReferenceOrder(std::vector<Entry> entries) {
  auto key = [](const Entry& e) {
    std::string k = e.Keyword;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& ch : k) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    k += '\0';
    k += std::string(HexWord(e.Topic).view());
    return k.substr(0, 255);
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    std::string ka = key(a), kb = key(b);
    // Compares as unsigned bytes, so that 0x80 and above sort after ASCII even where char is
    // signed.
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end(),
                                        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  });
  return entries;
}

TEST(KeywordIndex, RandomEntriesMatchAStableSortOfTheirKeys) {
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    IndexFixture f;
    std::vector<std::string> keywords;  // first spellings
    std::vector<Entry> added;
    for (int i = 0; i < 300; ++i) {
      std::string kw;
      if (rng() % 8 == 0) {
        // Lengths from 248 to 255 fall on both sides of 250, the longest keyword that leaves room
        // for all four digits.
        kw = std::string(248 + rng() % 8, 'q');
      } else {
        // Up to three letters from a and b fold to just 15 different keywords, so repeats and case
        // variants are frequent among 300 entries.
        int len = static_cast<int>(rng() % 4);
        for (int k = 0; k < len; ++k) kw += "abAB"[rng() % 4];
      }
      // Small topics make equal keys likely; about one in five takes any 16-bit value, to use the
      // upper digits too.
      std::uint16_t topic = static_cast<std::uint16_t>(rng() % 5 == 0 ? rng() : rng() % 20);
      // The number shows insertion order among equal keys. The leading t keeps titles from
      // matching a keyword, which would make them share a spelling in the pool.
      std::string title = "t" + std::to_string(i);
      ASSERT_TRUE(f.Index.AddEntry(PString(kw), PString(title), topic));
      // The pool keeps the spelling interned first.
      auto same = std::find_if(keywords.begin(), keywords.end(), [&](const std::string& s) {
        return CompareText(PString(s), PString(kw)) == 0;
      });
      if (same == keywords.end()) {
        keywords.push_back(kw);
      } else {
        kw = *same;
      }
      added.push_back({kw, topic, title});
    }
    ASSERT_EQ(f.Listed(), ReferenceOrder(added)) << "round " << round;
  }
}

TEST(KeywordIndex, RefusedAllocationAddsNothing) {
  // Moves the refused allocation one further each round, until AddEntry gets through without
  // meeting it.
  for (std::uint64_t n = 0;; ++n) {
    auto before = platform::HeapStatistics();
    bool added;
    {
      IndexFixture f;
      ASSERT_TRUE(f.Index.AddEntry("old", "", 1));
      platform::HeapFailAfter(n, 1);
      added = f.Index.AddEntry("new keyword", "new title", 2);
      // In the last round the refusal may still be pending, so it is cleared before anything else
      // allocates.
      platform::HeapResetControl();
      if (!added) {
        EXPECT_EQ(f.Index.Count, 1);
        EXPECT_EQ(f.Listed(), (std::vector<Entry>{{"old", 1, ""}}));
      } else {
        EXPECT_EQ(f.Listed(), (std::vector<Entry>{{"new keyword", 2, "new title"}, {"old", 1, ""}}));
      }
    }
    // The inner block has ended, so pool and index are gone, and a block left over from a failed
    // add would show here.
    EXPECT_EQ(platform::HeapStatistics().LiveBlocks, before.LiveBlocks);
    if (added) break;
  }

  IndexFixture f;
  ASSERT_TRUE(f.Index.AddEntryIds(f.Strings.Intern("k"), NoString, 1));
  platform::HeapFailAfter(0, 1);
  // Id 0 is the k interned above. With ids given there is no text to intern, so the refusal hits
  // the index's own allocation.
  EXPECT_FALSE(f.Index.AddEntryIds(0, NoString, 2));
  platform::HeapResetControl();
  EXPECT_EQ(f.Index.Count, 1);
}

TEST(KeywordIndex, GrowsPastItsFirstRoom) {
  IndexFixture f;
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(f.Index.AddEntryIds(f.Strings.Intern(PString("w" + std::to_string(i % 7))), NoString,
                                    static_cast<std::uint16_t>(100 - i)));
  EXPECT_EQ(f.Index.Count, 100);
  // Room starts at 32 and grows by 32: 100 entries need three growths, 32 + 3 * 32 = 128.
  EXPECT_EQ(f.Index.Limit, 128);
  for (std::uint16_t i = 1; i < f.Index.Count; ++i)
    EXPECT_LE(f.Index.Compare(f.Index.At(i - 1), f.Index.At(i)), 0);
}

}  // namespace
}  // namespace quombix
