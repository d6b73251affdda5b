// How a help source becomes TPH rows, read back with the independent TPH
// reader: the text byte for byte, the links' targets, the keywords with
// their titles, the topic numbers and the header values.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/qhelp/QhelpFixture.h"
#include "tests/support/TphReader.h"

namespace quombix::test {
namespace {

TphFile BuildAndRead(const std::string& source, std::vector<std::string> options = {}) {
  ScratchDir dir;
  std::ofstream(dir / "SRC.md", std::ios::binary) << source;
  std::vector<std::string> arguments = {"build", "-o", (dir / "OUT.TPH").string(), (dir / "SRC.md").string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  QhelpRun run = RunQhelpHere(arguments);
  EXPECT_EQ(run.Code, 0) << run.Err;
  std::vector<unsigned char> bytes = ReadBytes(dir / "OUT.TPH");
  TphFile file;
  EXPECT_EQ(ReadTph(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), file), "");
  return file;
}

std::string TextOf(const TphFile& file, std::uint16_t topic) {
  const TphTopic* t = file.TopicAt(topic);
  return t == nullptr ? std::string("(none)") : t->Text;
}

using namespace std::string_literals;

TEST(LayoutTest, BlocksBecomeRowsPartedByOneEmptyRow) {
  const std::string source =
      "---\ntitle: \"Layout\"\nwidth: 30\n---\n"
      "# First {#first}\n\n"
      "A paragraph whose first line is long enough to wrap\n"
      "and a *second* line kept [as a link](#second).\n\n"
      "## Lower\n\n"
      "```\n\tcode  kept \n\n```\n\n"
      "- one item that is long enough to wrap here\n"
      "- two\n\n"
      "1) numbered\n\n"
      "> quoted\n\n"
      "<pre>\n<em>fixed</em> &amp; <a href=\"#first\">self</a>\n</pre>\n\n"
      "<pre class=\"rows\">\n\n raw fixed\nraw wrapped<em>\n</pre>\n\n"
      "# Second\n\nEnd.\n";
  TphFile file = BuildAndRead(source);
  EXPECT_EQ(TextOf(file, 2),
            // The topic's title, then its blocks.
            "\x05" "First\x05\0\0"
            "A paragraph whose first line\0is long enough to wrap\0"
            "and a \x05second\x05 line kept\0\x02" "as a link\x02.\0"
            "\0\x05Lower\x05\0"
            "\0         code  kept \0 \0"
            // The code block ends in a blank line: no empty row after it.
            " \xFE one item that is long enough\0   to wrap here\0 \xFE two\0"
            "\0 1) numbered\0"
            "\0   quoted\0"
            "\0 \x05" "fixed\x05 & \x02self\x02\0"
            "\0 raw fixed\0raw wrapped\x05\0"s);
  EXPECT_EQ(file.TopicAt(2)->Xrefs, (std::vector<std::uint16_t>{3, 2}));
  EXPECT_EQ(TextOf(file, 3), "\x05" "Second\x05\0\0" "End.\0"s);
  EXPECT_EQ(file.Width, 30);
  EXPECT_EQ(file.MainTopic, 2);
  ASSERT_FALSE(file.Titles.empty());
  EXPECT_EQ(file.Titles[0].Text, "Layout");
}

// The file has one emphasis, a switch: mark-up inside emphasis, or inside a
// lower heading, keeps it on.
TEST(LayoutTest, NestedEmphasisStaysEmphasised) {
  TphFile file = BuildAndRead(
      "---\ntitle-rows: no\n---\n# A\n\n"
      "*one **two** `three`* four\n\n"
      "## Heading *with* `code`\n");
  EXPECT_EQ(TextOf(file, 2), "\x05one two three\x05 four\0\0\x05Heading with code\x05\0"s);
}

// The source is parsed a stretch of topics at a time, cut before "# "
// lines; a "# " line inside a block is no cut. A link reference definition
// makes the builder parse the source whole: both give the same file.
TEST(LayoutTest, HashLinesInsideBlocksStartNoTopic) {
  const std::string source =
      "---\ntitle: S\n---\n# One\n\n```sh\n# a comment\n\n# another\n```\n"
      "# Two\n\n<pre>\n# a row\n</pre>\n"
      "# Three\n\n<!-- a\n# note\n-->\n"
      "# Four\n\n    # indented code\n"
      "# Five\n\n~~~~\n# x\n~~~\n# y\n~~~~\n\n```\n# z\n```\n"
      "# Six\n\nEnd.\n";
  TphFile cut = BuildAndRead(source);
  TphFile whole = BuildAndRead(source + "\n[unused]: #one\n");
  ASSERT_EQ(cut.Topics.size(), 6u);
  ASSERT_EQ(whole.Topics.size(), 6u);
  for (std::uint16_t t = 2; t <= 7; ++t) EXPECT_EQ(TextOf(cut, t), TextOf(whole, t)) << t;
  EXPECT_EQ(TextOf(cut, 2), "\x05One\x05\0\0 # a comment\0 \0 # another\0"s);
}

TEST(LayoutTest, HeadingAttributesGiveNumbersKeywordsAndTitles) {
  const std::string source =
      "---\nmain: last\ntitle-rows: no\n---\n"
      "# Alpha {keywords=\"Alpha; al\\;pha\" titles=\"First; \"}\n\nA.\n\n"
      "# Fixed {#topic-2}\n\nB.\n\n"
      "# Hidden {.unlisted}\n\nC.\n\n"
      "# Last {#last}\n\nD.\n";
  TphFile file = BuildAndRead(source);
  // Numbers run from 2 in document order, around the fixed one.
  EXPECT_EQ(TextOf(file, 3), "A.\0"s);
  EXPECT_EQ(TextOf(file, 2), "B.\0"s);
  EXPECT_EQ(TextOf(file, 4), "C.\0"s);
  EXPECT_EQ(TextOf(file, 5), "D.\0"s);
  EXPECT_EQ(file.MainTopic, 5);
  std::vector<std::string> keywords;
  for (const TphIndexEntry& e : file.Index) keywords.push_back(e.Keyword + ">" + std::to_string(e.Topic));
  EXPECT_EQ(keywords, (std::vector<std::string>{"al;pha>3", "Alpha>3", "Fixed>2", "Last>5"}));
  std::vector<std::string> titles;
  for (const TphTitle& t : file.Titles) titles.push_back(std::to_string(t.Entry) + ":" + t.Text);
  // The file title defaults to OUT's name; an empty title gives the entry none.
  EXPECT_EQ(titles, (std::vector<std::string>{"65535:OUT.TPH", "1:First", "2:Fixed", "3:Last"}));
}

TEST(LayoutTest, TheIndexTopicListsEveryKeywordAsALink) {
  TphFile file = BuildAndRead("---\nindex-topic: yes\n---\n# B\n\nx\n\n# A\n\ny\n");
  EXPECT_EQ(TextOf(file, 4), "\x02" "A\x02\0\x02" "B\x02\0"s);
  EXPECT_EQ(file.TopicAt(4)->Xrefs, (std::vector<std::uint16_t>{3, 2}));
}

TEST(LayoutTest, TheCodePageComesFromTheCommandLineBeforeTheFrontMatter) {
  const std::string source = "---\ncodepage: 852\n---\n# T\n\n\xC5\x91\n";  // o with double acute, only in 852
  EXPECT_EQ(TextOf(BuildAndRead(source), 2), "\x05T\x05\0\0\x8B\0"s);
  ScratchDir dir;
  std::ofstream(dir / "SRC.md", std::ios::binary) << source;
  QhelpRun run = RunQhelpHere({"build", "--codepage", "437", "-o", (dir / "OUT.TPH").string(), (dir / "SRC.md").string()});
  EXPECT_EQ(run.Code, 2);
  EXPECT_NE(run.Err.find("is not in code page 437"), std::string::npos);
}

}  // namespace
}  // namespace quombix::test

namespace quombix::test {
namespace {

// The complete example of docs/help-source.md builds as the page says.
TEST(LayoutTest, TheDocumentedExampleBuilds) {
  std::ifstream page(std::string(QUOMBIX_SOURCE_DIR) + "/docs/help-source.md");
  std::string line, source;
  bool inExample = false;
  while (std::getline(page, line)) {
    if (line == "## A complete example") inExample = true;
    else if (inExample && line.rfind("Built with", 0) == 0) break;
    else if (inExample && (line.rfind("    ", 0) == 0 || line.empty())) source += (line.empty() ? "" : line.substr(4)) + "\n";
  }
  ASSERT_NE(source.find("# StrCopy"), std::string::npos);
  TphFile file = BuildAndRead(source.substr(source.find("---")));
  EXPECT_EQ(file.MainTopic, 2);
  EXPECT_EQ(file.Index.size(), 5u);
  EXPECT_NE(file.TopicAt(4), nullptr);
  EXPECT_EQ(file.Width, 76);
}

}  // namespace
}  // namespace quombix::test
