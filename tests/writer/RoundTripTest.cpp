// Builders fed random topics, keywords and titles write files that the
// independent reader parses back to the same values.

#include <algorithm>
#include <map>
#include <random>
#include <tuple>

#include "platform/JobPool.h"
#include "tests/writer/TphFixture.h"
#include "writer/CodingJob.h"
#include "writer/CompressStream.h"
#include "writer/TphFileWriter.h"

namespace quombix::test {
namespace {

// What one topic should hold, built alongside the writer calls. The byte
// code is modelled here apart from the writer: a line end 0x00, a space
// after it while fixed lines are on, 0x02 around reference texts (at most
// 253 characters), 0x05 for each emphasis switch, and a final line end for
// an open line.
struct ExpectedTopic {
  std::string Text;
  std::vector<std::uint16_t> Xrefs;
};

class RandomTopic {
 public:
  RandomTopic(std::mt19937& random, std::uint16_t targetLimit) : random_(random), targets_(targetLimit) {}

  // Writes a random topic into w and returns what it should store.
  ExpectedTopic Write(TphTopicWriter& w, int operations) {
    ExpectedTopic e;
    bool atLineStart = true;
    bool fixed = false;
    auto text = [&](const std::string& s) {
      if (s.empty()) return;
      e.Text += s;
      atLineStart = false;
    };
    auto line = [&](const std::string& s) {
      text(s);
      e.Text.push_back('\0');
      atLineStart = true;
      if (fixed) text(" ");
    };
    for (int i = 0; i < operations; ++i) {
      switch (Pick(7)) {
        case 0: {
          std::string s = Characters(Pick(60));
          w.WriteText(PString(s));
          text(s);
          break;
        }
        case 1: {
          std::string s = Characters(Pick(80));
          w.WriteLine(PString(s));
          line(s);
          break;
        }
        case 2: {
          std::string s = Characters(Pick(4) == 0 ? 240 + Pick(16) : Pick(30));
          auto target = static_cast<std::uint16_t>(Pick(targets_));
          w.WriteXref(PString(s), target);
          text("\x02" + s.substr(0, 253) + "\x02");
          e.Xrefs.push_back(target);
          break;
        }
        case 3:
          w.ToggleEmphasis();
          text("\x05");
          break;
        case 4:
          w.ToggleFixedLines();
          fixed = !fixed;
          break;
        case 5:
          w.ParagraphBreak();
          if (!atLineStart) line("");
          line(" ");
          break;
        default:
          w.WriteLine("");
          line("");
          break;
      }
    }
    if (!atLineStart) e.Text.push_back('\0');
    return e;
  }

  // n random bytes the converter can put into a text: anything but the code
  // bytes 0x00, 0x01, 0x02 and 0x05; runs are likely.
  std::string Characters(std::size_t n) {
    std::string s;
    while (s.size() < n) {
      std::uint8_t c;
      do {
        c = static_cast<std::uint8_t>(Pick(256));
      } while (c == 0x00 || c == 0x01 || c == 0x02 || c == 0x05);
      if (Pick(3) == 0) c = static_cast<std::uint8_t>(" etaoinshr"[Pick(10)]);
      s.append(Pick(8) == 0 ? 1 + Pick(30) : 1, static_cast<char>(c));
    }
    s.resize(n);
    return s;
  }

  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

