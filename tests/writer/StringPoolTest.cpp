/*
 * Tests the text comparison and the string pool built on case-blind matching. Interning a text
 * gives back the id of an equal one already held, or the next free number; ids lead to the stored
 * text, either as a string or as a pointer to its length byte. The tests check that ids, spellings
 * and pointers stay valid as the pool grows, and that a refused allocation changes nothing. The
 * last one covers the creation and destruction of the shared Pool.
 */
#include "writer/StringPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace quombix {
namespace {

TEST(CompareText, FoldsCaseAndOrdersByFoldedBytes) {
  struct Case {
    std::string A, B;
    int Expected;
  };
  // Bytes above 0x7F are written as escapes, so the cases don't depend on the encoding of the
  // source.
  const Case cases[] = {
      {"", "", 0},
      {"", "a", -1},
      {"abc", "ABC", 0},
      {"z", "a", 1},          // a sign, not a difference
      {"Add", "Add on", -1},  // the shorter is the lesser
      {"[", "a", 1},          // 'a' folds to 'A' (0x41), below '[' (0x5B)
      {"\x81", "\x9A", 0},    // u and U with diaeresis
      {"\x82", "E", 0},       // e acute folds to plain E
      {"\x82", "F", -1},
      {"\xA4", "\xA5", 0},    // n and N with tilde
      {"\xA6", "\xA7", -1},   // beyond the national table: unchanged
      {"\x80", "\x87", 0},    // C cedilla
      {"\xFF", "\x80", 1},    // unsigned bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareText(PString(c.A), PString(c.B)), c.Expected) << c.A << " / " << c.B;
    // Swapping the arguments must flip the sign exactly, as the results are -1, 0 or 1.
    EXPECT_EQ(CompareText(PString(c.B), PString(c.A)), -c.Expected) << c.B << " / " << c.A;
  }
}

TEST(HexWord, FourUpperCaseDigits) {
  // The leading zeros make text order agree with number order: 000C for 12 sorts before 012C for
  // 300, where a bare C would sort after 12C.
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0, "0000"}, {12, "000C"}, {300, "012C"}, {0x12AB, "12AB"}, {0xFFFF, "FFFF"}};
  for (auto [value, text] : cases) EXPECT_EQ(HexWord(value), text) << value;
}

TEST(StringPool, EqualTextsShareTheFirstSpellingsId) {
  StringPool pool;
  EXPECT_EQ(pool.Intern("HELP"), 0);
  EXPECT_EQ(pool.Intern("Help"), 0);
  EXPECT_EQ(pool.GetString(0), "HELP");
  // Ids follow the order of first interning, not the alphabet: b gets 1 before a gets 2.
  EXPECT_EQ(pool.Intern("b"), 1);
  EXPECT_EQ(pool.Intern("a"), 2);
  EXPECT_EQ(pool.Intern(""), 3);
  EXPECT_EQ(pool.Intern("A"), 2);
  EXPECT_EQ(pool.Count(), 4);

  // The stored form is a length byte followed by the characters.
  const std::uint8_t* a = pool.StringPtr(2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 'a');
  EXPECT_EQ(pool.GetString(3), "");
  // The empty string is a real entry with a pointer of its own. GetString gives empty text for
  // unknown ids too, so the pointer is what tells them apart.
  ASSERT_NE(pool.StringPtr(3), nullptr);
  EXPECT_EQ(pool.StringPtr(3)[0], 0);
}

TEST(StringPool, NoStringAndUnknownIdsGiveNothing) {
  StringPool pool;
  ASSERT_EQ(pool.Intern("x"), 0);
  EXPECT_EQ(pool.GetString(NoString), "");
  EXPECT_EQ(pool.StringPtr(NoString), nullptr);
  // One string is held, so 1 is the first id not yet given out.
  EXPECT_EQ(pool.GetString(1), "");
  EXPECT_EQ(pool.StringPtr(1), nullptr);
}

TEST(StringPool, ManyStringsKeepIdsAndStorage) {
  std::mt19937 rng(3);
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) {
    // The number is followed by letters alone, so no two texts are equal and each must get its own
    // position as id.
    std::string t = "k" + std::to_string(i);
    t.append(rng() % 40, static_cast<char>('a' + rng() % 26));
    texts.push_back(t);
  }
  auto before = platform::HeapStatistics();
  {
    StringPool pool;
    std::vector<const std::uint8_t*> pointers;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_EQ(pool.Intern(PString(texts[i])), i);
      pointers.push_back(pool.StringPtr(static_cast<std::uint16_t>(i)));
    }
    std::vector<std::size_t> order(texts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t i : order) {
      std::string upper = texts[i];
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // Looked up in shuffled order and in capitals: the id must be the old one, and the text
      // below must still have its first spelling.
      EXPECT_EQ(pool.Intern(PString(upper)), i);
      EXPECT_EQ(pool.GetString(static_cast<std::uint16_t>(i)), texts[i]);
      EXPECT_EQ(pool.StringPtr(static_cast<std::uint16_t>(i)), pointers[i]);  // never moved
    }
  }
  // The pool has been destroyed at the end of the block above, so its strings and lists must all
  // be released.
  EXPECT_EQ(platform::HeapStatistics().LiveBlocks, before.LiveBlocks);
  EXPECT_EQ(platform::HeapStatistics().LiveBytes, before.LiveBytes);
}

TEST(StringPool, RefusedAllocationLeavesThePoolUnchanged) {
  // Sweep the failure over every allocation an Intern can make: the item and
  // the growth of either list (129 strings fill the first room of 128).
  for (std::uint64_t n = 0;; ++n) {
    StringPool pool;
    for (int i = 0; i < 128; ++i) ASSERT_NE(pool.Intern(PString("s" + std::to_string(i))), NoString);
    platform::HeapFailAfter(n, 1);
    std::uint16_t id = pool.Intern("new");
    platform::HeapResetControl();
    if (id != NoString) {
      EXPECT_EQ(id, 128);
      EXPECT_GE(n, 3u);  // two list growths and the item
      break;
    }
    EXPECT_EQ(pool.Count(), 128);
    // A lookup in the middle and the last id show that neither list was left half changed.
    EXPECT_EQ(pool.Intern("s77"), 77);
    EXPECT_EQ(pool.GetString(127), "s127");
    EXPECT_EQ(pool.Intern("NEW"), 128);  // the next id is still free
    // The spelling is NEW, so nothing of the refused new stayed behind.
    EXPECT_EQ(pool.GetString(128), "NEW");
  }
}

TEST(StringPool, ProgramWidePoolIsMadeAndDestroyedExplicitly) {
  // Pool is shared by the whole program, and destroying one that another test made would break
  // that test.
  if (Pool != nullptr) GTEST_SKIP() << "another test owns the program-wide pool";
  ASSERT_TRUE(CreatePool());
  StringPool* made = Pool;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Pool->Count(), 0);
  ASSERT_EQ(Pool->Intern("kept"), 0);
  // A second call succeeds and keeps the existing pool with its strings.
  ASSERT_TRUE(CreatePool());
  EXPECT_EQ(Pool, made);
  EXPECT_EQ(Pool->GetString(0), "kept");
  DestroyPool();
  EXPECT_EQ(Pool, nullptr);

  // This has to follow DestroyPool: with a pool present, CreatePool would keep it and return true.
  platform::HeapFailAfter(0, 1);
  EXPECT_FALSE(CreatePool());
  platform::HeapResetControl();
  EXPECT_EQ(Pool, nullptr);
}

}  // namespace
}  // namespace quombix
