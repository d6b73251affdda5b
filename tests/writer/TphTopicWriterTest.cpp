/*
 * Tests a topic writer on its own and then topics read back from a builder's Store. A writer
 * collects a topic in two parts, the text bytes in Stream and the reference targets in Xrefs, and
 * the first tests compare both after a few operations. The TphLoadTest cases go the other way:
 * EndTopic or AppendRecords puts a text record and a list record into Store, and Load or LoadAt
 * makes a writer from them that is read line by line. Several tests refuse chosen allocations and
 * compare LiveBlocks before and after, so the heap control has to be reset before the next step
 * that needs memory.
 */
#include <cstring>
#include <functional>

#include "platform/LittleEndian.h"
#include "streams/MemoryStream.h"
#include "tests/writer/TphFixture.h"
#include "writer/TphRecords.h"
#include "writer/TphTopicWriter.h"

namespace quombix::test {
namespace {

class TphTopicWriterTest : public TphFixture {};

// AllBytes puts the stream position back, so looking at the text does not disturb a writer that is
// still being written to.
std::string TextOf(TphTopicWriter& w) {
  return TphFixture::AllBytes(*w.Stream);
}

std::vector<std::uint16_t> TargetsOf(const TphTopicWriter& w) {
  std::vector<std::uint16_t> targets;
  for (std::uint16_t k = 0; k < w.XrefCount(); ++k) targets.push_back(w.XrefTarget(k));
  return targets;
}

TEST_F(TphTopicWriterTest, NewWriterIsEmptyWithRoomForFiveTargets) {
  TphTopicWriter* w = TphTopicWriter::Create(12);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Topic, 12);
  EXPECT_TRUE(w->AtLineStart);
  EXPECT_FALSE(w->FixedLines);
  EXPECT_EQ(w->XrefCapacity, 5);
  // The targets follow six header bytes, with their count at offset 4, so even an empty list uses
  // 6 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(w->Xrefs), 6), std::string(6, '\0'));
  EXPECT_EQ(w->XrefUsedSize(), 6u);
  EXPECT_EQ(w->Stream->Size(), 0);
  delete w;
}

TEST_F(TphTopicWriterTest, ByteSequencesOfTheWriteOperations) {
  using Ops = std::function<void(TphTopicWriter&)>;
  struct Case {
    const char* name;
    Ops ops;
    std::string bytes;
    bool atLineStart;
    std::vector<std::uint16_t> targets;
  };
  // With fixed lines on, a line end is followed by a space that already opens the next line. The
  // break after abc therefore gives 0 and 0x20 for the open line, then 0x20, 0 and 0x20 for the
  // blank one, and leaves the writer away from a line start. In the index line case a text of two
  // characters and a width of 4 give three spaces before the line end.
  const std::vector<Case> cases = {
      {"line", [](TphTopicWriter& w) { w.WriteLine("abc"); }, "abc" + Bytes({0}), true, {}},
      {"fixed line",
       [](TphTopicWriter& w) {
         w.ToggleFixedLines();
         w.WriteLine("abc");
       },
       "abc" + Bytes({0, 0x20}), false, {}},
      {"empty line", [](TphTopicWriter& w) { w.WriteLine(""); }, Bytes({0}), true, {}},
      {"empty text", [](TphTopicWriter& w) { w.WriteText(""); }, "", true, {}},
      {"xref", [](TphTopicWriter& w) { w.WriteXref("Go", 7); }, Bytes({2, 'G', 'o', 2}), false, {7}},
      {"paragraph break after text",
       [](TphTopicWriter& w) {
         w.WriteText("abc");
         w.ParagraphBreak();
       },
       "abc" + Bytes({0, 0x20, 0}), true, {}},
      {"paragraph break after text, fixed lines",
       [](TphTopicWriter& w) {
         w.ToggleFixedLines();
         w.WriteText("abc");
         w.ParagraphBreak();
       },
       "abc" + Bytes({0, 0x20, 0x20, 0, 0x20}), false, {}},
      {"paragraph break at a line start", [](TphTopicWriter& w) { w.ParagraphBreak(); }, Bytes({0x20, 0}),
       true, {}},
      {"emphasis left on",
       [](TphTopicWriter& w) {
         w.ToggleEmphasis();
         w.WriteText("a");
         w.ToggleEmphasis();
         w.ToggleEmphasis();
       },
       Bytes({5, 'a', 5, 5}), false, {}},
      {"index line", [](TphTopicWriter& w) { w.WriteIndexLine("ab", 4, 9); },
       Bytes({2, 'a', 'b', 2, ' ', ' ', ' ', 0}), true, {9}},
      {"paragraph", [](TphTopicWriter& w) { w.WriteParagraph("P"); },
       Bytes({0x20, 0, 'P', 0, 0x20, 0}), true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh writer, because the flags and the targets of one case would change
    // the bytes of the next.
    TphTopicWriter* w = TphTopicWriter::Create(1);
    ASSERT_NE(w, nullptr);
    c.ops(*w);
    EXPECT_EQ(TextOf(*w), c.bytes);
    EXPECT_EQ(w->AtLineStart, c.atLineStart);
    EXPECT_EQ(TargetsOf(*w), c.targets);
    delete w;
  }
}

TEST_F(TphTopicWriterTest, ToggleEmphasisFlipsTheFlag) {
  TphTopicWriter* w = TphTopicWriter::Create(1);
  ASSERT_NE(w, nullptr);
  w->ToggleEmphasis();
  EXPECT_TRUE(w->Emphasis);
  w->ToggleEmphasis();
  EXPECT_FALSE(w->Emphasis);
  delete w;
}

// The list grows when a target finds it full, from 5 to 37 places, which is 32 more. The targets
// and the two zero words at the front of the header must survive the move to the larger list.
TEST_F(TphTopicWriterTest, SixthReferenceGrowsTheListTo37KeepingTheFirstFive) {
  TphTopicWriter* w = TphTopicWriter::Create(1);
  ASSERT_NE(w, nullptr);
  for (std::uint16_t t = 1; t <= 5; ++t) w->WriteXref("x", static_cast<std::uint16_t>(t * 100));
  EXPECT_EQ(w->XrefCapacity, 5);
  w->WriteXref("y", 6);
  EXPECT_EQ(w->XrefCapacity, 37);
  EXPECT_EQ(TargetsOf(*w), (std::vector<std::uint16_t>{100, 200, 300, 400, 500, 6}));
  EXPECT_EQ(GetWord(w->Xrefs), 0);
  EXPECT_EQ(GetWord(w->Xrefs + 2), 0);
  delete w;
}

// The kept text and the 0x02 on either side of it come to at most 255 bytes. A text of 254
// characters loses its last one, while its target is still added to the list.
TEST_F(TphTopicWriterTest, LongReferenceTextKeepsItsFirst253Characters) {
  for (std::size_t length : {252u, 253u, 254u, 255u}) {
    SCOPED_TRACE(length);
    TphTopicWriter* w = TphTopicWriter::Create(1);
    ASSERT_NE(w, nullptr);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
    w->WriteXref(PString(text), 3);
    const std::size_t kept = length < 253 ? length : 253;
    EXPECT_EQ(TextOf(*w), "\x02" + text.substr(0, kept) + "\x02");
    EXPECT_EQ(w->XrefCount(), 1);
    delete w;
  }
}

TEST_F(TphTopicWriterTest, ReferenceWithoutRoomInTheListIsPlainText) {
  TphTopicWriter* w = TphTopicWriter::Create(1);
  ASSERT_NE(w, nullptr);
  for (std::uint16_t t = 1; t <= 5; ++t) w->WriteXref("a", t);
  EXPECT_FALSE(w->XrefsLost);
  const std::size_t blocks = LiveBlocks();
  // The next allocation is the larger list for the sixth target, and it is refused once.
  platform::HeapFailAfter(0, 1);
  w->WriteXref("plain", 6);
  platform::HeapResetControl();
  EXPECT_TRUE(w->XrefsLost);  // the converter stops rather than lose the link
  EXPECT_EQ(LiveBlocks(), blocks);
  EXPECT_EQ(w->XrefCapacity, 5);
  w->WriteXref("b", 7);  // the list can grow again
  const std::string text = TextOf(*w);
  // Five references of three bytes each fill the first 15 bytes. The literal is in two parts
  // because a b directly after the escape would be read as another hexadecimal digit.
  EXPECT_EQ(text.substr(15), "plain\x02" "b\x02");
  EXPECT_EQ(TargetsOf(*w), (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 7}));
  // Marks and targets must stay in step: six kept references give 12 marks, and the refused one
  // gives none, or later references would be matched with the wrong targets.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\x02'), 2 * w->XrefCount());
  delete w;
}

// Every allocation of Create fails once in turn: no writer and nothing left
// behind, until all succeed. With a TEMP that does not exist, a failed heap
// block leaves the work stream without storage, which fails Create too.
TEST_F(TphTopicWriterTest, CreateReleasesEverythingWhenAnyPartFails) {
  for (bool withTemp : {true, false}) {
    SCOPED_TRACE(withTemp ? "temporary files available" : "no temporary directory");
    const std::string missing = TempValue + "missing/";  // the override keeps the pointer
    if (!withTemp) platform::SetEnvironmentOverride("TEMP", missing.c_str());
    const std::size_t blocks = LiveBlocks();
    std::uint64_t failures = 0;
    // Round n refuses allocation n alone. The loop ends with the first round in which Create
    // succeeds and nothing was refused, which means that n has passed its last allocation.
    for (std::uint64_t n = 0;; ++n) {
      platform::HeapFailAfter(n, 1);
      TphTopicWriter* w = TphTopicWriter::Create(3);
      // Read before HeapResetControl, so that it tells of this round's refusals.
      const bool refused = platform::HeapStatistics().Faults > 0;
      platform::HeapResetControl();
      if (w != nullptr) {
        EXPECT_EQ(w->Stream->Status, 0);
        delete w;
        if (!refused) break;
        continue;  // a refused heap block was replaced by a temporary file
      }
      ++failures;
      EXPECT_EQ(LiveBlocks(), blocks) << "after failing allocation " << n;
      EXPECT_EQ(TempFiles(), 0u);
    }
    EXPECT_GE(failures, 3u);  // writer, list and stream at least
    EXPECT_EQ(LiveBlocks(), blocks);
    // The string missing dies with this round while the override still holds its pointer, so TEMP
    // has to lead back to TempValue first.
    platform::SetEnvironmentOverride("TEMP", TempValue.c_str());
  }
}

class TphLoadTest : public TphBuilderFixture {
 protected:
  // Appends raw records to Store and returns the position of the first.
  std::int32_t AppendRecords(const std::string& text, std::uint8_t secondKind, const std::string& second) {
    quombix::Stream& store = *Builder->Store;
    const std::int32_t p = store.Size();
    // Reading a topic moves the position of Store, so the records are placed at its end
    // explicitly.
    store.Seek(p);
    WriteRecord(store, static_cast<std::uint16_t>(text.size()), text.data(), TextRecord);
    WriteRecord(store, static_cast<std::uint16_t>(second.size()), second.data(), secondKind);
    return p;
  }
};

TEST_F(TphLoadTest, ReadLineGivesStoredLinesCutAtMax) {
  TphTopicWriter* w = Builder->NewTopic(4, 0);
  ASSERT_NE(w, nullptr);
  w->WriteLine("abc");
  w->WriteLine("");
  w->WriteLine("");
  w->WriteText("longer line");
  w->WriteXref("x", 9);
  Builder->EndTopic(w);

  TphTopicWriter* r = TphTopicWriter::Load(*Builder, 4);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Topic, 4);
  EXPECT_EQ(TargetsOf(*r), std::vector<std::uint16_t>{9});
  // A loaded list has room for just the targets it holds, unlike the five places of a new writer.
  EXPECT_EQ(r->XrefCapacity, 1);
  std::vector<std::string> lines;
  // One byte more than the max of 4 passed to ReadLine, for the terminator.
  std::uint8_t buf[5];
  while (r->HasText()) {
    // The filler makes a missing terminator visible, as a zero left by the previous line could
    // hide it.
    std::memset(buf, 0xEE, sizeof buf);
    std::uint16_t n = r->ReadLine(buf, 4);
    ASSERT_LE(n, 4);
    EXPECT_EQ(buf[n], 0) << "terminator after line " << lines.size();
    lines.emplace_back(reinterpret_cast<char*>(buf), n);
  }
  // A line shorter than max uses up its line end, while a cut one leaves the rest for the next
  // call. So the last line comes as long, er l, ine with the opening mark, and x with the closing
  // mark.
  EXPECT_EQ(lines, (std::vector<std::string>{"abc", "", "", "long", "er l", "ine\x02", "x\x02"}));
  EXPECT_EQ(r->ReadLine(buf, 4), 0);
  delete r;
}

