/*
 * Checks the sample help file in the examples directory from two sides. One test rebuilds it in
 * memory and compares the bytes; the other opens the stored file through the reader and compares
 * topics, names and index with fixed lists. That second test also walks each decoded text, so a
 * change to the sample's content can need changes to these lists.
 */
#include "tests/support/ExampleHelp.h"

#include <set>

#include "tests/source/ReaderFixture.h"

namespace quombix::test {
namespace {

// The committed sample must be what make_example writes now.
TEST(ExampleHelp, CommittedFileIsCurrent) {
  std::vector<unsigned char> committed =
      ReadBytes(std::filesystem::path(QUOMBIX_SOURCE_DIR) / "examples" / "QUOMBIX.HLP");
  EXPECT_TRUE(committed == BuildExampleHelp())
      << "examples/QUOMBIX.HLP is stale: run make_example";
}

TEST_F(ReaderTest, ExampleReadsBack) {
  Reader file = Open(std::string(QUOMBIX_SOURCE_DIR) + "/examples/QUOMBIX.HLP");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->TextWidth(), 78);
  ASSERT_EQ(file->TopicCount(), 16);
  std::set<std::uint16_t> present;
  // Runs from 0 to 17, one number beyond each end of the valid range 1 to 16.
  for (std::uint16_t t = 0; t <= 17; ++t) {
    if (file->TopicPresent(t)) present.insert(t);
  }
  EXPECT_EQ(present, (std::set<std::uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15}));
  EXPECT_EQ(Name(*file, 16), "Old options");
  EXPECT_FALSE(file->TopicIndexed(16));
  EXPECT_EQ(file->LoadTopic(12), StatusNoText);

  std::vector<std::string> index;
  for (std::uint16_t k = 1; k <= file->IndexCount(); ++k) {
    EXPECT_TRUE(file->TopicIndexed(file->IndexEntryTopic(k))) << k;
    index.push_back(std::string(file->IndexEntryName(k).view()));
  }
  // The slash does not count in this order: "/F option" stands among the entries as if it began
  // with F.
  EXPECT_EQ(index, (std::vector<std::string>{"Examples", "Exit codes", "/F option", "Messages",
                                             "Output file", "Overview", "Source file", "Usage"}));

  // Every cross reference leads to a topic with text.
  std::set<std::uint16_t> targets;
  for (std::uint16_t t : present) {
    ASSERT_EQ(file->LoadTopic(t), 0) << t;
    std::string text = Text(*file);
    for (std::size_t i = 0; i < text.size(); ++i) {
      // The byte after a 6 is data, so a 4 there must not be taken for the start of a reference.
      if (text[i] == 6) {
        ++i;
      } else if (text[i] == 4) {
        ASSERT_LT(i + 3, text.size());
        // The number is stored low byte first: 4, 0x0B, 0x00, 5 refers to topic 11.
        auto target = static_cast<std::uint16_t>(static_cast<std::uint8_t>(text[i + 1]) |
                                                 static_cast<std::uint8_t>(text[i + 2]) << 8);
        EXPECT_TRUE(present.count(target)) << "topic " << t << " refers to " << target;
        EXPECT_EQ(text[i + 3], 5);
        targets.insert(target);
        i += 3;
      }
    }
  }
  EXPECT_GE(targets.size(), 10u);
}

}  // namespace
}  // namespace quombix::test