 private:
  std::mt19937& random_;
  std::size_t targets_;
};

class RoundTripTest : public TphFixture {};

TEST_F(RoundTripTest, RandomBuildersReadBackUnchanged) {
  std::mt19937 random(20261222);
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const bool compressedStore = run % 3 == 2;  // topics stored compressed while collecting
    CompressionTable storeTable{};
    if (compressedStore) {
      storeTable.Kind = CompressionNibble;
      const char* chars = "\0 etaoinshrdlu";
      for (int k = 0; k < 14; ++k) storeTable.Chars[k] = static_cast<std::uint8_t>(chars[k]);
    }
    TphWriter* b = NewBuilder("Help", &storeTable);
    ASSERT_NE(b, nullptr);
    const bool withCounter = run % 4 != 3;
    if (!withCounter) {
      b->Counter.reset();
    }
    RandomTopic maker(random, 300);
    const auto topics = static_cast<std::uint16_t>(1 + maker.Pick(60));
    std::map<std::uint16_t, ExpectedTopic> expected;
    std::size_t longest = 0;
    for (std::uint16_t k = 0; k < topics; ++k) {
      auto number = static_cast<std::uint16_t>(k + 2);
      TphTopicWriter* w = b->NewTopic(number, 0);
      ASSERT_NE(w, nullptr);
      expected[number] = maker.Write(*w, static_cast<int>(maker.Pick(120)));
      longest = std::max(longest, expected[number].Text.size());
      b->EndTopic(w);
      ASSERT_EQ(b->Fault, WriterFault::None);
    }
    std::vector<std::tuple<std::string, std::string, std::uint16_t>> entries;
    for (std::size_t n = maker.Pick(40); n > 0; --n) {
      std::string keyword = maker.Characters(1 + maker.Pick(20));
      std::string title = maker.Pick(2) == 0 ? std::string() : maker.Characters(1 + maker.Pick(40));
      auto topic = static_cast<std::uint16_t>(2 + maker.Pick(topics));
      ASSERT_TRUE(b->Index->AddEntry(PString(keyword), PString(title), topic));
    }
    for (std::uint16_t i = 0; i < b->Index->Count; ++i) {
      const IndexEntry* e = b->Index->At(i);
      entries.emplace_back(std::string(Strings->GetString(e->KeyId).view()),
                           std::string(Strings->GetString(e->TitleId).view()), e->Topic);
    }
    b->SetMainTopic(static_cast<std::uint16_t>(2 + maker.Pick(topics)));
    b->Header.data()[HeaderWidth] = static_cast<std::uint8_t>(40 + maker.Pick(100));
    const std::uint16_t main = b->MainTopic();
    const std::uint8_t width = b->Header.data()[HeaderWidth];

    const std::vector<std::uint8_t> bytes = WriteToVector(*b);
    ASSERT_EQ(b->Fault, WriterFault::None);
    TphFile file;
    ASSERT_EQ(ReadTph(bytes, file), "");
    EXPECT_EQ(file.MainTopic, main);
    EXPECT_EQ(file.Width, width);
    EXPECT_EQ(file.MaxTextSize, longest);
    EXPECT_EQ(file.Compression[0], withCounter ? CompressionNibble : storeTable.Kind);
    EXPECT_EQ(file.Slots.size(), std::max<std::size_t>(10, topics + 2u));
    EXPECT_EQ(file.Topics.size(), topics);
    for (const auto& [number, e] : expected) {
      SCOPED_TRACE("topic " + std::to_string(number));
      const TphTopic* t = file.TopicAt(number);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->Text, e.Text);
      EXPECT_EQ(t->Xrefs, e.Xrefs);
    }
    EXPECT_EQ(file.TopicAt(0), nullptr);
    EXPECT_EQ(file.TopicAt(1), nullptr);
    ASSERT_EQ(file.Index.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(file.Index[i].Keyword, std::get<0>(entries[i]));
      EXPECT_EQ(file.Index[i].Topic, std::get<2>(entries[i]));
      const TphTitle* title = file.TitleOf(static_cast<std::uint16_t>(i));
      EXPECT_EQ(title != nullptr ? title->Text : std::string(), std::get<1>(entries[i]));
    }
    EXPECT_EQ(file.FileTitle(), "Help");
    delete b;
  }
}

// A builder whose own table has kind 2 stores compressed topics; laid over
// one, ReadLine decodes it line by line through the compress stream.
TEST_F(RoundTripTest, ReadLineThroughTheCompressStreamGivesEveryLine) {
  CompressionTable table{};
  table.Kind = CompressionNibble;
  const char* chars = "\0 etaoinsr\x02lud";
  for (int k = 0; k < 14; ++k) table.Chars[k] = static_cast<std::uint8_t>(chars[k]);
  TphWriter* b = NewBuilder("C", &table);
  ASSERT_NE(b, nullptr);
  std::mt19937 random(7);
  RandomTopic maker(random, 50);
  std::map<std::uint16_t, ExpectedTopic> expected;
  for (std::uint16_t number = 2; number < 30; ++number) {
    TphTopicWriter* w = b->NewTopic(number, 0);
    ASSERT_NE(w, nullptr);
    expected[number] = maker.Write(*w, static_cast<int>(maker.Pick(80)));
    b->EndTopic(w);
  }
  for (std::uint16_t max : {std::uint16_t{256}, std::uint16_t{5}}) {
    for (const auto& [number, e] : expected) {
      SCOPED_TRACE("topic " + std::to_string(number) + ", max " + std::to_string(max));
      TphTopicWriter* r = TphTopicWriter::Load(*b, number);
      ASSERT_NE(r, nullptr);
      ASSERT_NE(dynamic_cast<CompressStream*>(r->Stream), nullptr);
      std::vector<std::uint16_t> targets;
      for (std::uint16_t k = 0; k < r->XrefCount(); ++k) targets.push_back(r->XrefTarget(k));
      EXPECT_EQ(targets, e.Xrefs);
      // Lines cut at max come back in pieces; the whole text is the pieces
      // with a line end after each piece shorter than max.
      std::string text;
      std::vector<std::uint8_t> buf(max + 1u);
      while (r->HasText() && text.size() <= e.Text.size()) {
        std::uint16_t n = r->ReadLine(buf.data(), max);
        ASSERT_EQ(buf[n], 0);
        text.append(reinterpret_cast<char*>(buf.data()), n);
        if (n < max) text.push_back('\0');
      }
      EXPECT_EQ(text, e.Text);
      delete r;
    }
  }
  // The same topics, written to a file.
  const std::vector<std::uint8_t> bytes = WriteToVector(*b);
  TphFile file;
  ASSERT_EQ(ReadTph(bytes, file), "");
  for (const auto& [number, e] : expected) EXPECT_EQ(file.TopicAt(number)->Text, e.Text) << number;
  delete b;
}

