#include <algorithm>
#include <random>

#include "tests/source/ReaderFixture.h"

namespace quombix::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string AllBytes() {
  std::string text;
  for (int i = 0; i < 256; ++i) text += static_cast<char>(i);
  return text + "the most frequent letters take the short codes";
}

// Texts of various lengths and byte mixes come back exactly as described.
TEST_F(ReaderTest, DecodesWhatTheBuilderEncoded) {
  const std::string texts[] = {
      "",
      "a",
      "ab",
      "eZe",
      AllBytes(),
      Line(Emph("Heading")) + Xref(0x0102, "refers") + Literal(13) + Line("end"),
      std::string(3, '\0') + "\x0F\xF0\xFF",
  };
  OphBuilder b;
  std::uint16_t t = 0;
  for (const std::string& text : texts) b.Text(++t, text);
  Reader file = OpenBuilt(b);
  ASSERT_NE(file, nullptr);
  for (t = 1; t <= std::size(texts); ++t) {
    ASSERT_EQ(file->LoadTopic(t), 0) << t;
    EXPECT_EQ(Text(*file), texts[t - 1]) << t;
  }
}

// Entry 1 of the table is e and Z has no entry, so eZe is the codes 1, F, A, 5, 1.
TEST_F(ReaderTest, EscapeExampleAndTheLastHighHalf) {
  OphCodeTable table{};
  table[0] = '0';
  table[1] = 'e';
  table[2] = '2';
  EXPECT_EQ(TextCodes("eZe", table), (Bytes{1, 15, 0xA, 5, 1}));
  EXPECT_EQ(PackCodes({1, 15, 0xA, 5, 1}, 2), (Bytes{0xF1, 0x5A, 0x21}));

  struct Case {
    Bytes Compressed;
    std::string Decoded;
  };
  const Case cases[] = {
      {{0xF1, 0x5A, 0x21}, "eZe2"},  // an odd code count: the high half is a code too
      {{0xF1, 0x5A, 0x01}, "eZe0"},
      {{0xF1, 0x5A, 0xF1}, "eZe"},   // an escape without its two codes writes nothing
      {{0xF1, 0x5A, 0x1F}, "eZ"},    // one code of the two only
      {{0x11, 0x5F}, "ee"},          // escape and its low half: nothing
      {{0xFF, 0xFF}, "\xFF"},        // escape, F, F gives FF; the last F is cut off
      {{0x12}, "2e"},
  };
  std::uint16_t t = 0;
  OphBuilder b;
  b.CodeTable(table);
  for (const Case& c : cases) b.CompressedText(++t, c.Compressed);
  Reader file = OpenBuilt(b);
  ASSERT_NE(file, nullptr);
  for (t = 1; t <= std::size(cases); ++t) {
    ASSERT_EQ(file->LoadTopic(t), 0) << t;
    EXPECT_EQ(Text(*file), cases[t - 1].Decoded) << t;
  }

  // With a pad code other than the escape, the builder's spare half decodes too.
  OphBuilder odd;
  odd.CodeTable(table).PadCode(2).Text(1, "eZe");
  file = OpenBuilt(odd);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->LoadTopic(1), 0);
  EXPECT_EQ(Text(*file), "eZe2");
}

// The buffers do not depend on TopicBufferSize: any value decodes every topic.
TEST_F(ReaderTest, TopicBufferSizeDoesNotMatter) {
  std::string big;
  for (int i = 0; i < 40000; ++i) big += static_cast<char>("abcdefghijklmnopqrstuvwxyz\r"[i % 27]);
  std::string escaped(30000, '\xE9');  // never in the table: three codes per byte
  for (int size_ : {0, 1, 100, 40000, 65535}) {
    auto size = static_cast<std::uint16_t>(size_);
    OphBuilder b;
    b.CodeTable({'a'}).Text(1, big).Text(2, escaped).Text(3, "x").TopicBufferSize(size);
    Reader file = OpenBuilt(b);
    ASSERT_NE(file, nullptr) << size;
    for (int t_ : {1, 2, 3, 1}) {
      auto t = static_cast<std::uint16_t>(t_);
      ASSERT_EQ(file->LoadTopic(t), 0) << size << " topic " << t;
      EXPECT_EQ(Text(*file), t == 1 ? big : t == 2 ? escaped : "x") << size << " topic " << t;
    }
  }
}