// Records appended by hand can lack what EndTopic adds. The end of the text then ends the line
// without a stream error, and a list record with no body gives no list at all, so its used size is
// 0 and not 6.
TEST_F(TphLoadTest, TextWithoutFinalLineEndAndEmptyListBody) {
  const std::int32_t p = AppendRecords("abc", CrossRefRecord, "");
  TphTopicWriter* r = TphTopicWriter::LoadAt(*Builder, p);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Xrefs, nullptr);
  EXPECT_EQ(r->XrefCount(), 0);
  EXPECT_EQ(r->XrefUsedSize(), 0u);
  std::uint8_t buf[10];
  EXPECT_EQ(r->ReadLine(buf, 9), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), std::string("abc\0", 4));
  EXPECT_FALSE(r->HasText());
  EXPECT_EQ(r->Stream->Status, 0);
  delete r;
}

TEST_F(TphLoadTest, LoadAtRefusesWhatIsNotAStoredTopic) {
  AddTopic(*Builder, 2, "topic");
  const std::int32_t good = Builder->TopicPosition(2);
  std::string list8(8, '\0');
  list8[4] = 2;  // count 2 would need 10 bytes
  std::string list10(10, '\0');
  list10[4] = 1;  // count 1 would need 8 bytes
  struct Case {
    const char* name;
    std::int32_t position;
  };
  // The cases are built from top to bottom, so all records are in Store when the last case takes
  // its size. The list of topic 2 starts after the 3 header bytes and 6 text bytes of its text
  // record. A list body takes 6 bytes and 2 for each target.
  const std::vector<Case> cases = {
      {"negative", -1},
      {"NoTopic", static_cast<std::int32_t>(NoTopic)},
      {"a cross-reference record", good + 3 + 6},
      {"second record not a list", AppendRecords("a", TextRecord, "")},
      {"list shorter than its header", AppendRecords("a", CrossRefRecord, std::string(4, '\0'))},
      {"list shorter than its count", AppendRecords("a", CrossRefRecord, list8)},
      {"list longer than its count", AppendRecords("a", CrossRefRecord, list10)},
      {"past the end", Builder->Store->Size() + 10},
  };
  const std::size_t blocks = LiveBlocks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed read leaves its error on Store, which must not be what decides the next case.
    Builder->Store->ClearError();
    EXPECT_EQ(TphTopicWriter::LoadAt(*Builder, c.position), nullptr);
    EXPECT_EQ(LiveBlocks(), blocks);
  }
  Builder->Store->ClearError();
  TphTopicWriter* r = TphTopicWriter::LoadAt(*Builder, good);
  ASSERT_NE(r, nullptr);
  // LoadAt is given a position and no topic number, so Topic stays 0.
  EXPECT_EQ(r->Topic, 0);
  delete r;
}

