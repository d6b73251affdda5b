/*
 * Pins down the test builder itself, since the reader tests rely on the files it makes. It checks
 * the choice of the 15-entry code table, the packing of codes into bytes, and the section offsets
 * and header fields of a built file.
 */
#include "tests/support/OphBuilder.h"

#include <gtest/gtest.h>

namespace quombix::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(OphBuilder, CodeTableTakesTheMostFrequentBytes) {
  // 16 distinct bytes: q is the rarest and is left out; ties go by byte value.
  std::string text = "eeeeettttaaa" "ooo" "nnbcdfghijklm" "q";
  // Counts run over all the texts together: z comes twice in the second one, ties with n and
  // follows it by byte value.
  OphCodeTable table = ChooseCodeTable({text, "zz"});
  EXPECT_EQ(std::string(table.begin(), table.end()), "etaonzbcdfghijk");
  // e is entry 0; q is 0x71 and has no entry, so it becomes 15, then low half 1 and high half 7.
  EXPECT_EQ(TextCodes("eq", table), (Bytes{0, 15, 0x1, 0x7}));

  OphCodeTable few = ChooseCodeTable({"ba"});
  EXPECT_EQ(few[0], 'a');
  EXPECT_EQ(few[1], 'b');
  EXPECT_EQ(few[2], 0);
}

TEST(OphBuilder, PacksLowHalfFirst) {
  EXPECT_EQ(PackCodes({1, 2, 3, 4}), (Bytes{0x21, 0x43}));
  // An odd number of codes leaves a spare high half, filled with 15 unless a pad code is given.
  EXPECT_EQ(PackCodes({1, 2, 3}), (Bytes{0x21, 0xF3}));
  EXPECT_EQ(PackCodes({1, 2, 3}, 0), (Bytes{0x21, 0x03}));
  EXPECT_EQ(PackCodes({}), Bytes{});
}

TEST(OphBuilder, LayoutAndDefaults) {
  OphBuilder b;
  b.Text(2, std::string(10, 'x')).CompressedText(4, Bytes(25, 0)).Name(5, "Five", false).Index({2, 9});
  OphLayout layout;
  Bytes file = b.Build(&layout);
  EXPECT_EQ(layout.TopicCount, 5);
  EXPECT_EQ(layout.TopicBufferSize, 25);  // the largest decoded or compressed size
  EXPECT_EQ(layout.TextOffset[0], 0xFFFFFFFFu);
  EXPECT_EQ(layout.TextOffset[2], 0xFFFFFFFFu);
  EXPECT_EQ(layout.TextSize[1], 5);
  EXPECT_EQ(layout.NameOffset[4], 0);
  EXPECT_EQ(layout.NameOffset[0], 0xFFFF);
  EXPECT_EQ(layout.NameBlockSize, 5);
  // The header takes 34 bytes, the five name offsets two each, and "Five" a length byte plus four
  // characters.
  EXPECT_EQ(layout.IndexTable, 34u + 10 + 5);
  EXPECT_EQ(layout.TopicTable, layout.IndexTable + 4);
  EXPECT_EQ(layout.Texts, layout.TopicTable + 30);
  EXPECT_EQ(file.size(), layout.Texts + 5 + 25);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'O', 'P', 'H', '1'}));
  EXPECT_EQ(file[14], 78);
  EXPECT_EQ(file[layout.IndexTable + 2], 9);

  b.TopicCount(3).TopicBufferSize(7).Truncate(40);
  file = b.Build(&layout);
  EXPECT_EQ(layout.TopicCount, 3);
  EXPECT_EQ(file.size(), 40u);
  EXPECT_EQ(file[4], 3);
  EXPECT_EQ(file[6], 7);
}

}  // namespace
}  // namespace quombix::test
