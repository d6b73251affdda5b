/*
 * Follows a builder from its first stored topic to the finished file. NewTopic hands out a writer,
 * EndTopic puts its two records into Store and their position into TopicTable, and WriteFile makes
 * the output from these, the index and the titles. The output stream then takes the place of
 * Store, so a test that wants to see the stored records must do so before writing. Results are
 * compared as raw bytes or read back through ReadTph. The later tests take sizes and positions to
 * the last value that fits and one past it, or make a stream or the heap fail, and then look at
 * Fault and FaultTopic.
 */
#include <cstring>

#include "platform/LittleEndian.h"
#include "tests/support/DescribeTopic.h"
#include "tests/writer/TphFixture.h"

namespace quombix::test {
namespace {

class TphWriterTest : public TphBuilderFixture {
 protected:
  // Writes the file and parses it; fails the test when it is not sound.
  TphFile WriteAndRead() {
    TphFile file;
    // This replaces Store by the output, so afterwards the builder no longer has its stored
    // records.
    std::vector<std::uint8_t> bytes = WriteToVector(*Builder);
    EXPECT_EQ(Builder->Fault, WriterFault::None);
    EXPECT_EQ(ReadTph(bytes, file), "");
    return file;
  }
  // Makes Store a vector stream that already holds origin bytes.
  VectorStream& FakeStore(std::int32_t origin) {
    auto* store = new (std::nothrow) VectorStream;
    store->Origin = origin;
    // The builder owns the stream from here on. The returned reference is good until the builder
    // is deleted or its Store is replaced.
    Builder->Store.reset(store);
    return *store;
  }
};

// The range is not checked here: from + n must not go past the end of v, which the callers assert
// first.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t n) {
  return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + n)};
}

TEST_F(TphWriterTest, EmptyBuilderWritesThe118ByteFile) {
  // The parts are 40 opening bytes, the header record of 12, the compression record of 18, the
  // topic table of 35, the index of 5 and the titles of 8, 118 in all. Later tests use these
  // offsets, above all 105, where the index starts while the table has ten slots.
  const std::vector<std::uint8_t> bytes = WriteToVector(*Builder);
  ASSERT_EQ(bytes.size(), 118u);
  // The length is given because the text holds zero bytes, at which a plain literal would end.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 40),
            std::string("TURBO PASCAL HELP FILE.\0\x1A$*$* &&&&$*$\0\x34\0", 40));
  EXPECT_EQ(Slice(bytes, 40, 12), (std::vector<std::uint8_t>{0, 9, 0, 0, 0, 1, 0, 0, 0, 24, 80, 0}));
  // The counter saw nothing, so the table is the line end and 0x02 to 0x0E.
  std::vector<std::uint8_t> compression = {5, 15, 0, 2, 0};
  for (std::uint8_t c = 2; c <= 0x0E; ++c) compression.push_back(c);
  EXPECT_EQ(Slice(bytes, 52, 18), compression);
  // A record is a kind byte, a size word and a body. This body is the count 10 and ten positions
  // of three bytes, 32 in all, with 0xFFFFFF for a slot without a topic.
  std::vector<std::uint8_t> table = {1, 32, 0, 10, 0};
  table.insert(table.end(), 30, 0xFF);
  EXPECT_EQ(Slice(bytes, 70, 35), table);
  EXPECT_EQ(Slice(bytes, 105, 5), (std::vector<std::uint8_t>{4, 2, 0, 0, 0}));
  EXPECT_EQ(Slice(bytes, 110, 8), (std::vector<std::uint8_t>{6, 5, 0, 0xFF, 0xFF, 1, 'X', 0}));
  TphFile file;
  EXPECT_EQ(ReadTph(bytes, file), "");
  EXPECT_EQ(Builder->Store->Size(), 118);  // the builder owns the output now
}

