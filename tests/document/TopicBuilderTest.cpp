#include "document/TopicBuilder.h"

#include <gtest/gtest.h>

namespace quombix::document {
namespace {

// Feeds a TPH topic text (0x00 line ends, 0x02 links, 0x05 emphasis) as events.
Topic Build(std::string_view text, std::vector<std::uint16_t> targets = {}) {
  Topic topic;
  TopicBuilder builder(topic);
  std::size_t start = 0;
  std::size_t links = 0;
  std::uint8_t emphasis = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\0' && text[i] != '\x02' && text[i] != '\x05') continue;
    builder.Text(text.substr(start, i - start));
    start = i + 1;
    if (i == text.size()) break;
    if (text[i] == '\0') {
      builder.EndLine();
    } else if (text[i] == '\x05') {
      builder.SetEmphasis(emphasis ^= 1);
    } else if (builder.LinkOpen()) {
      builder.CloseLink();
    } else {
      builder.OpenLink(links < targets.size() ? targets[links] : 0, true);
      ++links;
    }
  }
  builder.Finish();
  return topic;
}

// Rows joined by "|", fixed ones marked "F:", and "$" after a last row that
// has no line end.
std::string Shape(const Topic& topic) {
  std::string shape;
  for (std::size_t r = 0; r < topic.Rows.size(); ++r) {
    if (r > 0) shape += '|';
    if (topic.Rows[r].Fixed) shape += "F:";
    for (const TextRun& run : topic.Rows[r].Runs) shape += run.Text;
  }
  if (topic.LastRowOpen) shape += '$';
  return shape;
}

// Blocks as their kind's letter and row count.
std::string BlockShape(const Topic& topic) {
  std::string shape;
  for (const Block& block : Blocks(topic)) {
    shape += block.Kind == BlockKind::Wrapped ? 'W' : block.Kind == BlockKind::Fixed ? 'F' : 'B';
    shape += std::to_string(block.Count);
  }
  return shape;
}

TEST(TopicBuilder, EveryRowIsKeptAsTheTextHasIt) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    const char* rows;
    const char* blocks;
  } cases[] = {
      {"Hello\0world\0"s, "Hello|world", "W2"},
      {"One\0\0\0Two\0"s, "One|||Two", "W1B2W1"},
      {"  code\0   more\0"s, "F: code|F:  more", "F2"},
      // Blank fixed rows, inside fixed text, between wrapped rows and at the end.
      {"  a\0 \0  b\0 \0"s, "F: a|F:|F: b|F:", "F4"},
      {"Text\0 \0Next\0"s, "Text|F:|Next", "W1F1W1"},
      // "...Über", a blank row, two blank fixed rows, "  work"; then fixed
      // "A" and wrapped "why" with no row between.
      {"..\x9a" "ber\0\0 \0 \0   work\0 A\0why\0"s, "..\x9a" "ber||F:|F:|F:  work|F:A|why", "W1B1F4W1"},
      {"\0\0\0Late\0\0\0"s, "|||Late||", "B3W1B2"},
      // A row that opens with a code byte is not fixed, even when a space follows.
      {"\x05 bold\x05\0"s, " bold", "W1"},
      {"\x05\x05\0\x02\x02\0"s, "|", "B2"},
      {" \0"s, "F:", "F1"},
      {"no line end"s, "no line end$", "W1"},
      {"A\0\x05"s, "A|$", "W1B1"},
      {""s, "", ""},
  };
  for (const Case& c : cases) {
    Topic topic = Build(c.text);
    EXPECT_EQ(Shape(topic), c.rows) << c.rows;
    EXPECT_EQ(BlockShape(topic), c.blocks) << c.rows;
  }
}

TEST(TopicBuilder, RunsCarryEmphasisAndLinks) {
  using namespace std::string_literals;
  Topic topic = Build("A \x05" "bold\x05 and \x02go\x02 on\0"s, {7});
  ASSERT_EQ(topic.Rows.size(), 1u);
  const std::vector<TextRun>& runs = topic.Rows[0].Runs;
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].Text, "A ");
  EXPECT_EQ(runs[1].Text, "bold");
  EXPECT_EQ(runs[1].Emphasis, 1);
  EXPECT_EQ(runs[2].Text, " and ");
  EXPECT_EQ(runs[3].Text, "go");
  EXPECT_EQ(runs[3].Link, 0);
  EXPECT_EQ(runs[4].Text, " on");
  ASSERT_EQ(topic.Links.size(), 1u);
  EXPECT_EQ(topic.Links[0].Text, "go");
  EXPECT_EQ(topic.Links[0].Target, 7);
}

TEST(TopicBuilder, PlainTextJoinsRows) {
  using namespace std::string_literals;
  Topic topic = Build("One\0two\0\0  x\0   y\0 \0Z\0"s);
  EXPECT_EQ(PlainText(topic), "One\ntwo\n\n x\n  y\n\nZ");
}

}  // namespace
}  // namespace quombix::document
