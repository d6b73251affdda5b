/*
 * Opens damaged and sound help files through OpenDocument and checks the error text, the decoded
 * index and the blocks left on the heap. The reader takes a path, so the tests put their bytes
 * into a ScratchDir first. The last test moves a refused heap request step by step through opening
 * and reading, and resets the heap control after each step.
 */
#include "tph/TphFile.h"

#include "platform/Heap.h"
#include "tests/qhelp/QhelpFixture.h"
#include "tests/support/ExampleHelp.h"
#include "tph/TphDocument.h"

namespace quombix::test {
namespace {

using namespace std::string_literals;

TEST(TphFile, FilesThatCannotBeOpenedSayWhy) {
  TphBytes good;
  good.Topics[2] = {"Text\0"s, {}};
  good.Keywords = {{"Text", 2}};
  const std::vector<std::uint8_t> bytes = good.Build();
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> File;
    const char* Error;
  } cases[] = {
      {"stamp only", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 30), "ends inside its 40-byte prefix"},
      {"stamp misspelt", bytes, "not a POPHELP or TPH help file"},
      {"no header record", bytes, "the file has no header record"},
      {"short compression record", bytes, "the compression record is 14 bytes, not 15"},
      {"topic table of the wrong length", bytes, "is 32 bytes for 11 topics"},
      {"empty file", {}, "the file is empty"},
      {"cut inside the topic table", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 100),
       "the topic table record at 0x46 runs past the end of the file"},
  };
  // The patches address the cases by index, so the order of the table matters. The offsets follow
  // the layout: the header record takes bytes 40 to 51, the compression record starts at 52 and
  // the topic table at 70 (0x46).
  cases[1].File[5] = 'x';
  cases[2].File[40] = 7;                 // the first record's kind: unknown, so no header is found
  cases[3].File[53] = 14;                // compression record length
  // The topic table holds two bytes of count and three per slot: 2 + 3 * 10 = 32 fits ten slots,
  // while eleven would need 35.
  cases[4].File[73] = 11;                // slot count
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string error;
    EXPECT_EQ(qhelp::OpenDocument(WriteFile(dir, "X.TPH", c.File), error), nullptr) << c.Name;
    EXPECT_NE(error.find(c.Error), std::string::npos) << c.Name << ": " << error;
  }
}

TEST(TphFile, KeywordsAreFrontDecoded) {
  TphBytes b;
  b.Topics[2] = {"Text\0"s, {}};
  // ABD shares two characters with ABC, and B shares none. LONGKEYWORDS shares 11 with its
  // predecessor, more than the 7 that front coding may take over.
  b.Keywords = {{"ABC", 2}, {"ABD", 2}, {"B", 2}, {"LONGKEYWORD", 2}, {"LONGKEYWORDS", 2}};
  ScratchDir dir;
  auto document = Open(WriteFile(dir, "K.TPH", b.Build()));
  ASSERT_TRUE(document);
  std::vector<std::string> names;
  for (const document::IndexEntry& entry : document->Info().Index) names.push_back(entry.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"ABC", "ABD", "B", "LONGKEYWORD", "LONGKEYWORDS"}));
  document::Topic topic;
  ASSERT_TRUE(document->ReadTopic(2, topic));
  EXPECT_EQ(topic.Keywords.size(), 5u);
  // All five keywords lead to topic 2; the first in index order gives the title.
  EXPECT_EQ(topic.Title, "ABC");
}

// Every buffer of both readers comes from the platform heap: whichever
// request fails, opening ends with "not enough memory" or reads every topic,
// and nothing is left allocated.
TEST(TphFile, EveryRefusedHeapRequestEndsCleanly) {
  ScratchDir dir;
  std::string hlp = WriteFile(dir, "EXAMPLE.HLP", BuildExampleHelp());
  std::string tph = Convert(dir, "EXAMPLE.HLP", "EXAMPLE.TPH");
  for (const std::string& path : {hlp, tph}) {
    const std::size_t live = platform::HeapStatistics().LiveBlocks;
    bool whole = false;
    // Each round lets one more request succeed before the refusal, until a round meets none. The
    // bound of 100 keeps a broken reader from looping on.
    for (std::uint64_t successes = 0; !whole && successes < 100; ++successes) {
      platform::HeapFailAfter(successes, 0);
      std::string error;
      std::unique_ptr<document::HelpDocument> document = qhelp::OpenDocument(path, error);
      if (!document) {
        EXPECT_EQ(error, "not enough memory") << path << " after " << successes;
      } else {
        document::Topic topic;
        std::size_t read = 0;
        for (std::uint16_t t : document->Info().Topics) read += document->ReadTopic(t, topic) ? 1 : 0;
        EXPECT_EQ(read, document->Info().Topics.size()) << path;
        whole = platform::HeapStatistics().Faults == 0;
      }
      // The document must be gone before LiveBlocks is compared, or its own blocks would count as
      // leaked.
      document.reset();
      platform::HeapResetControl();
      EXPECT_EQ(platform::HeapStatistics().LiveBlocks, live) << path << " after " << successes;
    }
    EXPECT_TRUE(whole) << path;
  }
}

}  // namespace
}  // namespace quombix::test
