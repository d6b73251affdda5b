// The test reader must refuse damaged files with a message, and never crash.

#include <functional>
#include <random>

#include "tests/writer/TphFixture.h"

namespace quombix::test {
namespace {

// Starts from a file that ReadTph accepts, so that a refusal later on can be put down to the
// damage alone.
class TphReaderTest : public TphFixture {
 protected:
  // A small sound file: two topics with references, two index entries.
  std::vector<std::uint8_t> GoodFile(bool counter) {
    TphWriter* b = NewBuilder("Good");
    EXPECT_NE(b, nullptr);
    if (!counter) {
      // Without Counter the texts go into the file raw, with it they are compressed. The damage
      // tests thus reach both forms of text record.
      b->Counter.reset();
    }
    TphTopicWriter* w = b->NewTopic(2, 0);
    w->WriteLine("first line");
    w->WriteXref("to three", 3);
    b->EndTopic(w);
    w = b->NewTopic(3, 0);
    w->WriteLine("second topic");
    b->EndTopic(w);
    EXPECT_TRUE(b->Index->AddEntry("Alpha", "", 2));
    EXPECT_TRUE(b->Index->AddEntry("Beta", "Title", 3));
    std::vector<std::uint8_t> bytes = WriteToVector(*b);
    delete b;
    return bytes;
  }
};

TEST_F(TphReaderTest, DamagedFilesAreRefused) {
  for (bool counter : {false, true}) {
    const std::vector<std::uint8_t> good = GoodFile(counter);
    TphFile file;
    ASSERT_EQ(ReadTph(good, file), "");
    ASSERT_EQ(file.Topics.size(), 2u);
    const std::size_t text2 = file.Topics[0].Offset;
    // Offset is the place of the record's kind byte. A 2-byte length follows, so the text starts
    // at text2 + 3 and the list record comes right after the stored text.
    const std::size_t xref2 = text2 + 3 + file.Topics[0].StoredSize;
    struct Case {
      const char* name;
      std::function<void(std::vector<std::uint8_t>&)> damage;
    };
    // The fixed offsets hold because the records before the topics have known sizes: header at 40,
    // compression at 52, topic table at 70 with its count at 73. Slot 2 is at 75 + 6 = 81. Ten
    // slots are written even for topics 2 and 3, so the index starts at 105 and its first entry at
    // 110. There 0x25 claims one shared character, with no keyword before it to share from.
    const std::vector<Case> cases = {
        {"stamp", [](auto& f) { f[3] = 'X'; }},
        {"format mark", [](auto& f) { f[38] = 0x35; }},
        {"header length", [](auto& f) { f[41] = 8; }},
        {"header fixed byte", [](auto& f) { f[49] = 25; }},
        {"compression kind byte", [](auto& f) { f[52] = 4; }},
        {"count below 10", [](auto& f) { f[73] = 9; }},
        {"slot off by one", [](auto& f) { f[73 + 2 + 3 * 2] += 1; }},
        {"text record kind", [=](auto& f) { f[text2] = 4; }},
        {"list record kind", [=](auto& f) { f[xref2] = 2; }},
        {"list count", [=](auto& f) { f[xref2 + 3 + 4] = 2; }},
        {"list reserved word", [=](auto& f) { f[xref2 + 3] = 1; }},
        {"byte after the last record", [](auto& f) { f.push_back(0); }},
        {"cut short", [](auto& f) { f.pop_back(); }},
        {"MaxTextSize too small", [](auto& f) { f[47] = 3, f[48] = 0; }},
        {"index entry shares too much", [](auto& f) { f[110] = 0x25; }},
        {"delimiter in raw text or code after the end byte",
         [=](auto& f) {
           if (counter) {
             f[xref2 - 1] = 0xFF;
           } else {
             // Turns the first letter into a reference mark, giving three marks where one
             // reference needs two.
             f[text2 + 3] = 0x02;
           }
         }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (counter ? ", compressed" : ", raw"));
      std::vector<std::uint8_t> bad = good;
      c.damage(bad);
      EXPECT_NE(ReadTph(bad, file), "");
    }
  }
}

// Damage a few bytes of a sound file many times with a fixed seed: the
// reader answers every time, and nothing crashes.
TEST_F(TphReaderTest, RandomDamageNeverCrashes) {
  const std::vector<std::uint8_t> good = GoodFile(true);
  std::mt19937 random(4);
  std::size_t refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> bad = good;
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < changes; ++k) bad[random() % bad.size()] = static_cast<std::uint8_t>(random());
    // The remainder is below the present size, so the file gets shorter, down to empty.
    if (random() % 4 == 0) bad.resize(random() % bad.size());
    TphFile file;
    if (!ReadTph(bad, file).empty()) ++refused;
  }
  // Some rounds may leave a readable file, for instance when a byte gets its old value again or a
  // letter of the title changes.
  EXPECT_GT(refused, 1000u);
}

}  // namespace
}  // namespace quombix::test
