// The round trip that makes a help source trustworthy: a TPH file the
// product's writer made (converted or built) comes back byte for byte from
// `qhelp build` of its `qhelp export --to source`; another TPH file that
// qhelp reads cleanly comes back with the same JSON export; and a POPHELP
// file's source builds a file with the topics, titles, keywords, text,
// emphasis and link targets of its conversion.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/qhelp/QhelpFixture.h"
#include "tests/support/ExampleHelp.h"
#include "tests/support/LargeHelp.h"
#include "tests/support/TphBytes.h"

namespace quombix::test {
namespace {

using namespace std::string_literals;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// build(export_source(file)) in dir; the rebuilt file's path.
std::string RoundTrip(const ScratchDir& dir, const std::string& file, const std::string& name) {
  const std::string source = (dir / (name + ".md")).string();
  const std::string rebuilt = (dir / (name + "-REBUILT.TPH")).string();
  QhelpRun exported = RunQhelpHere({"export", "--to", "source", "-o", source, file});
  EXPECT_EQ(exported.Code, 0) << exported.Err;
  QhelpRun built = RunQhelpHere({"build", "-o", rebuilt, source});
  EXPECT_LE(built.Code, 1) << built.Err;
  return rebuilt;
}

// A POPHELP file with every feature: the three emphasis kinds, also
// crossing lines, ending lines and switched twice; links; escaped code
// bytes and control characters; runs of blank lines; indented lines and
// trailing blanks; long lines; names, unindexed names and an index.
OphBuilder EveryFeature() {
  OphBuilder b;
  b.Topic(1, "Features",
          Line(Emph("Heading")) + Line() + "Text with " + Emph("bold", 1) + ", " + Emph("under", 2) + " and " +
              Emph("both", 3) + Line(".") + "\x01" "starts" + Line(" here and") + Line("ends\x01") + "pair\x02\x02" +
              Line(" empty") + Line() + Line() + Line() + Line("  indented line  ") + Line("    deeper") +
              Line("wrapped again") + Line("See " + Xref(2, "the second topic") + " and " + Xref(3, "third") + ".") +
              Line(std::string(120, 'w') + " long") + Line("controls " + Literal(0x01) + Literal(0x02) + Literal(0x05) + "\x07\x0B end") +
              Line("trailing  ") + Line() + Line("  ") + Line("last"));
  b.Topic(2, "Second", Line("Plain text in one line.") + Line() + Line("  fixed") + Line("wrapped"), true);
  b.Topic(3, "Third: [a] *b* #c", Line(Emph("*only*")) + Line("x"), false);
  b.Name(4, "No text");
  b.Topic(5, "Accents", Line("caf\x82 na\x8Bve \xB0\xC4\xCD"));
  b.Index({1, 2, 5, 3});
  return b;
}

// The POPHELP files of the round trips: every feature, the shipped example
// and a large generated file.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> Corpus(std::size_t largeBytes) {
  return {{"FEATURES", EveryFeature().Build()}, {"EXAMPLE", BuildExampleHelp()}, {"LARGE", BuildLargeHelp(largeBytes, 11)}};
}

TEST(RoundTripTest, ConvertedFilesComeBackByteForByte) {
  for (const auto& [name, bytes] : Corpus(4000000)) {
    for (bool fixedLines : {false, true}) {
      SCOPED_TRACE(name + (fixedLines ? " /F" : ""));
      ScratchDir dir;
      WriteFile(dir, name + ".HLP", bytes);
      const std::string tph = Convert(dir, name + ".HLP", name + ".TPH", fixedLines);
      const std::string rebuilt = RoundTrip(dir, tph, name);
      EXPECT_TRUE(ReadBytes(tph) == ReadBytes(rebuilt)) << ReadText(dir / (name + ".md")).substr(0, 3000);
    }
  }
}

TEST(RoundTripTest, BuiltFilesComeBackByteForByte) {
  const std::vector<std::string> sources = {
      "---\ntitle: Built\nwidth: 40\nindex-topic: yes\n---\n"
      "# One {keywords=\"One; Uno\" titles=\"; First\"}\n\nA *wrapped* line that is longer than forty columns, "
      "broken.\n\n- a list item with [a link](#two)\n  1. nested\n\n```\n code  \n```\n\n"
      "<pre class=\"rows\">\n<em>open\nclose</em> \n\n \n</pre>\n\n# Two {.unlisted}\n\n> quote\n",
      // A window of no width, and topics out of number order.
      "---\nwidth: 0\n---\n# Later {#topic-9}\n\nwords in no window\n\n# First\n\nx\n",
  };
  for (const std::string& text : sources) {
    ScratchDir dir;
    std::ofstream(dir / "SRC.md", std::ios::binary) << text;
    ASSERT_LE(RunQhelpHere({"build", "-o", (dir / "BUILT.TPH").string(), (dir / "SRC.md").string()}).Code, 1);
    const std::string rebuilt = RoundTrip(dir, (dir / "BUILT.TPH").string(), "BUILT");
    EXPECT_TRUE(ReadBytes(dir / "BUILT.TPH") == ReadBytes(rebuilt)) << ReadText(dir / "BUILT.md");
    // "-o -" writes the same source to standard output.
    QhelpRun out = RunQhelpHere({"export", "--to", "source", "-o", "-", (dir / "BUILT.TPH").string()});
    EXPECT_EQ(out.Code, 0);
    EXPECT_EQ(out.Out, ReadText(dir / "BUILT.md"));
  }
}

// A file no product writer made (uncompressed texts, switches at row ends,
// an empty link, rows no converter writes) comes back with the same JSON.
TEST(RoundTripTest, OtherTphFilesComeBackWithTheSameJson) {
  TphBytes b;
  b.Width = 64;
  b.Title = "Foreign";
  b.Topics[2] = {"\x05" "Title\0\0\0 \0 \0 fixed\x05\0" "emph\x05 end\0  \0\x02" "go\x02 on\0x\x02\x02y\0"s, {3, 2}};
  b.Topics[3] = {"Back to \x02" "two\x02.\0"s, {2}};
  b.Keywords = {{"Three", 3}, {"Two", 2}, {"Zwei", 2}};
  ScratchDir dir;
  WriteFile(dir, "FOREIGN.TPH", b.Build());
  const std::string file = (dir / "FOREIGN.TPH").string();
  ASSERT_LE(RunQhelpHere({"check", file}).Code, 1);  // warnings only
  const std::string rebuilt = RoundTrip(dir, file, "FOREIGN");
  auto json = [&](const std::string& path) {
    QhelpRun run = RunQhelpHere({"export", "--to", "json", "-o", "-", path});
    EXPECT_EQ(run.Code, 0);
    std::string text = run.Out;
    // The file's name and sizes aside.
    std::size_t at = text.find("\"file\": \"");
    text.erase(at, text.find('"', at + 9) + 1 - at);
    return text;
  };
  std::string before = json(file), after = json(rebuilt);
  auto sizes = [](std::string s) {
    for (std::size_t at = s.find("\"size\": "); at != std::string::npos; at = s.find("\"size\": ", at + 1))
      s.erase(at + 8, s.find_first_not_of("0123456789", at + 8) - at - 8);
    return s;
  };
  EXPECT_EQ(sizes(before), sizes(after)) << ReadText(dir / "FOREIGN.md");
}

// "title|keywords|rows" of each topic in number order; a row is its fixed
// mark, its text with the emphasis as "*" switches, and the place in the
// order of each link's target.
std::vector<std::string> Described(const std::string& path, bool skipLast) {
  auto document = Open(path);
  std::vector<std::string> out;
  if (!document) return out;
  const std::vector<std::uint16_t>& numbers = document->Info().Topics;
  std::size_t count = numbers.size() - (skipLast ? 1 : 0);
  for (std::size_t k = 0; k < count; ++k) {
    document::Topic topic;
    EXPECT_TRUE(document->ReadTopic(numbers[k], topic));
    std::string s = topic.Title + "|";
    for (const std::string& keyword : topic.Keywords) s += keyword + ";";
    s += "|";
    for (const document::Row& row : topic.Rows) {
      s += row.Fixed ? "F:" : "W:";
      for (const document::TextRun& run : row.Runs) {
        s += run.Emphasis != 0 ? "*" + run.Text + "*" : run.Text;
        if (run.Link >= 0) {
          auto target = topic.Links[static_cast<std::size_t>(run.Link)].Target;
          s += "->" + std::to_string(std::find(numbers.begin(), numbers.end(), target) - numbers.begin());
        }
      }
      s += "\n";
    }
    out.push_back(s);
  }
  return out;
}

TEST(RoundTripTest, PophelpSourcesBuildWhatTheConverterWrites) {
  for (const auto& [name, bytes] : Corpus(300000)) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    WriteFile(dir, name + ".HLP", bytes);
    const std::string converted = Convert(dir, name + ".HLP", name + ".TPH");
    const std::string rebuilt = RoundTrip(dir, (dir / (name + ".HLP")).string(), name);
    // The converter's index topic aside.
    EXPECT_EQ(Described(converted, true), Described(rebuilt, false)) << ReadText(dir / (name + ".md")).substr(0, 3000);
  }
}

}  // namespace
}  // namespace quombix::test
