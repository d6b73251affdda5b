#include "driver/TranslationJob.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/FirstEmphasis.h"
#include "driver/TranslateTopic.h"
#include "platform/Heap.h"
#include "tests/support/OphBuilder.h"
#include "tests/support/RunProgram.h"
#include "writer/StringPool.h"
#include "writer/TphWriter.h"

namespace quombix {
namespace {

using namespace std::string_literals;
using test::Emph;
using test::Line;
using test::Literal;
using test::Xref;

// Lines of a character shown as two ("^G"), count characters in all.
std::string Carets(std::size_t count) {
  std::string text;
  for (std::size_t done = 0; done < count; done += 100) text += Line(std::string(100, '\x07'));
  return text;
}

struct Case {
  const char* Name;
  std::vector<std::string> Texts;  // topics 1, 2, ...
  bool WordWrap;
  unsigned Translated;             // topics the job finishes
  std::uint32_t CutOffset = 0;     // when not 0: the last topic's text is said to lie here
};

// What the converter stores for the first n topics, one at a time: the
// builder's store, and its character counts.
struct Stored {
  std::vector<std::uint8_t> Bytes;
  std::vector<std::int32_t> Counts;
};

Stored StoreInTurn(OphHelpFile& source, const TopicSet& topics, unsigned n, bool wordWrap) {
  StringPool strings;
  std::unique_ptr<TphWriter> builder(TphWriter::Create(0, CompressionTable{}, PString("T"), &strings));
  EXPECT_NE(builder, nullptr);
  for (std::uint16_t k = 0; k < n; ++k) {
    EXPECT_EQ(source.LoadTopic(topics.At(k)), 0);
    TphTopicWriter* writer = builder->NewTopic(static_cast<std::uint16_t>(k + 2), 0);
    EXPECT_NE(writer, nullptr);
    if (!wordWrap) {
      writer->ToggleFixedLines();
      writer->WriteText(" ");
    }
    EXPECT_EQ(TranslateTopic(source.TopicText(), source.TextLength(), *writer, topics, wordWrap),
              TranslateStatus::Done);
    builder->EndTopic(writer);
  }
  EXPECT_EQ(builder->Fault, WriterFault::None);
  Stored stored;
  Stream& store = *builder->Store;
  store.Flush();
  stored.Bytes.resize(static_cast<std::size_t>(store.Size()));
  store.Seek(0);
  for (std::size_t done = 0; done < stored.Bytes.size(); done += 0xFFFF) {
    const std::size_t piece = std::min<std::size_t>(0xFFFF, stored.Bytes.size() - done);
    store.Read(stored.Bytes.data() + done, static_cast<std::uint16_t>(piece));
  }
  for (unsigned c = 0; c < 256; ++c) stored.Counts.push_back(builder->Counter->Count(static_cast<std::uint8_t>(c)));
  return stored;
}

// A job over every topic of the case stops at the first it cannot finish
// as the converter would, and what it finished is byte for byte what the
// converter stores, counted alike.
TEST(TranslationJob, FinishesTopicsAsTheConverterStoresThemAndStopsAtTheFirstItCannot) {
  const std::string ordinary = Line(Emph("Title")) + Line("See " + Xref(2, "two") + " or " + Xref(9, "nine") + ".") +
                               Line("  indented \x07 code") + Line() + "wrapped " + Literal(1) + Literal('A') +
                               Line(" text");
  const Case cases[] = {
      {"ordinary topics", {ordinary, Line("two"), "", ordinary + ordinary}, true, 4},
      {"ordinary topics, fixed lines", {ordinary, Line("two"), "", ordinary}, false, 4},
      {"a markup error", {ordinary, "\x04\x01\x00\x41"s, ordinary}, true, 1},
      {"a text longer than a record", {ordinary, Carets(40000), ordinary}, true, 1},
      {"texts that outgrow the job's room", {Carets(32400), Carets(32400), Carets(32400), Carets(700)}, true, 3},
      {"texts that outgrow it with fixed lines", {Carets(32400), Carets(32400), Carets(32400), Carets(700)}, false, 3},
      {"a text past the end of the file", {ordinary, ordinary}, true, 1, 0x00F00000},
      // Its end wraps past 2^32: it must not be taken for part of the span
      // read for the topics before it.
      {"a text that ends past 4 GiB", {ordinary, ordinary}, true, 1, 0xFFFFFFF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::ScratchDir dir;
    test::OphBuilder b;
    for (std::size_t t = 0; t < c.Texts.size(); ++t)
      b.Topic(static_cast<std::uint16_t>(t + 1), "Topic " + std::to_string(t + 1), c.Texts[t], t % 2 == 0);
    const auto count = static_cast<std::uint16_t>(c.Texts.size());
    if (c.CutOffset != 0) b.TopicEntry(count, c.CutOffset, 40);
    ASSERT_TRUE(b.Write(dir / "in.hlp"));
    std::unique_ptr<OphHelpFile> source(OphHelpFile::Create(PString((dir / "in.hlp").string())));
    ASSERT_NE(source, nullptr);
    TopicSet topics;
    for (std::uint16_t t = 1; t <= count; ++t) ASSERT_TRUE(topics.Insert(t));

    HeapBlock block;
    ASSERT_TRUE(block.Allocate(TranslationJob::BlockSize));
    TranslationJob job(block.data(), *source, topics, c.WordWrap);
    CharCounter counter;
    job.Counter = &counter;
    job.Clear();
    for (std::uint16_t k = 0; k < count; ++k) {
      std::uint32_t offset = 0;
      std::uint16_t size = 0;
      ASSERT_EQ(source->TextExtent(topics.At(k), offset, size), 0);
      job.Add(topics.At(k), static_cast<std::uint16_t>(k + 2), true, offset, size);
    }
    TranslationJob::Translate(&job);
    EXPECT_EQ(job.Translated, c.Translated);

    const Stored expected = StoreInTurn(*source, topics, job.Translated, c.WordWrap);
    std::vector<std::uint8_t> records;
    CharCounter joined;
    for (unsigned i = 0; i < job.Translated; ++i) {
      const TranslationJob::Topic& t = job.Items[i];
      const std::uint8_t* at = job.Block + t.Records;
      records.insert(records.end(), at, at + 2 * RecordHeadSize + t.TextLength + t.ListLength);
      if (t.TextLength > 0) joined.JoinRun(t.First, t.Last);
      // The title an indexed topic's keyword gets.
      const auto* text = reinterpret_cast<const std::uint8_t*>(c.Texts[i].data());
      const PString title = i % 2 == 0 ? FirstEmphasis(text, static_cast<std::uint32_t>(c.Texts[i].size())) : PString();
      EXPECT_EQ(t.Title.view(), title.view()) << "topic " << i + 1;
    }
    joined.Add(counter);
    EXPECT_TRUE(records == expected.Bytes);
    for (unsigned ch = 0; ch < 256; ++ch)
      EXPECT_EQ(joined.Count(static_cast<std::uint8_t>(ch)), expected.Counts[ch]) << "character " << ch;
  }
}

// A topic whose entry could not be read is left to the converter, with all
// after it.
TEST(TranslationJob, AnUnreadableTopicEndsTheJob) {
  test::ScratchDir dir;
  test::OphBuilder b;
  b.Topic(1, "One", Line("one")).Topic(2, "Two", Line("two")).Topic(3, "Three", Line("three"));
  ASSERT_TRUE(b.Write(dir / "in.hlp"));
  std::unique_ptr<OphHelpFile> source(OphHelpFile::Create(PString((dir / "in.hlp").string())));
  ASSERT_NE(source, nullptr);
  TopicSet topics;
  for (std::uint16_t t = 1; t <= 3; ++t) ASSERT_TRUE(topics.Insert(t));
  HeapBlock block;
  ASSERT_TRUE(block.Allocate(TranslationJob::BlockSize));
  TranslationJob job(block.data(), *source, topics, true);
  job.Clear();
  for (std::uint16_t t = 1; t <= 3; ++t) {
    std::uint32_t offset = 0;
    std::uint16_t size = 0;
    ASSERT_EQ(source->TextExtent(t, offset, size), 0);
    job.Add(t, static_cast<std::uint16_t>(t + 1), t != 2, offset, size);
  }
  TranslationJob::Translate(&job);
  EXPECT_EQ(job.Translated, 1u);
}

}  // namespace
}  // namespace quombix
