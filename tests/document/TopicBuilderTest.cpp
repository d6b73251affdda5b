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

// Paragraphs as "W:" or "F:" and their lines joined by "|".
std::string Shape(const Topic& topic) {
  std::string shape;
  for (const Paragraph& p : topic.Paragraphs) {
    if (!shape.empty()) shape += " / ";
    shape += p.Wrapped ? "W:" : "F:";
    for (std::size_t i = 0; i < p.Lines.size(); ++i) {
      if (i > 0) shape += '|';
      for (const TextRun& run : p.Lines[i].Runs) shape += run.Text;
    }
  }
  return shape;
}

TEST(TopicBuilder, LinesBecomeParagraphsAsTheViewerShowsThem) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    const char* shape;
  } cases[] = {
      {"Hello\0world\0"s, "W:Hello|world"},
      {"One\0\0Two\0"s, "W:One / W:Two"},
      {"  code\0   more\0"s, "F: code|  more"},
      // A blank fixed line inside fixed text stays; one at the end only ends it.
      {"  a\0 \0  b\0 \0"s, "F: a|| b"},
      {"Text\0 \0  code\0 \0Next\0"s, "W:Text / F: code / W:Next"},
      {"\0\0\0Late\0"s, "W:Late"},
      // A line that opens with a code byte is not fixed, even when a space follows.
      {"\x05 bold\x05\0"s, "W: bold"},
      {" \0"s, ""},
      {"no line end"s, "W:no line end"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shape(Build(c.text)), c.shape) << c.shape;
}

TEST(TopicBuilder, RunsCarryEmphasisAndLinks) {
  using namespace std::string_literals;
  Topic topic = Build("A \x05" "bold\x05 and \x02go\x02 on\0"s, {7});
  ASSERT_EQ(topic.Paragraphs.size(), 1u);
  const std::vector<TextRun>& runs = topic.Paragraphs[0].Lines[0].Runs;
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

TEST(TopicBuilder, PlainTextJoinsLinesAndParagraphs) {
  using namespace std::string_literals;
  Topic topic = Build("One\0two\0\0  x\0   y\0"s);
  EXPECT_EQ(PlainText(topic), "One\ntwo\n\n x\n  y");
}

}  // namespace
}  // namespace quombix::document
