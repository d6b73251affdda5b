/*
 * Tests the help file reader through its public queries, on files the builder lays out and on
 * damaged copies of them. A test builds bytes, opens them through the fixture, which leaves the
 * result of the open in status_, and then asks for names, index entries and texts. Damage to the
 * header, names or index table's length stops the open, while a missing topic table or a bad name
 * offset shows only in the answers to later questions.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "tests/source/ReaderFixture.h"
#include "tests/support/ProgramHarness.h"

namespace quombix::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Topic 2 is left with neither text nor name, and topic 4 has only a name, so the count is 4
// though two topics have text. The index lists 3 before 1 to show that the stored order is kept.
OphBuilder ThreeTopics() {
  OphBuilder b;
  b.Topic(1, "Index", Line(Emph("Index")) + "See " + Xref(3, "Third") + Line("."))
      .Topic(3, "Third", Line("third topic"), /*indexed=*/false)
      .Name(4, "")  // an empty name, which differs from none
      .Index({3, 1})
      .TextWidth(79);
  return b;
}

TEST_F(ReaderTest, OpensAndAnswersQuestions) {
  Reader file = OpenBuilt(ThreeTopics());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(file->TopicCount(), 4);
  EXPECT_EQ(file->IndexCount(), 2);
  EXPECT_EQ(file->TextWidth(), 79);

  // Presence means having text: topic 4 is false in spite of its name, and 0 and 5 lie just
  // outside the range.
  const bool present[] = {false, true, false, true, false, false};  // topics 0..5
  for (std::uint16_t t = 0; t <= 5; ++t) EXPECT_EQ(file->TopicPresent(t), present[t]) << t;

  EXPECT_TRUE(file->TopicIndexed(1));
  EXPECT_FALSE(file->TopicIndexed(2));  // no name
  EXPECT_FALSE(file->TopicIndexed(3));  // a name without the flag
  // Topics 2 and 4 both give "" as their name; only this flag tells the empty name from the
  // missing one.
  EXPECT_TRUE(file->TopicIndexed(4));
  EXPECT_FALSE(file->TopicIndexed(5));
  EXPECT_EQ(Name(*file, 1), "Index");
  EXPECT_EQ(Name(*file, 2), "");
  EXPECT_EQ(Name(*file, 3), "Third");
  EXPECT_EQ(Name(*file, 4), "");
  EXPECT_EQ(Name(*file, 0), "");
  EXPECT_EQ(Name(*file, 9), "");

  EXPECT_EQ(file->IndexEntryTopic(1), 3);
  EXPECT_EQ(file->IndexEntryTopic(2), 1);
  EXPECT_EQ(file->IndexEntryName(1), "Third");
  EXPECT_EQ(file->IndexEntryName(2), "Index");
  // Index entries count from 1, so 0 and 3 are the nearest numbers outside and give topic 0 and an
  // empty name.
  EXPECT_EQ(file->IndexEntryTopic(0), 0);
  EXPECT_EQ(file->IndexEntryTopic(3), 0);
  EXPECT_EQ(file->IndexEntryName(3), "");

  ASSERT_EQ(file->LoadTopic(1), 0);
  EXPECT_EQ(Text(*file), Line(Emph("Index")) + "See " + Xref(3, "Third") + Line("."));
  ASSERT_EQ(file->LoadTopic(3), 0);
  EXPECT_EQ(Text(*file), Line("third topic"));
  EXPECT_EQ(file->LoadTopic(2), StatusNoText);
  EXPECT_EQ(file->TextLength(), 0);
  EXPECT_EQ(file->LoadTopic(0), StatusNoText);
  EXPECT_EQ(file->LoadTopic(5), StatusNoText);
}

TEST_F(ReaderTest, PrintsNothing) {
  // The capture must start before the first open, or output from the open itself would go
  // unnoticed.
  ConsoleCapture console;
  Reader file = OpenBuilt(ThreeTopics());
  ASSERT_NE(file, nullptr);
  for (std::uint16_t t = 0; t <= 5; ++t) {
    (void)file->TopicPresent(t);
    (void)file->LoadTopic(t);
  }
  Reader missing = Open(PathOf("NONE.HLP"));
  EXPECT_EQ(console.Text(), "");
}

