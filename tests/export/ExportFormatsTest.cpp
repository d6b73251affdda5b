// What each format makes of one document with every feature, exported into
// memory: names, structure, emphasis, links, dead links and unreadable topics.

#include <gtest/gtest.h>

#include "export/Exporter.h"
#include "tests/export/ExportFixture.h"

namespace quombix::test {
namespace {

using exporting::ExportFormat;

// The match is exact, including case, spaces and line ends.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(HtmlExport, PagesLinksAndEmphasis) {
  FakeDocument doc = RichDocument();
  auto files = ExportToMemory(doc, ExportFormat::Html);
  std::vector<std::string> names;
  // The map yields the names in byte order, where '-' comes before '.': search-index.js precedes
  // search.html.
  for (const auto& [name, text] : files) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"index.html", "search-index.js", "search.html", "search.js", "style.css", "topic-1.html", "topic-2.html",
                                             "topic-7.html"}));
  EXPECT_EQ(doc.Reads, 3) << "each topic is read once";

  // A missing page would be inserted here as an empty string, so the checks below fail instead of
  // crashing. References into the map stay valid through later lookups.
  const std::string& overview = files["topic-1.html"];
  EXPECT_TRUE(Has(overview, "<title>Overview - FAKE.HLP</title>"));
  EXPECT_TRUE(Has(overview, "<h1>Overview</h1>"));
  // Emphasis is a set of bits: 1 gives em1, 2 gives em2, and 3 gives both classes. The two rows of
  // the wrapped paragraph stay on separate lines.
  EXPECT_TRUE(Has(overview, "<p>QUOMBIX converts <span class=\"em1\">help files</span>.\nIt keeps "
                            "<span class=\"em2\">emphasis</span> and <span class=\"em1 em2\">both</span></p>"));
  // An HTML parser drops the line end right after the opening pre tag, so it adds no blank line to
  // the text.
  EXPECT_TRUE(Has(overview, "<pre>\nSee also:\n  &gt; <a href=\"topic-2.html\">Usage</a>\n  &gt; "
                            "<span class=\"dead\" title=\"Topic 9 is not in this file\">Gone</span></pre>"));
  EXPECT_TRUE(Has(overview, "<span class=\"none\">&larr; Previous</span>"));
  EXPECT_TRUE(Has(overview, "<a rel=\"next\" href=\"topic-2.html\">"));

  const std::string& usage = files["topic-2.html"];
  EXPECT_TRUE(Has(usage, "<a rel=\"prev\" href=\"topic-1.html\">"));
  // The neighbour is the next number in the topic list, here 7 after 2, not the number plus one.
  EXPECT_TRUE(Has(usage, "<a rel=\"next\" href=\"topic-7.html\">"));
  // A fixed paragraph keeps its empty line and its indents.
  EXPECT_TRUE(Has(usage, "<pre>\n  QUOMBIX <span class=\"em1\">popfile</span>[.HLP]\n\n    /F</pre>"));
  // One link over two looks.
  EXPECT_TRUE(Has(usage, "<a href=\"topic-1.html\">the <span class=\"em1\">overview</span></a>."));

  const std::string& index = files["index.html"];
  EXPECT_TRUE(Has(index, "<h1>FAKE.HLP</h1>"));
  EXPECT_TRUE(Has(index, "Main topic: <a href=\"topic-1.html\">Overview</a>"));
  // Grouped by letter without regard to case, names sorted, the rest last.
  std::size_t e = index.find("<h2>E</h2>"), o = index.find("<h2>O</h2>"), u = index.find("<h2>U</h2>"),
              other = index.find("<h2>Other</h2>");
  // Needed before the comparison: a missing heading gives npos, the largest value, and u < other
  // would then hold by mistake.
  ASSERT_NE(other, std::string::npos);
  EXPECT_TRUE(e < o && o < u && u < other);
  EXPECT_LT(index.find(">Usage</a>"), index.find(">usage again</a>"));
  EXPECT_TRUE(Has(index, "<span class=\"dead\" title=\"Topic 9 is not in this file\">1 more</span>"));
  // No file may link to the page of the absent topic, the search data included.
  for (const auto& [name, text] : files) EXPECT_FALSE(Has(text, "topic-9.html")) << name;
}

TEST(HtmlExport, UnreadableTopicStillHasItsPage) {
  FakeDocument doc = RichDocument();
  doc.Unreadable = {2};
  MemoryTarget target;
  std::vector<std::uint16_t> reported;
  exporting::ExportOptions options;
  // Holds a reference to the list above, which therefore has to outlive the export.
  options.Unreadable = [&](std::uint16_t number, const std::string&) { reported.push_back(number); };
  exporting::ExportResult result = exporting::Export(ExportFormat::Html, doc, target, options);
  // An unreadable topic is counted and reported through the callback, yet the export as a whole
  // still succeeds.
  EXPECT_TRUE(result.Written);
  EXPECT_EQ(result.Unreadable, 1u);
  EXPECT_EQ(reported, std::vector<std::uint16_t>{2});
  const std::string& page = target.Files["topic-2.html"];
  EXPECT_TRUE(Has(page, "This topic cannot be read: topic text &lt;damaged&gt;"));
  // The link stays live, because topic 2 is in the document and has a page, even though its text
  // cannot be read.
  EXPECT_TRUE(Has(target.Files["topic-1.html"], "<a href=\"topic-2.html\">Usage</a>"));
}