TEST_F(TphWriterTest, IndexEntriesAreFrontCoded) {
  struct Entry {
    std::string keyword;
    std::uint16_t topic;
  };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::uint8_t> body;
  };
  // The body starts with the number of entries. The first byte of an entry holds the characters
  // shared with the previous keyword in its upper 3 bits and the number of new ones in the lower
  // 5. ABD after ABC shares 2 and adds 1, which gives 0x41; an equal keyword of 4 characters gives
  // 0x80. Seven is the most that 3 bits hold, hence 0xE3 for ABCDEFGHIK. The keywords ab and AC
  // share nothing, as case counts here.
  const std::vector<Case> cases = {
      {"ABC ABD B",
       {{"ABC", 1}, {"ABD", 2}, {"B", 3}},
       {3, 0, 0x03, 'A', 'B', 'C', 1, 0, 0x41, 'D', 2, 0, 0x01, 'B', 3, 0}},
      {"equal keywords", {{"Same", 1}, {"Same", 2}}, {2, 0, 4, 'S', 'a', 'm', 'e', 1, 0, 0x80, 2, 0}},
      {"at most seven shared",
       {{"ABCDEFGHIJ", 1}, {"ABCDEFGHIK", 2}},
       {2, 0, 10, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 1, 0, 0xE3, 'H', 'I', 'K', 2, 0}},
      {"shared counted exactly", {{"ab", 1}, {"AC", 2}}, {2, 0, 2, 'a', 'b', 1, 0, 2, 'A', 'C', 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delete Builder;
    Builder = NewBuilder();
    ASSERT_NE(Builder, nullptr);
    for (const Entry& e : c.entries) ASSERT_TRUE(Builder->Index->AddEntry(PString(e.keyword), "", e.topic));
    const std::vector<std::uint8_t> bytes = WriteToVector(*Builder);
    // Makes sure that the slices below stay within the bytes.
    ASSERT_GT(bytes.size(), 105 + 3 + c.body.size());
    EXPECT_EQ(bytes[105], IndexRecord);
    EXPECT_EQ(GetWord(bytes.data() + 106), c.body.size());
    EXPECT_EQ(Slice(bytes, 108, c.body.size()), c.body);
    TphFile file;
    EXPECT_EQ(ReadTph(bytes, file), "");
  }
}

// The five bits for the number of new characters hold at most 31, so a longer tail loses its end.
// A keyword can still be longer than 31 when it shares a beginning: 35 times A and a B are 36
// characters, of which 7 are shared and 29 are new.
TEST_F(TphWriterTest, KeywordTailsBeyond31CharactersAreCut) {
  const std::string a40(40, 'A');
  const std::string a35b = std::string(35, 'A') + "B";
  const std::string abc40 = "AB" + std::string(40, 'C');
  ASSERT_TRUE(Builder->Index->AddEntry(PString(a40), "", 1));
  ASSERT_TRUE(Builder->Index->AddEntry(PString(a35b), "", 2));
  ASSERT_TRUE(Builder->Index->AddEntry(PString(abc40), "", 3));
  ASSERT_TRUE(Builder->Index->AddEntry("AB", "", 4));
  TphFile file = WriteAndRead();
  ASSERT_EQ(file.Index.size(), 4u);
  // Index order: A*40, A*35 B, AB, AB C*40.
  EXPECT_EQ(file.Index[0].Keyword, std::string(31, 'A'));
  EXPECT_EQ(file.Index[0].Topic, 1);
  EXPECT_EQ(file.Index[1].Keyword, a35b);  // coded against the cut keyword
  EXPECT_EQ(file.Index[1].Shared, 7);
  EXPECT_EQ(file.Index[2].Keyword, "AB");
  // Two shared characters and a tail of 40 cut to 31, so 33 characters are left.
  EXPECT_EQ(file.Index[3].Keyword, "AB" + std::string(31, 'C'));
  EXPECT_EQ(file.Index[3].Shared, 2);
  EXPECT_EQ(file.Index[3].Topic, 3);
}

TEST_F(TphWriterTest, TitleItemsOnlyForEntriesWithTitles) {
  ASSERT_TRUE(Builder->Index->AddEntry("Alpha", "", 2));
  ASSERT_TRUE(Builder->Index->AddEntry("Beta", "The beta", 3));
  TphFile file = WriteAndRead();
  ASSERT_EQ(file.Titles.size(), 2u);
  // 0xFFFF stands in place of an entry number for the title of the file itself. The other items
  // give the number of their entry in index order, so Beta is 1.
  EXPECT_EQ(file.Titles[0].Entry, 0xFFFF);
  EXPECT_EQ(file.Titles[0].Text, "X");
  EXPECT_EQ(file.Titles[1].Entry, 1);
  EXPECT_EQ(file.Titles[1].Text, "The beta");
}

TEST_F(TphWriterTest, EndingTopic40GrowsTheTable) {
  AddTopic(*Builder, 40, "forty");
  // The table had room for 32 slots before. The count is one more than the highest topic, as slot
  // 0 counts too.
  EXPECT_EQ(Builder->TopicCapacity, 72);
  EXPECT_EQ(Builder->TopicCount(), 41);
  EXPECT_EQ(Builder->HighestTopic(), 40);
  // The slots that were skipped must read as unassigned and not as 0, which is a valid position in
  // Store.
  for (std::uint16_t t = 0; t < 40; ++t) EXPECT_EQ(Builder->TopicPosition(t), 0xFFFFFF) << t;
  EXPECT_EQ(Builder->TopicPosition(40), 0);  // the first record in Store
  EXPECT_EQ(Builder->TopicPosition(41), 0);  // beyond Count
  TphFile file = WriteAndRead();
  EXPECT_EQ(file.Slots.size(), 41u);
  ASSERT_NE(file.TopicAt(40), nullptr);
  EXPECT_EQ(file.TopicAt(40)->Text, std::string("forty\0", 6));
}

TEST_F(TphWriterTest, EndTopicStoresTextAndListRecords) {
  TphTopicWriter* w = Builder->NewTopic(2, 0);
  ASSERT_NE(w, nullptr);
  w->ToggleFixedLines();
  w->WriteText("ab");
  w->WriteXref("c", 0x0102);
  Builder->EndTopic(w);  // the open line ends without a following space
  TphTopicWriter* empty = Builder->NewTopic(3, 0);
  ASSERT_NE(empty, nullptr);
  Builder->EndTopic(empty);
  // Topic 2 takes 9 bytes of text record and 11 of list record, so topic 3 starts at 20. The
  // target 0x0102 is stored low byte first. The empty topic gets no line end, but its list still
  // has the 6 header bytes.
  EXPECT_EQ(AllBytes(*Builder->Store),
            Bytes({2, 6, 0, 'a', 'b', 2, 'c', 2, 0, 3, 8, 0, 0, 0, 0, 0, 1, 0, 2, 1,  //
                   2, 0, 0, 3, 6, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Builder->TopicPosition(2), 0);
  EXPECT_EQ(Builder->TopicPosition(3), 20);
  EXPECT_EQ(Builder->MaxTextSize(), 6);
}

// A topic's two records normally go to Store in one block; without heap for
// the block they are written in place, with the same bytes.
TEST_F(TphWriterTest, StoredRecordsAreTheSameWithoutMemoryForABlock) {
  auto fill = [](TphWriter& b, bool starved) {
    for (std::uint16_t topic = 2; topic < 6; ++topic) {
      TphTopicWriter* w = b.NewTopic(topic, 0);
      ASSERT_NE(w, nullptr);
      // The number of lines, their length and the references all vary, so that both records differ
      // from topic to topic.
      for (int line = 0; line < 40 * topic; ++line) {
        w->WriteText(PString(std::string(static_cast<std::size_t>(line % 70), static_cast<char>('a' + topic))));
        if (line % 9 == 0) w->WriteXref("x", static_cast<std::uint16_t>(line));
        w->WriteLine(PString());
      }
      // The limit is set after the text is written, so the work of EndTopic is what runs short and
      // not the writer. It is lifted again before the next NewTopic, which needs memory.
      if (starved) platform::HeapSetByteLimit(platform::HeapStatistics().LiveBytes);
      b.EndTopic(w);
      EXPECT_EQ(platform::HeapStatistics().Faults > 0, starved) << "the block is refused only when starved";
      platform::HeapResetControl();
      ASSERT_EQ(b.Fault, WriterFault::None);
    }
  };
  fill(*Builder, false);
  TphWriter* starved = NewBuilder();
  ASSERT_NE(starved, nullptr);
  fill(*starved, true);
  // Has to come before the files are written, since WriteFile puts the output in the place of
  // Store.
  EXPECT_EQ(AllBytes(*starved->Store), AllBytes(*Builder->Store));
  for (std::uint16_t topic = 2; topic < 6; ++topic)
    EXPECT_EQ(starved->TopicPosition(topic), Builder->TopicPosition(topic));
  EXPECT_EQ(WriteToVector(*starved), WriteToVector(*Builder));
  delete starved;
}

TEST_F(TphWriterTest, MaxTextSizeIsTheLongestTextWithItsLineEnd) {
  AddTopic(*Builder, 2, std::string(10, 'a'));
  // The longest topic stands between two shorter ones, so the maximum must be kept and not taken
  // from the last topic. Its open line gets an end from EndTopic, which makes 25 characters 26
  // bytes.
  TphTopicWriter* w = Builder->NewTopic(3, 0);
  ASSERT_NE(w, nullptr);
  w->WriteText(PString(std::string(25, 'b')));
  Builder->EndTopic(w);
  AddTopic(*Builder, 4, "c");
  EXPECT_EQ(Builder->MaxTextSize(), 26);
  EXPECT_EQ(WriteAndRead().MaxTextSize, 26);
}

TEST_F(TphWriterTest, HeaderValuesReachTheFile) {
  Builder->SetMainTopic(7);
  Builder->Header.data()[HeaderWidth] = 66;
  AddTopic(*Builder, 7, "seven");
  TphFile file = WriteAndRead();
  EXPECT_EQ(file.MainTopic, 7);
  EXPECT_EQ(file.Width, 66);
  EXPECT_EQ(file.FormatFlag, 0);
  // The builder was given a kind 0 table. With a Counter the file gets a table of its own, with
  // the line end first.
  EXPECT_EQ(file.Compression[0], CompressionNibble);
  EXPECT_EQ(file.Compression[1], 0x00);
}

TEST_F(TphWriterTest, TopicsSharingAPositionAreWrittenOnce) {
  AddTopic(*Builder, 2, "two");
  AddTopic(*Builder, 3, "three");
  // Slot 5 lies behind the count word and five positions of three bytes, at byte 17. Giving it the
  // position of topic 2 makes both numbers share one record.
  PutTriple(Builder->TopicTable.data() + 2 + 3 * 5, static_cast<std::uint32_t>(Builder->TopicPosition(2)));
  TphFile file = WriteAndRead();
  ASSERT_EQ(file.Topics.size(), 2u);
  EXPECT_EQ(file.Topics[0].Topics, (std::vector<std::uint16_t>{2, 5}));
  EXPECT_EQ(file.Topics[0].Text, std::string("two\0", 4));
  EXPECT_EQ(file.Topics[1].Topics, std::vector<std::uint16_t>{3});
}

// Keeps the arguments of the Progress calls in the order they come, so that a test can compare the
// whole sequence.
class ProgressRecorder : public TphWriter {
 public:
  void Progress(std::uint16_t index) override { Calls.push_back(index); }
  std::vector<std::uint16_t> Calls;
};

TEST_F(TphWriterTest, ProgressOncePerGroupInPositionOrder) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> topics;
    bool share;  // topic 5 shares topic 2's record
    std::vector<std::uint16_t> calls;
  };
  // An argument is a place among the slots ordered by position, where the unassigned ones come
  // last. A group reports its last place: topics 2 and 5 hold places 0 and 1, so the shared case
  // starts with 1. The unassigned slots add one more call, 3 in the first case. When slot 0 alone
  // is unassigned, as in the third case, it gets none.
  const std::vector<Case> cases = {
      {"converter numbering", {2, 3, 4}, false, {0, 1, 2, 3}},
      {"a shared record", {2, 3}, true, {1, 2, 3}},
      {"every slot used", {1, 2, 3, 4, 5, 6, 7, 8, 9}, false, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"nothing stored", {}, false, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made with new and Init because Create would return a plain TphWriter, whose Progress does
    // not record.
    auto* b = new (std::nothrow) ProgressRecorder;
    ASSERT_NE(b, nullptr);
    CompressionTable zero{};
    ASSERT_TRUE(b->Init(0, zero, "P", Strings));
    for (std::uint16_t t : c.topics) AddTopic(*b, t, "text");
    if (c.share) PutTriple(b->TopicTable.data() + 2 + 3 * 5, static_cast<std::uint32_t>(b->TopicPosition(2)));
    TphFile file;
    EXPECT_EQ(ReadTph(WriteToVector(*b), file), "");
    EXPECT_EQ(b->Calls, c.calls);
    delete b;
  }
}

TEST_F(TphWriterTest, AStoredTopicZeroIsWrittenToo) {
  AddTopic(*Builder, 3, "three");
  // Ended second, so its records start at 18, after the 9 bytes of text record and 9 of list
  // record of topic 3. The order in the file follows positions and not numbers.
  AddTopic(*Builder, 0, "zero");
  TphFile file = WriteAndRead();
  ASSERT_NE(file.TopicAt(0), nullptr);
  EXPECT_EQ(file.TopicAt(0)->Text, std::string("zero\0", 5));
  EXPECT_EQ(file.TopicAt(3)->Text, std::string("three\0", 6));
}

TEST_F(TphWriterTest, WithoutCounterTheFileKeepsTheInitialTableAndRawTexts) {
  // Without a Counter no table can be made from the texts, so the kind 0 table given to the
  // builder goes into the file and the texts stay as they are, 8 characters and a line end for
  // topic 2.
  Builder->Counter.reset();
  AddTopic(*Builder, 2, "raw text");
  TphTopicWriter* empty = Builder->NewTopic(3, 0);
  Builder->EndTopic(empty);
  const std::vector<std::uint8_t> bytes = WriteToVector(*Builder);
  TphFile file;
  ASSERT_EQ(ReadTph(bytes, file), "");
  EXPECT_EQ(file.Compression, (std::array<std::uint8_t, 15>{}));
  ASSERT_NE(file.TopicAt(2), nullptr);
  EXPECT_EQ(file.TopicAt(2)->Text, std::string("raw text\0", 9));
  EXPECT_EQ(file.TopicAt(2)->StoredSize, 9);
  EXPECT_EQ(file.TopicAt(3)->Text, "");
  EXPECT_TRUE(file.TopicAt(3)->HasXrefBody);
}

TEST_F(TphWriterTest, EmptyTopicCompressesToTheEndByteAlone) {
  TphTopicWriter* empty = Builder->NewTopic(2, 0);
  ASSERT_NE(empty, nullptr);
  Builder->EndTopic(empty);
  TphFile file = WriteAndRead();
  ASSERT_NE(file.TopicAt(2), nullptr);
  EXPECT_EQ(file.TopicAt(2)->Text, "");
  EXPECT_EQ(file.TopicAt(2)->StoredSize, 2);  // 0x01 is not in the table: escaped, 3 nibbles
  EXPECT_TRUE(file.TopicAt(2)->Xrefs.empty());
}

// Every allocation of Create fails once in turn. Each failure leaves no
// builder, no heap block and no temporary file, except the last one: the
// counter is optional, and a builder without it is made.
TEST_F(TphWriterTest, CreateReleasesEverythingWhenAnyPartFails) {
  // The builder of the fixture holds heap blocks and a temporary file, which would upset the
  // counts below. The pointer is cleared because TearDown deletes it again.
  delete Builder;
  Builder = nullptr;
  const std::size_t blocks = LiveBlocks();
  std::uint64_t failures = 0;
  bool sawNoCounter = false;
  for (std::uint64_t n = 0;; ++n) {
    platform::HeapFailAfter(n, 1);
    TphWriter* b = NewBuilder();
    const bool refused = platform::HeapStatistics().Faults > 0;
    platform::HeapResetControl();
    if (b == nullptr) {
      ++failures;
      EXPECT_EQ(LiveBlocks(), blocks) << "after failing allocation " << n;
      EXPECT_EQ(TempFiles(), 0u) << "after failing allocation " << n;
      ASSERT_LT(n, 100u);
      continue;
    }
    // A refused allocation that still gives a builder without a Counter is no failure, so the loop
    // goes on to the next n.
    if (b->Counter == nullptr) {
      sawNoCounter = true;
      EXPECT_TRUE(refused);
    }
    const bool complete = !refused;
    delete b;
    EXPECT_EQ(LiveBlocks(), blocks);
    // Nothing was refused, so n has passed the last allocation of Create.
    if (complete) break;
  }
  EXPECT_TRUE(sawNoCounter);
  EXPECT_GE(failures, 8u);  // builder, store, stamp, signature, header, table, topic table, index, title
  EXPECT_EQ(TempFiles(), 0u);
}

TEST_F(TphWriterTest, EmptyTitleOrMissingPoolMakesNoBuilder) {
  const std::size_t blocks = LiveBlocks();
  EXPECT_EQ(NewBuilder(""), nullptr);
  CompressionTable zero{};
  if (Pool == nullptr) {
    EXPECT_EQ(TphWriter::Create(0, zero, "X", nullptr), nullptr);  // no pool for the strings
  }
  EXPECT_EQ(LiveBlocks(), blocks);
}

TEST_F(TphWriterTest, DumpDescribeAndTitleOfStoredTopics) {
  TphTopicWriter* w = Builder->NewTopic(2, 0);
  ASSERT_NE(w, nullptr);
  w->WriteLine("  -- ");
  w->WriteLine(" .. x1 line");
  w->WriteLine(PString(std::string(255, 'y')));
  Builder->EndTopic(w);
  AddTopic(*Builder, 3, " --- ");
  AddTopic(*Builder, 4, "four");
  AddTopic(*Builder, 5, "five");
  ASSERT_TRUE(Builder->Index->AddEntry("Four", "", 4));
  ASSERT_TRUE(Builder->Index->AddEntry("Five", "Fifth", 5));
  ASSERT_TRUE(Builder->Index->AddEntry("Cinq", "", 5));

  EXPECT_EQ(StoredLines(*Builder, 2), (std::vector<std::string>{"  -- ", " .. x1 line", std::string(255, 'y')}));
  // Topic 6 is a slot without a topic and 60 lies beyond the table; both give no lines.
  EXPECT_TRUE(StoredLines(*Builder, 6).empty());
  EXPECT_TRUE(StoredLines(*Builder, 60).empty());

  struct Case {
    std::uint16_t topic;
    std::string description;
    std::string title;
  };
  // The description of topic 2 passes over the line of dashes and drops the dots before x1. Topic
  // 3 has text, but nothing except dashes and spaces, so it is described like topic 6, which is
  // not stored. The entries of topic 5 come in index order, Cinq before Five, although Five was
  // added first.
  const std::vector<Case> cases = {
      {2, "1st line:   x1 line", ""},
      {3, "  (No text, no index entry)", ""},
      {4, "Four", ""},
      {5, "  a) Cinq  b) Fifth(Key: Five)", ""},
      {6, "  (No text, no index entry)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic);
    PString text;
    DescribeTopic(*Builder, c.topic, text);
    EXPECT_EQ(std::string(text.view()), c.description);
  }
  // The first entry of topic 5 in index order, Cinq, has no title.
  EXPECT_EQ(std::string(FirstEntryTitle(*Builder, 5).view()), "");
  // Sorts before Cinq, so it becomes the first entry of topic 5 and its title is the one found.
  ASSERT_TRUE(Builder->Index->AddEntry("Acht", "Eighth", 5));
  EXPECT_EQ(std::string(FirstEntryTitle(*Builder, 5).view()), "Eighth");
}

// A record body holds at most 65535 bytes. The table takes 2 bytes and 3 for each slot: 21844
// slots make 65534, one more makes 65537. As slot 0 counts too, 21843 is the highest topic number.
TEST_F(TphWriterTest, TopicNumbersNeedingMoreThan21844SlotsAreRefused) {
  EXPECT_EQ(Builder->NewTopic(21844, 0), nullptr);
  EXPECT_EQ(Builder->Fault, WriterFault::TooManyTopics);
  EXPECT_EQ(Builder->FaultTopic, 21844);
  EXPECT_EQ(Builder->NewTopic(2, 0), nullptr);  // the fault is sticky
  EXPECT_EQ(Builder->TopicCapacity, 32);

  // The fault stays with the old builder, so the highest number that fits needs a new one.
  delete Builder;
  Builder = NewBuilder();
  AddTopic(*Builder, 21843, "last");
  TphFile file = WriteAndRead();
  EXPECT_EQ(file.Slots.size(), 21844u);
  ASSERT_NE(file.TopicAt(21843), nullptr);
}

TEST_F(TphWriterTest, StorePositionsFromFFFFFFAreRefused) {
  FakeStore(0xFFFFFE);
  TphTopicWriter* first = Builder->NewTopic(2, 0);
  // Both topics are begun before either is ended, because NewTopic would refuse the second once
  // Store has passed the limit. This way EndTopic has to find it. The records of an empty topic
  // take 12 bytes, and 0xFFFFFE + 12 is 0x100000A.
  TphTopicWriter* second = Builder->NewTopic(3, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  Builder->EndTopic(first);
  EXPECT_EQ(Builder->Fault, WriterFault::None);
  EXPECT_EQ(Builder->TopicPosition(2), 0xFFFFFE);
  Builder->EndTopic(second);  // begun in time, but its record would start at 0x100000A
  EXPECT_EQ(Builder->Fault, WriterFault::FileTooLarge);
  EXPECT_EQ(Builder->FaultTopic, 3);
  EXPECT_EQ(Builder->TopicPosition(3), 0xFFFFFF);

  delete Builder;
  Builder = NewBuilder();
  FakeStore(0xFFFFFF);
  EXPECT_EQ(Builder->NewTopic(4, 0), nullptr);
  EXPECT_EQ(Builder->Fault, WriterFault::FileTooLarge);
  EXPECT_EQ(Builder->FaultTopic, 4);
}

TEST_F(TphWriterTest, OutputPositionsFromFFFFFFStopTheWrite) {
  AddTopic(*Builder, 2, "two");
  auto* out = new (std::nothrow) VectorStream;
  // 105 bytes lead up to the index, which takes 5, and the titles take 8. The record of topic 2
  // would then start at 0xFFFFFF, which cannot be told from a slot without a topic.
  out->Origin = 0xFFFFFF - 105 - 13;  // the titles record ends at 0xFFFFFF
  Builder->WriteFile(out);
  EXPECT_EQ(Builder->Fault, WriterFault::FileTooLarge);
  EXPECT_EQ(Builder->FaultTopic, 2);
  EXPECT_EQ(out->Size(), 0xFFFFFF);  // nothing after the titles
  // The builder takes the output stream even when the write fails, so the test must not delete it.
  EXPECT_EQ(Builder->Store.get(), out);
}

TEST_F(TphWriterTest, TextRecordsOf65536BytesAreRefusedWhenTheTopicEnds) {
  // With the line end that EndTopic adds, these give 65535 bytes, the most a size word can hold,
  // and 65536.
  for (std::size_t chars : {65534u, 65535u}) {
    SCOPED_TRACE(chars);
    delete Builder;
    Builder = NewBuilder();
    TphTopicWriter* w = Builder->NewTopic(9, 0);
    ASSERT_NE(w, nullptr);
    const std::string piece(255, 'a');
    // The text goes in by pieces of 255: 65534 is 256 pieces and 254 characters, 65535 is 257
    // pieces.
    for (std::size_t done = 0; done < chars; done += 255)
      w->WriteText(PString(piece.substr(0, chars - done < 255 ? chars - done : 255)));
    ASSERT_EQ(w->Stream->Size(), static_cast<std::int32_t>(chars));
    Builder->EndTopic(w);  // adds the line end
    if (chars + 1 <= 65535) {
      EXPECT_EQ(Builder->Fault, WriterFault::None);
      EXPECT_EQ(Builder->MaxTextSize(), 65535);
      TphFile file = WriteAndRead();
      EXPECT_EQ(file.TopicAt(9)->Text.size(), 65535u);
    } else {
      EXPECT_EQ(Builder->Fault, WriterFault::TopicTooLarge);
      EXPECT_EQ(Builder->FaultTopic, 9);
      // A refused topic leaves nothing behind, neither records in Store nor a position in the
      // table.
      EXPECT_EQ(Builder->Store->Size(), 0);
      EXPECT_EQ(Builder->TopicPosition(9), 0xFFFFFF);
    }
  }
}

// While the file is written topics are read into blocks of their own and
// coded there, several at a time; with the memory for one topic's block
// only, each is coded apart and written whole; without even that, topics
// are coded in place and their lengths patched. The bytes are the same.
TEST_F(TphWriterTest, WrittenFileIsTheSameWithLessMemoryToCodeTopicsIn) {
  std::vector<std::uint8_t> first;
  // Room 0 means no limit. It comes first because its bytes are what the other two runs are
  // compared with.
  for (std::size_t room : {std::size_t{0}, std::size_t{130000}, std::size_t{60000}}) {
    SCOPED_TRACE(room);
    TphWriter* b = NewBuilder();
    ASSERT_NE(b, nullptr);
    for (std::uint16_t topic = 2; topic < 9; ++topic) {
      TphTopicWriter* w = b->NewTopic(topic, 0);
      ASSERT_NE(w, nullptr);
      // Line lengths run from 0 to 199 and start again. Topic 8, the longest, has 480 lines with
      // 42960 characters, which makes 43440 bytes with the line ends.
      for (int line = 0; line < 60 * topic; ++line)
        w->WriteLine(PString(std::string(static_cast<std::size_t>(line % 200), static_cast<char>('a' + line % 23))));
      b->EndTopic(w);
    }
    // Set after the topics are collected, so that the write alone has to do with less.
    if (room > 0) platform::HeapSetByteLimit(platform::HeapStatistics().LiveBytes + room);
    const std::vector<std::uint8_t> bytes = WriteToVector(*b);
    if (room > 0) {
      // Without a refusal the run would have taken the same path as the first and shown nothing.
      EXPECT_GT(platform::HeapStatistics().Faults, 0u);
    }
    platform::HeapResetControl();
    ASSERT_EQ(b->Fault, WriterFault::None);
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first);
    delete b;
  }
}

TEST_F(TphWriterTest, ListRecordsOf65536BytesAreRefusedWhenTheTopicEnds) {
  // A list takes 6 bytes and 2 for each target, so 32764 targets make 65534 bytes and 32765 make
  // 65536. An empty reference adds two marks to the text, which stays at 65531 bytes with its line
  // end, so it is the list that is refused.
  for (std::uint16_t refs : {std::uint16_t{32764}, std::uint16_t{32765}}) {
    SCOPED_TRACE(refs);
    delete Builder;
    Builder = NewBuilder();
    TphTopicWriter* w = Builder->NewTopic(2, 0);
    ASSERT_NE(w, nullptr);
    for (std::uint16_t k = 0; k < refs; ++k) w->WriteXref("", 3);
    ASSERT_EQ(w->XrefCount(), refs);
    Builder->EndTopic(w);
    if (refs == 32764) {
      TphFile file = WriteAndRead();
      EXPECT_EQ(file.TopicAt(2)->Xrefs.size(), 32764u);
    } else {
      EXPECT_EQ(Builder->Fault, WriterFault::TopicTooLarge);
      EXPECT_EQ(Builder->FaultTopic, 2);
      EXPECT_EQ(Builder->Store->Size(), 0);
    }
  }
}

TEST_F(TphWriterTest, CompressedTextRecordsOf65536BytesStopTheWrite) {
  AddTopic(*Builder, 2, "small");
  TphTopicWriter* w = Builder->NewTopic(3, 0);
  ASSERT_NE(w, nullptr);
  // 250 characters in turn: most of them escaped, 1.5 bytes each.
  std::string text;
  while (text.size() < 60000) text.push_back(static_cast<char>(6 + text.size() % 250));
  // EndTopic accepts the topic, as 60001 bytes fit into a record. Coded at about 1.5 bytes a
  // character they come to some 90000, which shows only while the file is written.
  for (std::size_t done = 0; done < text.size(); done += 250) w->WriteText(PString(text.substr(done, 250)));
  Builder->EndTopic(w);
  ASSERT_EQ(Builder->Fault, WriterFault::None);
  AddTopic(*Builder, 4, "after");
  auto* out = new (std::nothrow) VectorStream;
  Builder->WriteFile(out);
  EXPECT_EQ(Builder->Fault, WriterFault::TopicTooLarge);
  EXPECT_EQ(Builder->FaultTopic, 3);
  // Byte 55 is the kind in the compression record, behind the 52 bytes before that record and its
  // 3 header bytes. A completed write leaves CompressionNibble there.
  EXPECT_EQ(out->Bytes[55], 0);  // the placeholder header was never rewritten
}

TEST_F(TphWriterTest, IndexOrTitlesRecordsOf65536BytesStopTheWrite) {
  struct Case {
    const char* name;
    std::uint16_t entries;
    std::string keyword;
    bool titled;
  };
  // The first index entry has no shared characters and takes 34 bytes. With the count word, 2426
  // entries make 2 + 34 + 2425 * 27 = 65511 bytes, and one more makes 65538. For the titles, 5 +
  // 253 * 259 = 65532 bytes fit, and the next item does not.
  const std::vector<Case> cases = {
      // Equal 31-character keywords: 1 + 24 + 2 bytes each.
      {"index", 2426, std::string(31, 'k'), false},
      // 255-character titles: 2 + 1 + 255 + 1 bytes each, after the file title's 5.
      {"titles", 253, "k", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delete Builder;
    Builder = NewBuilder();
    const PString title(c.titled ? std::string(255, 't') : std::string());
    for (std::uint16_t i = 0; i < c.entries; ++i) {
      ASSERT_TRUE(Builder->Index->AddEntry(PString(c.keyword), title, static_cast<std::uint16_t>(2 + i)));
    }
    TphFile file = WriteAndRead();  // the most entries that fit
    EXPECT_EQ(file.Index.size(), c.entries);
    delete Builder;
    Builder = NewBuilder();
    // Runs to c.entries inclusive, which is one entry more than fits.
    for (std::uint16_t i = 0; i <= c.entries; ++i) {
      ASSERT_TRUE(Builder->Index->AddEntry(PString(c.keyword), title, static_cast<std::uint16_t>(2 + i)));
    }
    auto* out = new (std::nothrow) VectorStream;
    Builder->WriteFile(out);
    EXPECT_EQ(Builder->Fault, WriterFault::TooManyIndexEntries);
    // Nothing after the topic table, or after the index record (4 + 3 bytes an entry).
    EXPECT_EQ(out->Bytes.size(), c.titled ? 105u + 3 + 2 + 4 + 253u * 3 : 105u);
  }
}

TEST_F(TphWriterTest, OutputFailureIsReported) {
  AddTopic(*Builder, 2, "two");
  auto* out = new (std::nothrow) VectorStream;
  // The compression record starts at 52 and its 3 header bytes end at 55. Its body of 15 would end
  // at 70, past the limit, and a write that does not fit writes none of its bytes.
  out->FailAfter = 60;
  Builder->WriteFile(out);
  EXPECT_EQ(Builder->Fault, WriterFault::Output);
  EXPECT_EQ(out->Bytes.size(), 55u);  // the compression record's body did not fit
}

TEST_F(TphWriterTest, FailedStreamsAreReportedAsWorkStreamFaults) {
  TphTopicWriter* w = Builder->NewTopic(2, 0);
  ASSERT_NE(w, nullptr);
  w->WriteLine("lost");
  // The error sits on the topic's own stream, so it is EndTopic that has to notice it, before
  // anything reaches Store.
  w->Stream->SetError(ErrWrite, 0);
  Builder->EndTopic(w);
  EXPECT_EQ(Builder->Fault, WriterFault::WorkStream);
  EXPECT_EQ(Builder->FaultTopic, 2);
  EXPECT_EQ(Builder->Store->Size(), 0);

  delete Builder;
  Builder = NewBuilder();
  // Here Store itself has failed, and NewTopic refuses to begin a topic that could not be stored.
  Builder->Store->SetError(ErrWrite, 0);
  EXPECT_EQ(Builder->NewTopic(2, 0), nullptr);
  EXPECT_EQ(Builder->Fault, WriterFault::WorkStream);
}

TEST_F(TphWriterTest, StoredTopicsThatCannotBeReadBackStopTheWrite) {
  struct Case {
    const char* name;
    bool counter;
    bool damage;  // overwrite the kind byte of topic 3's text record
    std::int16_t outStatus;
  };
  // The damaged topic without a counter is the one case that leaves an error on the output stream
  // as well. The others are reported through Fault and FaultTopic.
  const std::vector<Case> cases = {
      {"damaged, with counter", true, true, 0},
      {"damaged, without counter", false, true, 99},
      {"heap refused, with counter", true, false, 0},
      {"heap refused, without counter", false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delete Builder;
    Builder = NewBuilder();
    if (!c.counter) {
      Builder->Counter.reset();
    }
    AddTopic(*Builder, 2, "two");
    AddTopic(*Builder, 3, "three");
    if (c.damage) {
      // The position of a topic is that of its text record, whose first byte is the kind.
      Builder->Store->Seek(Builder->TopicPosition(3));
      const std::uint8_t kind = 9;
      Builder->Store->Write(&kind, 1);
    }
    auto* out = new (std::nothrow) VectorStream;
    // With a counter two blocks are granted, without one a single block, so the first refusal
    // meets the reading of topic 2 and the fault names that topic and not 3.
    if (!c.damage) platform::HeapFailAfter(c.counter ? 2 : 1, 0);  // table, order (, then topic 2)
    Builder->WriteFile(out);
    platform::HeapResetControl();
    EXPECT_EQ(Builder->Fault, WriterFault::WorkStream);
    EXPECT_EQ(Builder->FaultTopic, c.damage ? 3 : 2);
    EXPECT_EQ(out->Status, c.outStatus);
    if (c.outStatus != 0) {
      EXPECT_EQ(out->StatusInfo, 3);
    }
  }
}

TEST_F(TphWriterTest, AfterAFaultNothingIsStoredOrWritten) {
  ASSERT_EQ(Builder->NewTopic(30000, 0), nullptr);
  // Made directly, because NewTopic gives no more writers after the fault. This lets the test show
  // that EndTopic stores nothing either.
  TphTopicWriter* w = TphTopicWriter::Create(2);
  ASSERT_NE(w, nullptr);
  w->WriteLine("late");
  Builder->EndTopic(w);
  EXPECT_EQ(Builder->Store->Size(), 0);
  auto* out = new (std::nothrow) VectorStream;
  Builder->WriteFile(out);
  EXPECT_TRUE(out->Bytes.empty());
  EXPECT_EQ(Builder->Store.get(), out);
  // The later calls must not replace the first fault, which tells why the build stopped.
  EXPECT_EQ(Builder->Fault, WriterFault::TooManyTopics);
}

}  // namespace
}  // namespace quombix::test