TEST_F(ReaderTest, CreationFailures) {
  Bytes good = ThreeTopics().Build();
  OphLayout layout;
  (void)ThreeTopics().Build(&layout);
  Bytes notOph = good;
  notOph[3] = '2';
  struct Case {
    const char* What;
    Bytes File;
    std::uint16_t Status;
  };
  // Each cut stops one byte before the end of a section, the shortest damage that still makes its
  // read fall short. Three bytes of a correct identifier count as a short read, 100, and not as a
  // wrong identifier.
  const Case cases[] = {
      {"empty file", {}, 100},
      {"short header", Bytes(good.begin(), good.begin() + 33), 100},
      {"identifier", notOph, StatusNotOph},
      {"short identifier", Bytes{'O', 'P', 'H'}, 100},
      {"name offsets cut", Bytes(good.begin(), good.begin() + layout.NameBlock - 1), 100},
      {"name block cut", Bytes(good.begin(), good.begin() + layout.IndexTable - 1), 100},
      {"index table cut", Bytes(good.begin(), good.begin() + layout.TopicTable - 1), 100},
  };
  for (const Case& c : cases) {
    Reader file = OpenBytes(c.File);
    EXPECT_EQ(file, nullptr) << c.What;
    EXPECT_EQ(status_, c.Status) << c.What;
  }
  Reader missing = Open(PathOf("NONE.HLP"));
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(status_, StatusNotFound);

  // The topic table is not needed to open; only each question reads it.
  Reader noTopicTable = OpenBytes(Bytes(good.begin(), good.begin() + layout.TopicTable));
  // An open that runs out of bytes gives plain 100; the same shortage while loading a topic is
  // reported with StatusReadClass added. TopicPresent has no status to return, so it just answers
  // false.
  ASSERT_NE(noTopicTable, nullptr);
  EXPECT_FALSE(noTopicTable->TopicPresent(1));
  EXPECT_EQ(noTopicTable->LoadTopic(1), StatusReadClass + 100);
}

TEST_F(ReaderTest, UnreadableFileGivesAccessDenied) {
  // Permission bits do not stop root, so the open below would succeed there.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  std::string name = WriteFile(ThreeTopics().Build());
  ::chmod(name.c_str(), 0);
  Reader file = Open(name);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(status_, 5);
}

// A deep path is searched for whole: a name cut short could find another file.
TEST_F(ReaderTest, LongNameIsUsedWhole) {
  // The valid file sits at the 79-character path, and the name asked for is that path plus 150
  // more characters. If the name were shortened to 79, the first open would succeed instead of
  // giving StatusNotFound. The scratch directory's path with its slash must fit in 79 characters
  // for this to work.
  std::string cut = dir_.string() + "/";
  cut += std::string(79 - cut.size(), 'N');
  ASSERT_EQ(cut.size(), 79u);
  test::WriteBytes(cut, ThreeTopics().Build());
  std::string whole = cut + std::string(150, 'T');
  Reader file = Open(whole);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(status_, StatusNotFound);
  test::WriteBytes(whole, ThreeTopics().Build());
  file = Open(whole);
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(status_, 0);
}

TEST_F(ReaderTest, NoIndexAndNoNames) {
  OphBuilder b;
  b.Text(1, Line("one")).Text(2, Line("two"));
  OphLayout layout;
  Reader file = OpenBuilt(b, &layout);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(layout.NameBlockSize, 0);
  EXPECT_EQ(file->IndexCount(), 0);
  EXPECT_EQ(file->IndexEntryTopic(1), 0);
  EXPECT_EQ(file->IndexEntryName(1), "");

  // N = 0 while the name offsets point somewhere: still no names.
  b.NameOffset(1, 0).NameOffset(2, 5);
  file = OpenBuilt(b);
  ASSERT_NE(file, nullptr);
  for (int t_ : {1, 2}) {
    auto t = static_cast<std::uint16_t>(t_);
    EXPECT_EQ(Name(*file, t), "");
    EXPECT_FALSE(file->TopicIndexed(t));
  }
  // Useless name offsets affect the names only; the texts are still found through the topic table.
  ASSERT_EQ(file->LoadTopic(2), 0);
  EXPECT_EQ(Text(*file), Line("two"));
}

