// Damages the shipped sample file in many small ways, with a fixed seed, and
// reads every variant through every query. Nothing may crash, read outside a
// buffer (the sanitizer build checks that) or give a status the reader
// does not document. The variant being read sits in a file named after the
// test process, removed only when the test ends, so a crash leaves it behind
// for replay.

#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/source/ReaderFixture.h"
#include "tests/support/ExampleHelp.h"

namespace quombix::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class Mutator {
 public:
  Mutator(const Bytes& original, const OphLayout& layout) : original_(original), layout_(layout) {}

  Bytes Next() {
    Bytes b = original_;
    switch (Pick(4)) {
      case 0:
        b.resize(Pick(static_cast<std::uint32_t>(b.size())));
        break;
      case 1:
        for (std::uint32_t n = 1 + Pick(8); n > 0; --n) {
          std::uint32_t at = Pick(static_cast<std::uint32_t>(b.size()));
          b[at] = static_cast<std::uint8_t>(b[at] ^ (1u << Pick(8)));
        }
        break;
      case 2:
        // A header count or size: TopicCount, TopicBufferSize, IndexCount, NameBlockSize.
        Word(b, 4 + 2 * Pick(4));
        break;
      default: {
        std::uint32_t topic = Pick(layout_.TopicCount);
        switch (Pick(3)) {
          case 0: Long(b, layout_.TopicTable + 6 * topic); break;
          case 1: Word(b, layout_.TopicTable + 6 * topic + 4); break;
          default: Word(b, layout_.NameOffsets + 2 * topic); break;
        }
      }
    }
    return b;
  }

 private:
  std::uint32_t Pick(std::uint32_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random_);
  }
  // A value that is likely to be interesting: extremes, near misses, or anything.
  std::uint32_t Value(std::uint32_t old, std::uint32_t max) {
    switch (Pick(6)) {
      case 0: return 0;
      case 1: return max;
      case 2: return old + 1;
      case 3: return old - 1;
      case 4: return max - 1;
      default: return std::uniform_int_distribution<std::uint32_t>(0, max)(random_);
    }
  }
  void Word(Bytes& b, std::uint32_t at) {
    std::uint32_t v = Value(static_cast<std::uint32_t>(b[at] | b[at + 1] << 8), 0xFFFF);
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void Long(Bytes& b, std::uint32_t at) {
    std::uint32_t old = static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
                        static_cast<std::uint32_t>(b[at + 3]) << 24;
    std::uint32_t v = Pick(2) == 0 ? Value(old, 0xFFFFFFFF)
                                   : Value(old, static_cast<std::uint32_t>(b.size()));
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }

  const Bytes& original_;
  const OphLayout& layout_;
  std::mt19937 random_{20240611};
};

bool CreationStatusOk(std::uint16_t s) { return s == StatusNotOph || s == 100; }
bool LoadStatusOk(std::uint16_t s) {
  return s == 0 || s == StatusNoText || s == StatusTextTooLong || s == StatusReadClass + 100;
}

// What the queries met over all variants.
struct Tally {
  int Opened = 0;         // variants the reader accepted
  int Refused = 0;        // variants it refused to open
  int Texts = 0;          // topic texts decoded, with at least one byte
  int RefusedTexts = 0;   // topic loads that reported damage
  std::uint32_t ByteSum = 0;  // of the decoded texts, only printed
};

// Every query on the topics near the ends of the ranges.
void Exercise(OphHelpFile& file, Tally& tally) {
  std::uint16_t t = file.TopicCount();
  std::vector<std::uint16_t> topics;
  for (std::uint32_t n = 0; n <= std::min<std::uint32_t>(t, 20) + 1; ++n) {
    topics.push_back(static_cast<std::uint16_t>(n));
  }
  topics.push_back(t);
  topics.push_back(static_cast<std::uint16_t>(t + 1));
  (void)file.TextWidth();
  for (std::uint16_t topic : topics) {
    (void)file.TopicPresent(topic);
    (void)file.TopicIndexed(topic);
    PString name;
    ASSERT_EQ(file.TopicName(topic, name), 0);
    ASSERT_LE(name.size(), 127u);
    std::uint16_t status = file.LoadTopic(topic);
    ASSERT_TRUE(LoadStatusOk(status)) << "topic " << topic << " status " << status;
    if (status != 0) {
      ASSERT_EQ(file.TextLength(), 0);
      if (status != StatusNoText) ++tally.RefusedTexts;
    } else if (file.TextLength() > 0) {
      // Every byte is touched, so that the sanitizers see any read outside the text.
      const std::uint8_t* text = file.TopicText();
      ASSERT_NE(text, nullptr);
      for (std::uint32_t i = 0; i < file.TextLength(); ++i) tally.ByteSum += text[i];
      ++tally.Texts;
    }
  }
  std::uint16_t count = file.IndexCount();
  for (std::uint32_t k = 0; k <= std::min<std::uint32_t>(count, 20) + 1; ++k) {
    auto entry = static_cast<std::uint16_t>(k);
    (void)file.IndexEntryTopic(entry);
    ASSERT_LE(file.IndexEntryName(entry).size(), 127u);
  }
  (void)file.IndexEntryTopic(count);
  ASSERT_LE(file.IndexEntryName(count).size(), 127u);
}

TEST_F(ReaderTest, DamagedSampleFiles) {
  OphLayout layout;
  Bytes original = ExampleHelpBuilder().Build(&layout);
  ASSERT_EQ(ReadBytes(std::filesystem::path(QUOMBIX_SOURCE_DIR) / "examples" / "QUOMBIX.HLP"),
            original);

  std::filesystem::path keep = std::filesystem::temp_directory_path() /
                              ("quombix-mutation-" + std::to_string(::getpid()) + ".hlp");
  Mutator mutator(original, layout);
  Tally tally;
  for (int round = 0; round < 6000; ++round) {
    Bytes variant = mutator.Next();
    WriteBytes(keep, variant);
    std::size_t live = platform::HeapStatistics().LiveBlocks;
    {
      Reader file = Open(keep.string());
      if (file == nullptr) {
        ASSERT_TRUE(CreationStatusOk(status_)) << "round " << round << " status " << status_;
        ++tally.Refused;
      } else {
        ++tally.Opened;
        Exercise(*file, tally);
        if (HasFatalFailure()) {
          ADD_FAILURE() << "round " << round << ": variant kept in " << keep;
          return;
        }
      }
    }
    ASSERT_EQ(platform::HeapStatistics().LiveBlocks, live) << "round " << round;
  }
  std::filesystem::remove(keep);
  std::printf("damaged files: %d opened, %d refused; %d texts decoded (byte sum %u), %d loads refused\n",
              tally.Opened, tally.Refused, tally.Texts, tally.ByteSum, tally.RefusedTexts);
  // Most damage leaves a file that opens and texts that decode, so the
  // queries were really run; and the damage reached the reader's checks,
  // both when opening and when loading a topic.
  EXPECT_GT(tally.Opened, 3000);
  EXPECT_GT(tally.Texts, 30000);
  EXPECT_GT(tally.Refused, 100);
  EXPECT_GT(tally.RefusedTexts, 100);
}

}  // namespace
}  // namespace quombix::test
