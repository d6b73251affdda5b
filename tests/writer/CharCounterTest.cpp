/*
 * Checks how runs of equal characters are counted and how the counts become a compression table.
 * CountChars takes a stream and CountBytes a plain buffer; both keep the last character seen in
 * the CharCounter, so one counter has to serve all pieces of a text in order. BuildTable then
 * ranks the sums over the counter's sets into 14 codes and returns a table that the caller
 * deletes.
 */
#include "writer/CharCounter.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "streams/MemoryStream.h"

namespace quombix {
namespace {

MemoryStream* StreamWith(const std::string& content) {
  // The extra byte keeps the capacity above zero for an empty string. The position is left behind
  // the content, and the caller deletes the stream.
  MemoryStream* m = MemoryStream::Create(static_cast<std::uint16_t>(content.size() + 1));
  if (!content.empty()) m->Write(content.data(), static_cast<std::uint16_t>(content.size()));
  return m;
}

TEST(CountChars, RunsCountOnceAcrossCalls) {
  struct Case {
    const char* Name;
    std::vector<std::string> Texts;
    std::map<char, int> Counts;
  };
  // In the first case AAB gives A 1 and B 1, the B of BA continues that run, and its A makes 2. A
  // new counter acts as if 0x00 had just been seen, so leading zeros add nothing.
  const Case cases[] = {
      {"a run continues into the next call", {"AAB", "BA"}, {{'A', 2}, {'B', 1}}},
      {"the first character after a new counter's 0x00", {std::string("\0\0x", 3)}, {{'x', 1}, {'\0', 0}}},
      {"empty stream", {""}, {}},
      {"blocks of 512 do not split runs", {std::string(511, 'q') + std::string(600, 'r') + "q"}, {{'q', 2}, {'r', 1}}},
  };
  for (const Case& c : cases) {
    CharCounter counter;
    for (const std::string& t : c.Texts) {
      MemoryStream* m = StreamWith(t);
      // Starting in the middle shows that the whole stream is counted whatever its position, and
      // that the position is put back afterwards.
      m->Seek(static_cast<std::int32_t>(t.size() / 2));
      CountChars(*m, counter);
      EXPECT_EQ(m->Position(), static_cast<std::int32_t>(t.size() / 2)) << c.Name;
      delete m;
    }
    int total = 0;
    // The sum over all 256 values exposes a count given to a character the case does not list.
    for (unsigned ch = 0; ch < 256; ++ch) total += counter.Count(static_cast<std::uint8_t>(ch));
    int expected = 0;
    for (auto [ch, n] : c.Counts) {
      EXPECT_EQ(counter.Count(static_cast<std::uint8_t>(ch)), n) << c.Name << " " << ch;
      expected += n;
    }
    EXPECT_EQ(total, expected) << c.Name;
  }
}

// Texts of every length, in interleaved sets of counts, agree with the
// plain rule and carry the last character from one call to the next.
TEST(CountBytes, TextsOfAnyLengthCountLikeThePlainRule) {
  std::mt19937 rng(9);
  CharCounter counter;
  std::int32_t model[256] = {};
  std::uint8_t last = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> text(round < 40 ? round % 17 : rng() % 5000);
    // One character in three repeats the end of the previous text, so many texts open with a run
    // that is already counted.
    for (auto& c : text) c = static_cast<std::uint8_t>(rng() % 3 == 0 ? last : "ab \0"[rng() % 4]);
    CountBytes(text.data(), text.size(), counter);
    for (std::uint8_t c : text) {
      if (c != last) ++model[c];
      last = c;
    }
    ASSERT_EQ(counter.Last, last) << "round " << round;
    for (int c = 0; c < 256; ++c) ASSERT_EQ(counter.Count(static_cast<std::uint8_t>(c)), model[c]) << "round " << round << " char " << c;
  }
}

TEST(BuildTable, AllCountsEqualGivesTheSortsOrder) {
  CharCounter counter;
  CompressionTable* t = BuildTable(counter);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Kind, 2);
  // 0x01 is missing although its count ties with the others: the order among ties is the sort's
  // own, and another sort could fail here.
  const std::uint8_t expected[14] = {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                     0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
  EXPECT_EQ(std::vector<std::uint8_t>(t->Chars, t->Chars + 14), std::vector<std::uint8_t>(expected, expected + 14));
  delete t;
}

TEST(BuildTable, MostFrequentFirstAndLineEndAlwaysCodeZero) {
  CharCounter counter;
  counter.Counts[0][0] = 1000000;  // the line end is code 0 however often it occurs
  const std::string ranked = "etaoinshrdlcu";
  // Thirteen characters with counts 500 down to 488 fill codes 1 to 13, spread over the sets so
  // that no single set holds the ranking.
  for (std::size_t i = 0; i < ranked.size(); ++i)
    counter.Counts[i % CharCounter::Sets][static_cast<std::uint8_t>(ranked[i])] = 500 - static_cast<int>(i);
  counter.Counts[1][0xFF] = -5;  // below everything else
  counter.Counts[2][std::uint8_t{'z'}] = 2;  // the sum of a character's sets counts
  counter.Counts[CharCounter::Sets - 1][std::uint8_t{'z'}] = 1;
  CompressionTable* t = BuildTable(counter);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Chars[0], 0x00);
  EXPECT_EQ(std::string(t->Chars + 1, t->Chars + 14), ranked);
  delete t;
}

TEST(BuildTable, RefusedAllocationGivesNoTable) {
  CharCounter counter;
  auto before = platform::HeapStatistics();
  platform::HeapFailAfter(0, 1);
  EXPECT_EQ(BuildTable(counter), nullptr);
  platform::HeapResetControl();
  CompressionTable* t = BuildTable(counter);
  // A table is 15 bytes, the kind and 14 characters. Anything leaked by the refused attempt would
  // raise the difference.
  EXPECT_EQ(platform::HeapStatistics().LiveBytes - before.LiveBytes, 15u);
  delete t;
  EXPECT_EQ(platform::HeapStatistics().LiveBytes, before.LiveBytes);
}

}  // namespace
}  // namespace quombix
