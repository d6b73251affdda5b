// Topics that share one record (aliases, which both formats allow): check,
// info and topics read and check such a record once, check warns of a slot
// that points into another record, and export still writes every topic.

#include <chrono>

#include "tests/qhelp/QhelpFixture.h"
#include "tph/TphFile.h"

namespace quombix::test {
namespace {

using namespace std::string_literals;

// Lines of short words, about `length` bytes, each ended by `end`.
std::string Lines(std::size_t length, char end = '\0') {
  std::string text;
  while (text.size() < length) text += "many topics share this line of words"s + end;
  return text;
}

std::vector<std::string> SplitLines(const std::string& out) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The largest topic table: 21,844 slots, all but slot 0 on one record of
// some 65 KB whose one link leads nowhere.
TEST(SharedRecords, ATphRecordOfManySlotsIsReadOnce) {
  constexpr std::uint16_t Slots = 21844;
  TphBytes b;
  b.SlotCount = Slots;
  b.Topics[1] = {"See \x02nowhere\x02.\0"s + Lines(65000), {30000}};
  for (std::uint16_t slot = 2; slot < Slots; ++slot) b.Aliases[slot] = 1;
  b.Keywords = {{"First", 1}, {"Last", Slots - 1}};
  b.MainTopic = 1;
  ScratchDir dir;
  std::string path = WriteFile(dir, "SHARED.TPH", b.Build());
  const std::string size = std::to_string(b.Topics[1].Text.size());

  QhelpRun check = RunQhelpHere({"check", path});
  EXPECT_EQ(check.Code, 2);
  EXPECT_EQ(check.Out, path + ": topic 1: error: link 1 \"nowhere\" leads to topic 30000, which is not in the "
                              "file (a record shared with 21842 other topics)\n");

  QhelpRun info = RunQhelpHere({"info", path});
  EXPECT_EQ(info.Code, 0);
  EXPECT_NE(info.Out.find("\nText:           " + size + " bytes in 1 record for 21843 topics, 1 links\n"),
            std::string::npos)
      << info.Out;
  EXPECT_NE(info.Out.find("\nShared:         21843 topics share 1 record (aliases)\n"), std::string::npos) << info.Out;

  QhelpRun topics = RunQhelpHere({"topics", path});
  EXPECT_EQ(topics.Code, 0);
  std::vector<std::string> lines = SplitLines(topics.Out);
  ASSERT_EQ(lines.size(), 1u + 21843u);
  EXPECT_EQ(lines[1], "    1  " + size + "      1  First");
  EXPECT_EQ(lines[2], "    2  " + size + "      1  ");
  EXPECT_EQ(lines.back(), "21843  " + size + "      1  Last");
}

TEST(SharedRecords, ASlotIntoAnotherRecordIsAWarning) {
  // Topic 2's text holds the bytes of a whole topic: a text record of
  // "B\0" and an empty cross-reference list; topic 3's slot points at them.
  TphBytes b;
  b.Topics[2] = {"A\0\x02\x02\0B\0\x03\x06\0\0\0\0\0\0\0C\0"s, {3}};
  b.Topics[3] = {"The third.\0"s, {}};
  b.Keywords = {{"Second", 2}, {"Third", 3}};
  std::vector<std::uint8_t> file = b.Build();
  std::uint32_t inside = b.TopicOffsets.at(2) + 3 + 2;
  for (int k = 0; k < 3; ++k) file[70 + 3 + 2 + 3 * 3 + k] = static_cast<std::uint8_t>(inside >> (8 * k));
  ScratchDir dir;
  std::string path = WriteFile(dir, "INTO.TPH", file);
  QhelpRun check = RunQhelpHere({"check", path});
  EXPECT_EQ(check.Code, 1);
  std::vector<std::string> lines = SplitLines(check.Out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), path + ": topic 3: warning: its record at " + tph::HexOffset(inside) + " lies inside topic 2's record (" +
                              tph::HexOffset(b.TopicOffsets.at(2)) + " to " +
                              tph::HexOffset(b.TopicOffsets.at(3) - 1) + "): the slot points into another record");
  // An alias is no such thing.
  b.Topics.erase(3);
  b.Aliases[3] = 2;
  std::string alias = WriteFile(dir, "ALIAS.TPH", b.Build());
  EXPECT_EQ(RunQhelpHere({"check", alias}).Out.find("lies inside"), std::string::npos);
}

// POPHELP topics whose table entries name one compressed text: the text is
// examined once, yet the conversion writes each topic, so its size counts
// for every one.
TEST(SharedRecords, PophelpTopicsOnOneTextAreExaminedOnce) {
  OphBuilder b;
  b.Topic(1, "One", Line("Bell \x07 here") + Lines(60000, '\r'));
  ScratchDir dir;
  OphLayout layout;
  b.TopicCount(300);
  (void)b.Build(&layout);
  for (std::uint16_t t = 2; t <= 300; ++t) b.TopicEntry(t, layout.TextOffset[0], layout.TextSize[0]);
  std::string path = WriteFile(dir, "SHARED.HLP", b.Build());
  QhelpRun check = RunQhelpHere({"check", path});
  EXPECT_EQ(check.Code, 1);
  std::vector<std::string> lines = SplitLines(check.Out);
  ASSERT_EQ(lines.size(), 2u) << check.Out;
  EXPECT_EQ(lines[0], path + ": topic 1: warning: 1 code byte(s) are shown as \"^\" and a character (first: 0x07 "
                             "as ^G) (a record shared with 299 other topics)");
  EXPECT_NE(lines[1].find("beyond the TPH format's 16 MiB"), std::string::npos) << lines[1];
  QhelpRun info = RunQhelpHere({"info", path});
  EXPECT_NE(info.Out.find("\nShared:         300 topics share 1 record (the same text in the file)\n"),
            std::string::npos)
      << info.Out;
}

}  // namespace
}  // namespace quombix::test