TEST_F(ReaderTest, DecodedLengthLimit) {
  OphBuilder b;
  b.Text(1, std::string(65535, 'a'))
      .Text(2, std::string(65536, 'a'))
      .CompressedText(3, Bytes(65535, 0x00))     // 131070 codes, each a byte
      .CompressedText(4, Bytes(32767, 0x00))     // exactly 65534
      .CompressedText(5, [] {                    // 65535 bytes, then a lone escape
        Bytes bytes(32768, 0x00);
        bytes.back() = 0xF0;
        return bytes;
      }());
  Reader file = OpenBuilt(b);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->LoadTopic(1), 0);
  EXPECT_EQ(file->TextLength(), 65535);
  EXPECT_EQ(file->LoadTopic(2), StatusTextTooLong);
  EXPECT_EQ(file->TextLength(), 0);
  EXPECT_EQ(file->LoadTopic(3), StatusTextTooLong);
  ASSERT_EQ(file->LoadTopic(4), 0);
  EXPECT_EQ(file->TextLength(), 65534);
  ASSERT_EQ(file->LoadTopic(5), 0);
  EXPECT_EQ(file->TextLength(), 65535);
}

TEST_F(ReaderTest, TopicTableEntriesPointingAnywhere) {
  OphBuilder b;
  b.Text(1, "one").Text(2, "two").Text(3, "three").Text(4, "four").Text(5, "five");
  OphLayout layout;
  std::uint32_t fileSize = static_cast<std::uint32_t>(b.Build(&layout).size());
  b.TopicEntry(1, 0xFFFFFF00, 0)           // empty text wherever it points
      .TopicEntry(2, fileSize - 1, 2)      // runs past the end
      .TopicEntry(3, 0x7FFFFFFF, 10)       // far past the end
      .TopicEntry(4, 0, 34)                // the header, decoded as text
      .TopicEntry(5, 0xFFFFFFFF, 10);      // no text, whatever the size
  Reader file = OpenBuilt(b);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->LoadTopic(1), 0);
  EXPECT_EQ(file->TextLength(), 0);
  EXPECT_EQ(file->LoadTopic(2), StatusReadClass + 100);
  EXPECT_EQ(file->TextLength(), 0);
  EXPECT_EQ(file->LoadTopic(3), StatusReadClass + 100);
  EXPECT_TRUE(file->TopicPresent(3));
  EXPECT_EQ(file->LoadTopic(4), 0);
  EXPECT_GT(file->TextLength(), 0);
  EXPECT_EQ(file->LoadTopic(5), StatusNoText);
  EXPECT_FALSE(file->TopicPresent(5));
}

// A topic count larger than the file: entries past the end read short.
TEST_F(ReaderTest, TopicCountBeyondTheFile) {
  OphBuilder b;
  b.Text(1, "one").Text(2, "two").HeaderTopicCount(60000);
  Reader file = OpenBuilt(b);
  // The sections now reach past the file's end: the open fails with a short read.
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(status_, 100);

  // Enough bytes for the tables but not the topic table.
  OphBuilder tail;
  tail.Text(1, "one").HeaderTopicCount(3).Patch(200, {0});
  file = OpenBuilt(tail);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->TopicCount(), 3);
  for (std::uint16_t t = 1; t <= 3; ++t) {
    std::uint16_t status = file->LoadTopic(t);
    EXPECT_TRUE(status == 0 || status == StatusNoText || status == StatusReadClass + 100 ||
                status == StatusTextTooLong)
        << status;
  }
  EXPECT_FALSE(file->TopicPresent(200));
}

TEST_F(ReaderTest, LoadingNeedsNoMemory) {
  OphBuilder b;
  b.Text(1, AllBytes()).Text(2, std::string(60000, 'q'));
  Reader file = OpenBuilt(b);
  ASSERT_NE(file, nullptr);
  platform::HeapFailAfter(0, 0);
  for (int t_ : {1, 2, 1}) {
    auto t = static_cast<std::uint16_t>(t_);
    EXPECT_EQ(file->LoadTopic(t), 0);
    EXPECT_TRUE(file->TopicPresent(t));
    EXPECT_EQ(file->IndexEntryName(1), "");
  }
  platform::HeapResetControl();
}