TEST(Export, StopsAtTheFirstFailureOfTheTarget) {
  for (ExportFormat format : {ExportFormat::Html, ExportFormat::Markdown, ExportFormat::Text,
                              ExportFormat::Json}) {
    // A new document and target for each format: the read count, the write count and the error of
    // an earlier round would otherwise carry over.
    FakeDocument doc = RichDocument();
    MemoryTarget target;
    target.FailAtWrite = 0;
    exporting::ExportResult result = exporting::Export(format, doc, target, {});
    EXPECT_FALSE(result.Written);
    EXPECT_EQ(result.Error, "no room");
    // A site stops at the first page that fails; a single file is written
    // in 256 KiB pieces, so this small one fails only at its end.
    if (exporting::WritesDirectory(format)) {
      EXPECT_LE(doc.Reads, 1) << "no topic is read after the failure";
    }
  }
}

TEST(MarkdownExport, EmphasisLinksAndFixedLines) {
  FakeDocument doc = RichDocument();
  auto files = ExportToMemory(doc, ExportFormat::Markdown);
  // The index and one page each for topics 1, 2 and 7.
  ASSERT_EQ(files.size(), 4u);
  const std::string& overview = files["topic-1.md"];
  EXPECT_TRUE(Has(overview, "[Index](index.md) · [Next →](topic-2.md)\n\n# Overview\n\n"));
  EXPECT_TRUE(Has(overview, "QUOMBIX converts **help files**.\nIt keeps *emphasis* and ***both***\n\n"));
  // Markdown is not interpreted inside an HTML pre block, so links and emphasis in fixed lines are
  // written as HTML tags. The dead link is left as plain text.
  EXPECT_TRUE(Has(overview, "<pre>\nSee also:\n  &gt; <a href=\"topic-2.md\">Usage</a>\n  &gt; Gone</pre>\n"));
  const std::string& usage = files["topic-2.md"];
  EXPECT_TRUE(Has(usage, "Back to [the **overview**](topic-1.md)."));
  EXPECT_TRUE(Has(usage, "<pre>\n  QUOMBIX <strong>popfile</strong>[.HLP]\n\n    /F</pre>"));
  const std::string& index = files["index.md"];
  EXPECT_TRUE(Has(index, "# FAKE.HLP\n"));
  EXPECT_TRUE(Has(index, "Main topic: [Overview](topic-1.md)"));
  EXPECT_TRUE(Has(index, "## E\n\n- [exit codes](topic-7.md)\n"));
  EXPECT_TRUE(Has(index, "## Other\n\n- 1 more\n"));
}

TEST(MarkdownExport, EmphasisNextToPunctuationFallsBackToHtml) {
  // "**(x)**" is no emphasis in CommonMark after a letter, and two emphasised
  // runs side by side would merge their stars.
  FakeDocument doc;
  document::Topic& topic = doc.Add(1, "T");
  // Each run takes another path. "(x)" follows a letter and gets strong tags, "a" has bit 2 and
  // gets single stars, and the spaces of " b " move outside its stars, since stars next to a space
  // on the inner side would not open or close emphasis.
  AddParagraph(topic, true, {{Piece("call"), Piece("(x)", 1), Piece("a", 1 << 1), Piece(" b ", 1), Piece("c")}});
  auto files = ExportToMemory(doc, ExportFormat::Markdown);
  EXPECT_TRUE(Has(files["topic-1.md"], "call<strong>(x)</strong>*a* **b** c\n")) << files["topic-1.md"];
}

TEST(TextExport, HeadingsAndLinkTargets) {
  FakeDocument doc = RichDocument();
  auto files = ExportToMemory(doc, ExportFormat::Text);
  ASSERT_EQ(files.size(), 1u);
  // A format that writes a single file stores it under the empty name.
  const std::string& text = files[""];
  EXPECT_EQ(text.substr(0, text.find('\n')), "FAKE.HLP: POPHELP help file, 3 topics, main topic 1");
  // Emphasis is dropped in plain text. A link's target number follows its text, and a dead link
  // says so in the same brackets.
  EXPECT_TRUE(Has(text, "\n=== Topic 1: Overview ===\nKeywords: Overview\n\nQUOMBIX converts help files.\n"
                        "It keeps emphasis and both\n\nSee also:\n  > Usage [2]\n  > Gone [9: not in this file]\n"));
  // The link covers two runs, but its number appears once, after the last of them.
  EXPECT_TRUE(Has(text, "Back to the overview [1].\n"));
}