// Topics are coded on other threads while earlier ones are written; the
// file is the same byte for byte as when all of it is done on one. Topics
// of every size, from empty to the longest text and the longest list a
// topic may have, in the order they come.
TEST_F(RoundTripTest, TheFileIsTheSameOnOneThreadOrSeveral) {
  auto build = [this](bool threads) {
    const bool before = platform::ThreadsAllowed();
    platform::AllowThreads(threads);
    // Every pool thread, however busy the machine is.
    platform::CountLoad(false);
    std::mt19937 random(31);
    RandomTopic maker(random, 700);
    TphWriter* b = NewBuilder("Same");
    for (std::uint16_t number = 2; number < 600 && b != nullptr; ++number) {
      TphTopicWriter* w = b->NewTopic(number, 0);
      if (w == nullptr) break;
      if (number % 150 == 0) {
        // The longest text, and the longest list, that a topic may have.
        const std::string piece(255, static_cast<char>(6 + number % 200));
        for (std::size_t done = 0; done < 65280; done += 255) w->WriteText(PString(piece));
        w->WriteText(PString(std::string(254, 'x')));
      } else if (number % 150 == 75) {
        for (std::uint16_t k = 0; k < 32764; ++k) w->WriteXref("", static_cast<std::uint16_t>(2 + k % 500));
      } else {
        const int operations = maker.Pick(8) == 0 ? 900 : static_cast<int>(maker.Pick(40));
        maker.Write(*w, operations);
      }
      b->EndTopic(w);
    }
    // Enough for the final write to start threads.
    EXPECT_GE(b->Store->Size(), platform::MinThreadedBytes);
    std::vector<std::uint8_t> bytes;
    if (b != nullptr && b->Fault == WriterFault::None) bytes = WriteToVector(*b);
    const bool fault = b == nullptr || b->Fault != WriterFault::None;
    delete b;
    platform::AllowThreads(before);
    platform::CountLoad(true);
    EXPECT_FALSE(fault);
    return bytes;
  };
  const std::vector<std::uint8_t> one = build(false);
  ASSERT_GT(one.size(), 100000u);
  for (int run = 0; run < 3; ++run) EXPECT_TRUE(build(true) == one) << "run " << run;
}

// Stored topics live in Store, outside the heap, and while the file is
// written they are read into a few blocks made for it. So neither collecting
// nor writing takes more heap as the topics grow in number. Measured with
// threads off (one coder, so three job blocks, and the window the store is
// read through).
TEST_F(RoundTripTest, StoredTopicsStayOutOfTheHeap) {
  const bool threads = platform::ThreadsAllowed();
  platform::AllowThreads(false);
  std::mt19937 random(99);
  RandomTopic maker(random, 20);
  std::vector<std::size_t> writePeaks;
  for (std::uint16_t topics : {std::uint16_t{5}, std::uint16_t{29}}) {
    TphWriter* b = NewBuilder();
    ASSERT_NE(b, nullptr);
    const std::size_t collecting = LiveBytes();
    std::string big = maker.Characters(7000);
    for (std::uint16_t number = 2; number < topics + 2; ++number) {
      TphTopicWriter* w = b->NewTopic(number, 0);
      ASSERT_NE(w, nullptr);
      for (std::size_t done = 0; done < big.size(); done += 200) w->WriteLine(PString(big.substr(done, 200)));
      b->EndTopic(w);
      EXPECT_EQ(LiveBytes(), collecting) << "after topic " << number;
    }
    EXPECT_GT(b->Store->Size(), topics * 7000);
    platform::HeapResetControl();  // PeakBytes := LiveBytes
    const std::size_t before = LiveBytes();
    auto* out = new (std::nothrow) VectorStream;
    b->WriteFile(out);
    ASSERT_EQ(b->Fault, WriterFault::None);
    writePeaks.push_back(platform::HeapStatistics().PeakBytes - before);
    TphFile file;
    EXPECT_EQ(ReadTph(out->Bytes, file), "");
    delete b;
  }
  platform::AllowThreads(threads);
  // The three jobs that topics are read and coded in, with their blocks,
  // and small blocks: no topic is loaded onto the heap. The topic order
  // adds a few bytes a topic.
  for (std::size_t peak : writePeaks)
    EXPECT_LT(peak, 3 * (CodingJob::BlockSize + sizeof(CodingJob)) + TphFileWriter::StoreWindowSize + 4096u);
  EXPECT_LE(writePeaks[1], writePeaks[0] + 24u * 8u);
}

}  // namespace
}  // namespace quombix::test