TEST_F(TphLoadTest, LoadOfAMissingTopicGivesNoWriter) {
  // This record lies at position 0, the same value that is read for topics beyond Count. Load has
  // to refuse topic 50 by its number, or it would return the text of topic 2.
  AddTopic(*Builder, 2, "topic");
  EXPECT_EQ(TphTopicWriter::Load(*Builder, 3), nullptr);   // unassigned slot
  EXPECT_EQ(TphTopicWriter::Load(*Builder, 50), nullptr);  // beyond Count, where the position reads as 0
}

TEST_F(TphLoadTest, LoadAtReleasesEverythingWhenAnAllocationFails) {
  CompressionTable table{};
  table.Kind = CompressionNibble;
  // Kind 2 reads the text through a compress stream, so its load is tried apart from that of kind
  // 0.
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "kind 2" : "kind 0");
    delete Builder;
    Builder = NewBuilder("X", compressed ? &table : nullptr);
    ASSERT_NE(Builder, nullptr);
    TphTopicWriter* w = Builder->NewTopic(2, 0);
    ASSERT_NE(w, nullptr);
    w->WriteXref("ref", 5);
    Builder->EndTopic(w);
    const std::size_t blocks = LiveBlocks();
    for (std::uint64_t n = 0;; ++n) {
      platform::HeapFailAfter(n, 1);
      TphTopicWriter* r = TphTopicWriter::Load(*Builder, 2);
      platform::HeapResetControl();
      if (r != nullptr) {
        EXPECT_EQ(TargetsOf(*r), std::vector<std::uint16_t>{5});
        delete r;
        break;
      }
      EXPECT_EQ(LiveBlocks(), blocks) << "after failing allocation " << n;
      // Ends the test if Load keeps failing for another reason than the refused allocation.
      ASSERT_LT(n, 10u);
    }
    EXPECT_EQ(LiveBlocks(), blocks);
  }
}

}  // namespace
}  // namespace quombix::test