TEST(TextExport, FileNameStaysOnItsLine) {
  // A name with a line end could forge a topic heading; an escape sequence
  // would reach the terminal of `-o -`.
  FakeDocument doc = RichDocument();
  // Only the part after the last slash is shown. Both line ends, the escape character and the C1
  // control U+009B (bytes C2 9B) each turn into one U+FFFD (bytes EF BF BD), which makes four in
  // the expected line.
  doc.MutableInfo().FileName = "/x/a\n=== Topic 9: fake ===\n\x1B[31m\xC2\x9B.HLP";
  // Copies the string out of the temporary map, which is gone after this statement.
  const std::string text = ExportToMemory(doc, ExportFormat::Text)[""];
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "a\xEF\xBF\xBD=== Topic 9: fake ===\xEF\xBF\xBD\xEF\xBF\xBD[31m\xEF\xBF\xBD.HLP: "
            "POPHELP help file, 3 topics, main topic 1");
}

TEST(JsonExport, SmallDocumentExactly) {
  // The format is a promise: this is what version 1 looks like.
  FakeDocument doc;
  document::Topic& topic = doc.Add(3, "A \"quoted\" title");
  std::int32_t link = AddLink(topic, "there", 4, false);
  AddParagraph(topic, true, {{Piece("Go "), Piece("there", 1, link)}});
  // The separator row that AddParagraph puts before this paragraph shows up as "blank_before": 1
  // and as the empty line in "text".
  AddParagraph(topic, false, {{Piece(" x\\y")}});
  topic.Size = 20;
  doc.MutableInfo().MainTopic = 3;
  doc.MutableInfo().Index = {{"Quoted", 3}};
  auto files = ExportToMemory(doc, ExportFormat::Json);
  // A run without emphasis or link is a bare string, and any other is an object whose "link" is an
  // index into "links". The keyword repeats the title because Add stores it there. The single
  // backslash in the text is doubled by JSON escaping.
  EXPECT_EQ(files[""],
            "{\"version\": 1, \"format\": \"pophelp\", \"file\": \"FAKE.HLP\", \"main_topic\": 3, "
            "\"main_topic_present\": true, \"width\": 78,\n"
            "\"topics\": [\n"
            "{\"number\": 3, \"title\": \"A \\\"quoted\\\" title\", \"keywords\": [\"A \\\"quoted\\\" title\"], "
            "\"size\": 20,\n"
            " \"text\": \"Go there\\n\\n x\\\\y\",\n"
            " \"paragraphs\": [{\"wrapped\": true, \"blank_before\": 0, \"lines\": [[\"Go \", "
            "{\"text\": \"there\", \"emphasis\": [1], \"link\": 0}]]}, {\"wrapped\": false, \"blank_before\": 1, "
            "\"lines\": [[\" x\\\\y\"]]}], \"blank_after\": 0,\n"
            " \"links\": [{\"text\": \"there\", \"target\": 4, \"present\": false}]}\n"
            "],\n"
            "\"index\": [\n"
            "{\"name\": \"Quoted\", \"target\": 3, \"present\": true}\n"
            "]}\n");
}

// A main topic 0 is a TPH file's topic 0 when the file holds one, else "none".
TEST(JsonExport, MainTopicPresentTellsTopicZeroFromNone) {
  struct Case {
    std::uint16_t Main;
    std::vector<std::uint16_t> Topics;
    const char* Fields;
  } cases[] = {
      {0, {0, 2}, "\"main_topic\": 0, \"main_topic_present\": true,"},
      {0, {2}, "\"main_topic\": 0, \"main_topic_present\": false,"},
      {5, {2}, "\"main_topic\": 5, \"main_topic_present\": false,"},
  };
  for (const Case& c : cases) {
    FakeDocument doc;
    for (std::uint16_t number : c.Topics) doc.Add(number, "T" + std::to_string(number));
    doc.MutableInfo().MainTopic = c.Main;
    auto files = ExportToMemory(doc, ExportFormat::Json);
    // On failure the start of the file is enough to show, since the fields stand in its first
    // line.
    EXPECT_TRUE(Has(files[""], c.Fields)) << files[""].substr(0, 120);
  }
}

TEST(JsonExport, UnreadableTopicCarriesItsError) {
  FakeDocument doc = RichDocument();
  doc.Unreadable = {7};
  auto files = ExportToMemory(doc, ExportFormat::Json);
  // The title and keywords are empty although the fixture has them, because a failed ReadTopic
  // leaves the topic unfilled. The angle brackets stay as they are in JSON.
  EXPECT_TRUE(Has(files[""], "{\"number\": 7, \"title\": \"\", \"keywords\": [], \"size\": 0, "
                             "\"error\": \"topic text <damaged>\",\n \"text\": \"\""));
}

TEST(Export, EmptyDocument) {
  FakeDocument doc;
  for (ExportFormat format : {ExportFormat::Html, ExportFormat::Markdown, ExportFormat::Text,
                              ExportFormat::Json}) {
    auto files = ExportToMemory(doc, format);
    // Even without topics each format has to finish at least one file.
    EXPECT_FALSE(files.empty());
  }
  EXPECT_TRUE(Has(ExportToMemory(doc, ExportFormat::Html)["index.html"], "This file has no topics."));
}

}  // namespace
}  // namespace quombix::test
