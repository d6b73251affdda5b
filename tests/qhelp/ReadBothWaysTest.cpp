// A POPHELP file and the TPH file quombix makes from it read the same
// through the document model, and qhelp finds nothing wrong in the TPH.

#include <algorithm>
#include <map>
#include <sstream>

#include "tests/qhelp/QhelpFixture.h"
#include "tests/support/ExampleHelp.h"
#include "tests/support/LargeHelp.h"

namespace quombix::test {
namespace {

// Every mark-up the converter handles, in a file that converts without a
// viewer warning (no code bytes reach the TPH text).
OphBuilder FeatureHelp() {
  std::string first = Line(Emph("Features")) + Line() +
                      Line("Plain words with " + Emph("bold", 1) + ", " + Emph("second", 2) + " and " +
                           Emph("third", 3) + " emphasis,") +
                      Line("that a viewer flows " + Xref(2, "to the next topic") + " across") + Line("lines.") +
                      Line() + Line("  Fixed line one") + Line("    indented more") + Line() +
                      Line("  after the blank") + Line() +
                      Line("A reference across " + Xref(3, "two\rlines") + " and one to " + Xref(12, "nowhere")) +
                      Line("Escaped: " + Literal('A') + Literal(0x02) + " and a lone \x07 byte") +
                      Line(std::string(300, 'x')) + Line("   ") + Line("\x01start of emphasis") +
                      Line("that ends here\x01.") + Line() + Line("\x03" "Emphasis at the start\x03") +
                      "no final line end";
  OphBuilder b;
  b.Topic(1, "Features", first)
      .Topic(2, "Next topic", Line("Back to " + Xref(1, "features")) + Line() + Line("  " + Xref(3, "fixed link")))
      .Topic(3, "Third", Line("Not indexed, reached by links."), false)
      .Name(12, "Empty", true)
      .NoText(12)
      .Index({1, 2});
  return b;
}

// The model's look, topic numbers mapped by `number`: rows split by |, fixed
// ones marked F:, emphasised runs in <>, links as [text->N].
std::string Shape(const document::Topic& topic, const std::map<std::uint16_t, std::uint16_t>& number) {
  std::string s;
  for (std::size_t i = 0; i < topic.Rows.size(); ++i) {
    if (i > 0) s += '|';
    if (topic.Rows[i].Fixed) s += "F:";
    for (const document::TextRun& run : topic.Rows[i].Runs) {
      std::string text = run.Emphasis != 0 ? "<" + run.Text + ">" : run.Text;
      if (run.Link >= 0) {
        auto target = topic.Links[static_cast<std::size_t>(run.Link)].Target;
        auto mapped = number.find(target);
        text = "[" + text + "->" + std::to_string(mapped == number.end() ? 0 : mapped->second) + "]";
      }
      s += text;
    }
  }
  return s;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

void ExpectSameReading(const ScratchDir& dir, const std::vector<std::uint8_t>& source, bool fixedLines) {
  std::string hlp = WriteFile(dir, "SOURCE.HLP", source);
  std::string tph = Convert(dir, "SOURCE.HLP", "TARGET.TPH", fixedLines);
  auto pophelp = Open(hlp);
  auto converted = Open(tph);
  ASSERT_TRUE(pophelp && converted);
  std::map<std::uint16_t, std::uint16_t> target;  // source number -> TPH number
  std::map<std::uint16_t, std::uint16_t> same;    // TPH numbers as they are
  const std::vector<std::uint16_t>& topics = pophelp->Info().Topics;
  for (std::size_t k = 0; k < topics.size(); ++k) target[topics[k]] = static_cast<std::uint16_t>(k + 2);
  for (std::uint16_t n : converted->Info().Topics) same[n] = n;
  // The index topic comes on top of the converted ones.
  ASSERT_EQ(converted->Info().Topics.size(), topics.size() + (pophelp->Info().Index.empty() ? 0 : 1));

  document::Topic a;
  document::Topic b;
  for (std::uint16_t t : topics) {
    ASSERT_TRUE(pophelp->ReadTopic(t, a)) << pophelp->LastError();
    ASSERT_TRUE(converted->ReadTopic(target[t], b)) << converted->LastError();
    if (fixedLines) {
      EXPECT_EQ(Words(document::PlainText(a)), Words(document::PlainText(b))) << "topic " << t;
    } else {
      EXPECT_EQ(Shape(a, target), Shape(b, same)) << "topic " << t;
      EXPECT_EQ(document::PlainText(a), document::PlainText(b)) << "topic " << t;
    }
    // A TPH file keeps the names of indexed topics only.
    if (!b.Title.empty()) {
      EXPECT_EQ(a.Title, b.Title) << "topic " << t;
    }
  }
}

TEST(ReadBothWays, FeatureFileReadsTheSameFromSourceAndConversion) {
  ScratchDir dir;
  ExpectSameReading(dir, FeatureHelp().Build(), false);
}

TEST(ReadBothWays, GeneratedLargeFileReadsTheSame) {
  ScratchDir dir;
  ExpectSameReading(dir, BuildLargeHelp(400000, 7), false);
}

TEST(ReadBothWays, FixedLineConversionKeepsEveryWord) {
  for (const auto& source : {FeatureHelp().Build(), BuildExampleHelp()}) {
    ScratchDir dir;
    ExpectSameReading(dir, source, true);
  }
}

TEST(ReadBothWays, FeatureFileShowsAsExpected) {
  ScratchDir dir;
  std::string hlp = WriteFile(dir, "SOURCE.HLP", FeatureHelp().Build());
  auto document = Open(hlp);
  ASSERT_TRUE(document);
  document::Topic topic;
  ASSERT_TRUE(document->ReadTopic(1, topic));
  std::map<std::uint16_t, std::uint16_t> same = {{1, 1}, {2, 2}, {3, 3}};
  EXPECT_EQ(Shape(topic, same),
            "<Features>||"
            "Plain words with <bold>, <second> and <third> emphasis,|that a viewer flows [to the next topic->2] "
            "across|lines.||"
            "F:  Fixed line one|F:    indented more|F:|F:  after the blank|F:|"
            "A reference across [twolines->3] and one to nowhere|Escaped: A^B and a lone ^G byte|" +
                std::string(300, 'x') + "|F:  |"
            "<start of emphasis>|<that ends here>.||"
            "<Emphasis at the start>|no final line end");
}

// `show` of every topic of a converted file, piped, holds every word of the
// topic's text in order (a link's number in brackets follows its last word).
TEST(ReadBothWays, ShowGivesEveryWordOfEachTopic) {
  for (bool fixedLines : {false, true}) {
    ScratchDir dir;
    WriteFile(dir, "SOURCE.HLP", FeatureHelp().Build());
    std::string tph = Convert(dir, "SOURCE.HLP", "TARGET.TPH", fixedLines);
    auto document = Open(tph);
    ASSERT_TRUE(document);
    document::Topic topic;
    for (std::uint16_t t : document->Info().Topics) {
      ASSERT_TRUE(document->ReadTopic(t, topic));
      QhelpRun run = RunQhelpHere({"show", tph, std::to_string(t)});
      ASSERT_EQ(run.Code, 0) << run.Err;
      std::vector<std::string> shown;
      for (std::string w : Words(run.Out)) {
        std::size_t bracket = w.rfind('[');
        if (bracket != std::string::npos && bracket > 0 && w.back() == ']') w.erase(bracket);
        shown.push_back(w);
      }
      std::vector<std::string> words = Words(document::PlainText(topic));
      std::size_t at = 0;
      for (const std::string& w : shown)
        if (at < words.size() && w == words[at]) ++at;
      EXPECT_EQ(at, words.size()) << "topic " << t << ": missing '" << (at < words.size() ? words[at] : "") << "'\n"
                                  << run.Out;
    }
  }
}

// What users convert must come out clean: the shipped example and the
// feature file, converted both ways.
TEST(ReadBothWays, ConvertedFilesCheckClean) {
  for (bool fixedLines : {false, true}) {
    // The feature file's line of 300 characters is the one thing the viewer
    // would not show whole.
    for (bool feature : {true, false}) {
      ScratchDir dir;
      WriteFile(dir, "SOURCE.HLP", feature ? FeatureHelp().Build() : BuildExampleHelp());
      std::string tph = Convert(dir, "SOURCE.HLP", "TARGET.TPH", fixedLines);
      QhelpRun run = RunQhelpHere({"check", tph});
      EXPECT_EQ(run.Code, feature ? 1 : 0) << run.Out << run.Err;
      std::string cut = tph + ": topic 2: warning: its text has 1 line that the Free Pascal IDE's viewer cuts";
      if (feature) {
        EXPECT_EQ(run.Out.rfind(cut, 0), 0u) << run.Out;
        EXPECT_EQ(run.Out.find('\n'), run.Out.size() - 1) << run.Out;
      } else {
        EXPECT_EQ(run.Out, "");
      }
    }
  }
  QhelpRun example = RunQhelpHere({"check", std::string(QUOMBIX_SOURCE_DIR) + "/examples/QUOMBIX.HLP"});
  EXPECT_EQ(example.Code, 0) << example.Out;
  EXPECT_EQ(example.Out, "");
}

}  // namespace
}  // namespace quombix::test