TEST_F(ReaderTest, EmptyFileWithoutTopics) {
  Reader file = OpenBuilt(OphBuilder());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->TopicCount(), 0);
  EXPECT_FALSE(file->TopicPresent(1));
  EXPECT_FALSE(file->TopicIndexed(1));
  // With a count of 0, topic 1 is already out of range, so the answer is no text and not a read
  // error.
  EXPECT_EQ(file->LoadTopic(1), StatusNoText);
}

TEST_F(ReaderTest, NameEncodingExample) {
  const Bytes stored = {0xFA, 0xB6, 0x91, 0x9B, 0x9A, 0x87};
  EXPECT_EQ(EncodeName("Index", true), stored);
  EXPECT_EQ(EncodeName("Index", false)[0], 0x7A);

  // A five-letter name laid out for real, its stored bytes then replaced.
  OphBuilder real;
  OphLayout layout;
  real.Topic(1, "Qwert", "x").Text(2, "y");
  (void)real.Build(&layout);
  // Qwert is as long as Index, so the six bytes fit exactly and no offset in the file has to move.
  real.Patch(layout.NameBlock, stored);
  Reader file = OpenBuilt(real);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Name(*file, 1), "Index");
  EXPECT_TRUE(file->TopicIndexed(1));

  // Only the first byte changes, from 0xFA to 0x7A: the length stays 5 and the index flag goes.
  real.Patch(layout.NameBlock, {0x7A});
  file = OpenBuilt(real);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Name(*file, 1), "Index");
  EXPECT_FALSE(file->TopicIndexed(1));
}

TEST_F(ReaderTest, NamesOutsideTheNameBlockAreEmpty) {
  OphBuilder b;
  b.Topic(1, "First", "1").Topic(2, "Second", "2").Topic(3, "Third", "3");
  OphLayout layout;
  (void)b.Build(&layout);
  // Each name takes one byte more than its letters, so "Third" starts at 6 + 7 = 13 and ends the
  // block. Claiming 6 characters there, 0x79 xor 0x7F, reaches one byte past the end.
  ASSERT_EQ(layout.NameBlockSize, 6 + 7 + 6);
  b.NameOffset(1, layout.NameBlockSize)          // just past the block
      .NameOffset(2, 0xFFFE)                     // far past it
      .Patch(layout.NameBlock + 13, {0x80 | 0x79});  // "Third" claims 6 characters
  // Entries 1 to 3 lead to the spoiled names; 0, 4 and 0xFFFF are no topics of this file at all.
  b.Index({1, 2, 3, 0, 4, 0xFFFF});
  Reader file = OpenBuilt(b);
  ASSERT_NE(file, nullptr);
  for (int t_ : {1, 2, 3}) {
    auto t = static_cast<std::uint16_t>(t_);
    EXPECT_EQ(Name(*file, t), "") << t;
    EXPECT_FALSE(file->TopicIndexed(t)) << t;
  }
  for (std::uint16_t k = 1; k <= 6; ++k) {
    EXPECT_EQ(file->IndexEntryName(k), "") << k;
  }
  // The topic number comes back as stored, without a range check, so a caller must expect numbers
  // beyond TopicCount.
  EXPECT_EQ(file->IndexEntryTopic(6), 0xFFFF);
}

// The length has seven bits beside the index flag, which makes 127 the largest it can hold; of the
// 200 letters the first 127 come back.
TEST_F(ReaderTest, LongestNameIs127Characters) {
  std::string longName(200, 'L');
  OphBuilder b;
  b.Topic(1, longName, "x");
  Reader file = OpenBuilt(b);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Name(*file, 1), std::string(127, 'L'));
}

}  // namespace
}  // namespace quombix::test