// Every allocation of the open fails in turn: no object, status 8, nothing kept.
TEST_F(ReaderTest, EveryAllocationFailure) {
  OphBuilder b;
  b.Topic(1, "One", "1").Topic(2, "Two", "2").Index({1, 2});
  std::string name = WriteFile(b.Build());
  std::uint64_t failures = 0;
  for (std::uint64_t n = 0;; ++n) {
    std::size_t before = platform::HeapStatistics().LiveBlocks;
    platform::HeapResetControl();
    platform::HeapFailAfter(n, 1);
    Reader file = Open(name);
    platform::HeapResetControl();
    if (file != nullptr) {
      EXPECT_EQ(status_, 0);
      break;
    }
    ++failures;
    EXPECT_EQ(status_, StatusNoMemory) << "allocation " << n;
    EXPECT_EQ(platform::HeapStatistics().LiveBlocks, before) << "allocation " << n;
    ASSERT_LT(n, 100u);
  }
  // The object, two text buffers and three tables.
  EXPECT_EQ(failures, 6u);

  // A memory limit below what the buffers need refuses the open the same way.
  platform::HeapSetByteLimit(1000);
  Reader file = Open(name);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(status_, StatusNoMemory);
}

}  // namespace
}  // namespace quombix::test

namespace quombix::test {
namespace {

// The reader keeps runs of the topic table and of the texts from larger
// reads. Whatever the order of the questions, and wherever the file is cut
// off, its answers are those of a reader that has no room for the windows
// and reads exactly the bytes of each question.
TEST_F(ReaderTest, WindowedReadsAnswerAsExactReads) {
  OphBuilder b;
  std::mt19937 engine(7);
  auto random = [&engine] { return static_cast<unsigned>(engine()); };
  for (std::uint16_t t = 1; t <= 900; ++t) {  // more entries than one window holds
    std::string text;
    const std::size_t length = t == 450 ? 50000 : random() % 400;  // topic 450: larger than a window
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(t == 450 ? random() : 'a' + random() % 8);
    if (t % 7 != 0) b.Topic(t, "Topic " + std::to_string(t), text, t % 2 == 0);
  }
  OphLayout layout;
  const Bytes full = b.Build(&layout);
  std::vector<std::uint16_t> orders[3];
  for (std::uint16_t t = 0; t <= 901; ++t) orders[0].push_back(t);
  orders[1].assign(orders[0].rbegin(), orders[0].rend());
  orders[2] = orders[0];
  std::shuffle(orders[2].begin(), orders[2].end(), engine);

  const std::size_t cuts[] = {full.size(), layout.TopicTable + 3000, layout.Texts + 20000, full.size() - 100};
  for (std::size_t cut : cuts) {
    const std::string name = WriteFile(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
    platform::HeapResetControl();
    const std::size_t before = platform::HeapStatistics().LiveBytes;
    Reader windowed = Open(name);
    const std::size_t between = platform::HeapStatistics().LiveBytes;
    // The windows are the last two requests of an open.
    platform::HeapFailAfter(platform::HeapStatistics().Requests - 2, 2);
    Reader exact = Open(name);
    platform::HeapResetControl();
    ASSERT_NE(windowed, nullptr);
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ((between - before) - (platform::HeapStatistics().LiveBytes - between), 4096u + 32768u);
    for (const auto& order : orders) {
      for (std::uint16_t t : order) {
        ASSERT_EQ(windowed->TopicPresent(t), exact->TopicPresent(t)) << "cut " << cut << " topic " << t;
        ASSERT_EQ(windowed->LoadTopic(t), exact->LoadTopic(t)) << "cut " << cut << " topic " << t;
        ASSERT_EQ(Text(*windowed), Text(*exact)) << "cut " << cut << " topic " << t;
      }
    }
  }
}

}  // namespace
}  // namespace quombix::test
