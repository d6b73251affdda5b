// The site search: the words the export indexes, the index as script text
// that no help text can break out of, and the search page in headless
// Chromium, on small documents, the shipped example and a 20,000-topic
// file: opened as search.html?q=WORDS as the header's search box opens it,
// and with words typed into its field and the first result clicked
// (type_search.py, which drives the browser as a person would).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "document/CodePage.h"
#include "export/Exporter.h"
#include "export/Escape.h"
#include "export/SearchIndex.h"
#include "export/SearchWords.h"
#include "qhelp/ExportTargets.h"
#include "tests/export/ExportFixture.h"
#include "tests/support/ExampleHelp.h"
#include "tests/support/LargeHelp.h"
#include "tests/support/RunProgram.h"

namespace quombix::test {
namespace {

namespace fs = std::filesystem;
using exporting::ExportFormat;

std::string Html(std::string_view utf8) {
  std::string out;
  exporting::AppendHtml(out, utf8);
  return out;
}

std::string IndexText(const exporting::SearchIndex& index) {
  MemoryTarget target;
  exporting::ExportWriter writer(target);
  EXPECT_TRUE(writer.Begin("search-index.js"));
  index.Write(writer);
  EXPECT_TRUE(writer.End());
  return target.Files["search-index.js"];
}

std::string Words(std::string_view utf8) {
  std::string out;
  exporting::AppendSearchWords(out, utf8);
  return out;
}

TEST(SearchWords, FoldCaseAndDiacriticsAndSplitAtEverythingElse) {
  struct Case {
    const char* text;
    const char* words;
  } cases[] = {
      {"Caf\xC3\xA9 CAF\xC3\x89 cafe", "cafe cafe cafe "},
      {"Stra\xC3\x9F" "e \xC5\x81\xC3\xB3" "d\xC5\xBA \xC3\x86sop \xC3\x98re", "strasse lodz aesop ore "},
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91\xCF\x82", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1\xCF\x83 "},
      {"TApplication.Init(Self); x_y1:=2", "tapplication init self x_y1 2 "},
      {"a\xE2\x95\x90\xE2\x95\x90" "b \xE2\x98\xBA" "c\xC2\xA0" "d", "a b c d "},  // box drawing, a glyph, NBSP
      {"  --  ", ""},
      {"\xFF\xFEzz", "zz "},  // malformed bytes separate
  };
  for (const Case& c : cases) EXPECT_EQ(Words(c.text), c.words) << c.text;
}

// What the page's script must never see as code, in titles, texts and names.
const std::string kHostileAscii = "</script><script>alert(1)</script> <!-- --> \" ' \\ ${x} `y`";
const std::string kHostile = kHostileAscii + " \xE2\x80\xA8 \xE2\x80\xA9";

TEST(SearchIndex, HostileTextStaysInsideItsStrings) {
  exporting::SearchIndex index;
  index.BeginFile("A" + kHostile + ".HLP", "");
  index.AddTopic(1, "T " + kHostile, "text " + kHostile + "\nmore");
  const std::string js = IndexText(index);
  for (const char* never : {"</", "<!--", "-->", "\xE2\x80\xA8", "\xE2\x80\xA9", "\\\\\"", "<s"})
    EXPECT_EQ(js.find(never), std::string::npos) << never << " in\n" << js;
  EXPECT_NE(js.find("\\u003c/script\\u003e"), std::string::npos) << js;
  EXPECT_NE(js.find("\\\" ' \\\\ ${x} `y`"), std::string::npos) << js;
  // Outside the strings only the index's own syntax is left.
  const std::string head = "// The search page's index of this site: data only.\nhelpSearchIndex = {";
  ASSERT_EQ(js.substr(0, head.size()), head);
  std::string outside = std::regex_replace(js.substr(head.size()), std::regex("\"([^\"\\\\]|\\\\.)*\""), "S");
  EXPECT_EQ(outside.find_first_not_of("S{}[]:,;0123456789\n"), std::string::npos) << outside;
}

TEST(SearchIndex, PostingsCodeStepsAndWeights) {
  exporting::SearchIndex index;
  index.BeginFile("F", "");
  index.AddTopic(3, "Alpha", "alpha beta beta gamma gamma gamma");
  index.AddTopic(40, "Other", "beta");
  index.BeginFile("G", "g/");
  index.AddTopic(2, "Gamma", "");
  const std::string js = IndexText(index);
  // Topic numbers: 3, then 37 more (two digits: 32 + 1, then 5), then a new file from 0.
  EXPECT_NE(js.find("\"numbers\":\"DhFC\""), std::string::npos) << js;
  EXPECT_NE(js.find("\"words\":\"alpha beta gamma other \""), std::string::npos) << js;
  // alpha: topic 0 in the title (0*4+3... stepped from -1: 1*4+3 = 7 "H");
  // beta: topic 0 twice (1*4+1 = 5 "F"), topic 1 once (1*4+0 = 4 "E");
  // gamma: topic 0 three times (6 "G"), topic 2 in the title (2*4+3 = 11 "L").
  EXPECT_NE(js.find("\"postings\":\"H FE GL L \""), std::string::npos) << js;
  EXPECT_NE(js.find("\"titles\":\"Alpha\\nOther\\nGamma\\n\""), std::string::npos) << js;
  EXPECT_NE(js.find("{\"name\":\"G\",\"folder\":\"g/\",\"count\":1}"), std::string::npos) << js;
}

TEST(SearchIndex, ExcerptSkipsTheTopicsOwnHeadingAndEndsAtAWord) {
  std::string words;
  for (int k = 0; k < 80; ++k) words += "word" + std::to_string(k) + (k % 9 == 8 ? "\n" : " ");
  struct Case {
    std::string title, text, excerpt;
  } cases[] = {
      {"Usage", "Usage\n\nQUOMBIX popfile [/F]\n\nMore.", "QUOMBIX popfile [/F] More."},
      {"Reset", "  RESET procedure\n\nOpens a file.", "Opens a file."},
      {"Reset", "Reset opens a file\nfor reading.", "Reset opens a file for reading."},  // a sentence
      {"Resets", "Reset procedure\n\nx", "Reset procedure x"},
      {"Long", words, "word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11 word12 word13 "
                      "word14 word15 word16 word17 word18\xE2\x80\xA6"},
  };
  for (const Case& c : cases) {
    exporting::SearchIndex index;
    index.BeginFile("F", "");
    index.AddTopic(1, c.title, c.text);
    const std::string js = IndexText(index);
    EXPECT_NE(js.find("\"excerpts\":\"" + c.excerpt + "\\n\""), std::string::npos) << c.text << "\n" << js;
  }
}

// A byte 0x0A inside a row is a glyph of the text (in 437 a circle in a
// box), not a line end: the excerpt shows it and keeps the row in one piece.
TEST(SearchIndex, HtmlExportIndexesRowsAsTheirOwnText) {
  FakeDocument doc;
  document::Topic& topic = doc.Add(1, "Bytes");
  AddParagraph(topic, true, {{Piece("left\x0Aright")}, {Piece("next")}});
  auto files = ExportToMemory(doc, ExportFormat::Html);
  const std::string& js = files["search-index.js"];
  EXPECT_NE(js.find("\"excerpts\":\"left\xE2\x97\x99right next\\n\""), std::string::npos) << js;
}

class SearchPage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("chromium")) GTEST_SKIP() << "chromium is not installed";
  }

  void ExportTo(document::HelpDocument& doc, const fs::path& site, document::CodePage page) {
    platform::OutputDirectory directory;
    bool created = false;
    ASSERT_EQ(directory.Open(site.string(), true, created), 0);
    qhelp::DirectoryTarget target(directory, "site", {}, false);
    exporting::ExportOptions options;
    options.Page = page;
    ASSERT_TRUE(exporting::Export(ExportFormat::Html, doc, target, options).Written);
  }

  // Writes the file and exports it with the built qhelp.
  void ExportFile(const std::vector<std::uint8_t>& bytes, const std::string& name, const fs::path& site) {
    fs::path file = dir_ / name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    RunOptions options;
    options.Program = QHELP_BINARY;
    RunResult run = RunProgram({"export", "--to", "html", "--quiet", "-o", site.string(), file.string()}, options);
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
  }

  // The search page's DOM for the words, as the search box opens it.
  std::string Search(const fs::path& site, const std::string& words) {
    std::string query;
    for (char c : words) query += c == ' ' ? std::string("+") : std::string(1, c);
    return BrowserDom(dir_ / "profile", FileUrl(site / "search.html") + "?q=" + query);
  }

  // The result links (href, visible text) in order.
  static std::vector<std::pair<std::string, std::string>> Results(const std::string& dom) {
    std::vector<std::pair<std::string, std::string>> results;
    std::size_t list = dom.find("id=\"search-results\"");
    if (list == std::string::npos) return results;
    std::string rest = dom.substr(list, dom.find("</ol>", list) - list);
    std::regex item("<li><a href=\"([^\"]+)\">(.*?)</a>");
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), item); it != std::sregex_iterator(); ++it)
      results.emplace_back((*it)[1].str(), std::regex_replace((*it)[2].str(), std::regex("</?mark>"), ""));
    return results;
  }

  // What type_search.py reports after clicking into the search field,
  // typing the words key by key and clicking the first result.
  std::string Typed(const fs::path& site, const std::string& words) {
    RunOptions options;
    options.Program = "/usr/bin/python3";
    RunResult run = RunProgram({QUOMBIX_SOURCE_DIR "/tests/export/type_search.py", (site / "search.html").string(),
                                words, "--profile", (dir_ / "typing").string()},
                               options);
    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    return run.Output;
  }

  static std::string Count(const std::string& dom) {
    std::smatch m;
    return std::regex_search(dom, m, std::regex("data-count=\"(\\d+)\"")) ? m[1].str() : "none";
  }

  ScratchDir dir_;
};

TEST_F(SearchPage, FindsAccentedWordsFixedLinesAndPrefixesBestFirst) {
  FakeDocument doc;
  doc.MutableInfo().MainTopic = 1;
  // Code page 850 bytes: 0x82 e acute, 0x8A e grave, 0xE1 sharp s.
  AddParagraph(doc.Add(1, "Caf\x82 cr\x8Ame"), true, {{Piece("Where the stra\xE1" "e ends.")}});
  document::Topic& example = doc.Add(2, "Example");
  AddParagraph(example, true, {{Piece("Calling it:")}});
  AddParagraph(example, false, {{Piece("  Quombolate(Handle, 3);")}});
  AddParagraph(doc.Add(3, "Writing"), true, {{Piece("Write, WriteLn and WriteString write text; see caf\x82.")}});
  AddParagraph(doc.Add(4, "WriteLn"), true, {{Piece("Writes a line.")}});
  const fs::path site = dir_ / "site";
  ExportTo(doc, site, document::CodePage::Cp850);

  struct Case {
    std::string words;
    std::vector<std::string> pages;  // best first
  } cases[] = {
      {"cafe", {"topic-1.html", "topic-3.html"}},  // the title's word first
      {"CAF\xC3\x89 cr\xC3\xA8me", {"topic-1.html"}},
      {"strasse", {"topic-1.html"}},
      {"quombolate", {"topic-2.html"}},  // only in a fixed line
      {"writeln", {"topic-4.html", "topic-3.html"}},
      {"write", {"topic-3.html", "topic-4.html"}},  // also WriteLn, WriteString, Writes, Writing
      {"write ", {"topic-3.html"}},                 // a blank ends the word: no prefix
      {"cafe nothing", {}},
  };
  for (const Case& c : cases) {
    std::string dom = Search(site, c.words);
    std::vector<std::string> pages;
    for (const auto& [href, title] : Results(dom)) pages.push_back(href);
    EXPECT_EQ(pages, c.pages) << c.words << "\n" << dom;
  }

  if (fs::exists("/usr/bin/python3")) {
    std::string typed = Typed(site, "caf\xC3\xA9 CR\xC3\x88");
    EXPECT_NE(typed.find("count 1\n"), std::string::npos) << typed;
    EXPECT_NE(typed.find("result topic-1.html Caf\xC3\xA9 cr\xC3\xA8me\n"), std::string::npos) << typed;
    EXPECT_NE(typed.find("heading Caf\xC3\xA9 cr\xC3\xA8me\n"), std::string::npos) << typed;
  }

  std::string dom = Search(site, "quombolate");
  EXPECT_NE(dom.find("<p class=\"excerpt\">Calling it: <mark>Quombolate</mark>(Handle, 3);</p>"), std::string::npos)
      << dom;
  // Following the first result.
  std::string page = BrowserDom(dir_ / "profile", FileUrl(site / Results(dom).at(0).first));
  EXPECT_NE(page.find("<h1>Example</h1>"), std::string::npos) << page;
}

TEST_F(SearchPage, HostileTextStaysText) {
  FakeDocument doc;
  // Help texts come through a code page, which has no line separators;
  // file names do not.
  doc.MutableInfo().FileName = "dir/X</script>\xE2\x80\xA8.HLP";
  AddParagraph(doc.Add(1, "Evil " + kHostileAscii), true, {{Piece("needle " + kHostileAscii)}});
  const fs::path site = dir_ / "site";
  ExportTo(doc, site, document::CodePage::Cp437);

  std::string dom = Search(site, "needle");
  ASSERT_EQ(Results(dom).size(), 1u) << dom;
  EXPECT_EQ(Results(dom)[0].second,
            "Evil &lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt; &lt;!-- --&gt; \" ' \\ ${x} `y`");
  EXPECT_NE(dom.find("<p class=\"excerpt\"><mark>needle</mark> &lt;/script&gt;&lt;script&gt;"), std::string::npos)
      << dom;
  EXPECT_EQ(dom.find("<script>alert"), std::string::npos) << dom;
}

// The script folds typed words as the export folds the text: checked in the
// browser for every character that a code page here can give.
TEST_F(SearchPage, ScriptFoldsEveryCodePageCharacterAsTheExport) {
  FakeDocument doc;
  AddParagraph(doc.Add(1, "One"), true, {{Piece("one")}});
  const fs::path site = dir_ / "site";
  ExportTo(doc, site, document::CodePage::Cp437);

  std::string characters, expected;
  for (document::CodePage page : {document::CodePage::Cp437, document::CodePage::Cp850, document::CodePage::Cp852,
                                 document::CodePage::Cp895}) {
    for (int b = 1; b < 256; ++b) {
      std::string one;
      document::AppendUtf8(one, std::string(1, static_cast<char>(b)), page);
      characters += one + "\n";  // no code page gives a line end
      expected += Words(one) + "\n";
    }
  }
  std::ofstream(site / "fold.html") << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
                                    << "<pre id=\"in\">" << Html(characters) << "</pre><pre id=\"out\"></pre>"
                                    << "<script src=\"search.js\"></script><script>"
                                    << "document.getElementById('out').textContent = "
                                       "document.getElementById('in').textContent.split('\\n').map(function (c) {"
                                       "  var w = helpSearchFold(c).match(/[\\p{L}\\p{N}_]+/gu) || [];"
                                       "  return w.map(function (x) { return x + ' '; }).join('');"
                                       "}).join('\\n');</script></body></html>";
  std::string dom = BrowserDom(dir_ / "profile", FileUrl(site / "fold.html"));
  std::size_t start = dom.find("<pre id=\"out\">");
  ASSERT_NE(start, std::string::npos) << dom;
  start += 14;
  std::string folded = dom.substr(start, dom.find("</pre>", start) - start);
  std::stringstream a(folded), b(expected);
  std::string x, y, c;
  std::stringstream chars(characters);
  while (std::getline(b, y)) {
    std::getline(a, x);
    std::getline(chars, c);
    EXPECT_EQ(x, y) << "character " << c;
  }
}

TEST_F(SearchPage, ShippedExample) {
  const fs::path site = dir_ / "site";
  ExportFile(BuildExampleHelp(), "QUOMBIX.HLP", site);

  if (fs::exists("/usr/bin/python3")) {
    std::string typed = Typed(site, "exit cod");
    EXPECT_NE(typed.find("result topic-7.html Exit codes\nresult "), std::string::npos) << typed;
    EXPECT_NE(typed.find("topic-7.html\nheading Exit codes\n"), std::string::npos) << typed;
  }
  std::string dom = Search(site, "exit cod");
  auto results = Results(dom);
  ASSERT_FALSE(results.empty()) << dom;
  EXPECT_EQ(results[0], (std::pair<std::string, std::string>{"topic-7.html", "Exit codes"})) << dom;
  std::string page = BrowserDom(dir_ / "profile", FileUrl(site / results[0].first));
  EXPECT_NE(page.find("<h1>Exit codes</h1>"), std::string::npos) << page;
  // Every page's header leads to the search.
  std::ifstream in(site / "topic-7.html");
  std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(html.find("<form class=\"search\" action=\"search.html\" method=\"get\""), std::string::npos);
}

TEST_F(SearchPage, TwentyThousandTopics) {
  LargeHelpInfo info;
  std::vector<std::uint8_t> bytes = BuildShapedHelp({8'000'000, 20000, 6000, 600}, 25, &info);
  const fs::path site = dir_ / "site";
  ExportFile(bytes, "LARGE.HLP", site);
  // The index holds no full texts: it stays within half of them.
  EXPECT_LT(fs::file_size(site / "search-index.js"), info.DecodedBytes / 2);

  // Every topic's text starts with the line "Kw<number>": the exact word
  // first, then the ten that it begins.
  std::string dom = Search(site, "KW1234");
  auto results = Results(dom);
  EXPECT_EQ(Count(dom), "11") << dom;
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].first, "topic-1234.html");
  std::string page = BrowserDom(dir_ / "profile", FileUrl(site / results[0].first));
  EXPECT_NE(page.find("<h1>Kw1234</h1>"), std::string::npos) << page.substr(0, 2000);
  if (fs::exists("/usr/bin/python3")) {
    std::string typed = Typed(site, "kw1234");
    EXPECT_NE(typed.find("count 11\n"), std::string::npos) << typed;
    EXPECT_NE(typed.find("heading Kw1234\n"), std::string::npos) << typed;
  }
  // A common word lists the first page of its many topics.
  dom = Search(site, "stream");
  EXPECT_GT(std::stoi(Count(dom)), 1000);
  EXPECT_EQ(Results(dom).size(), 50u);
}

}  // namespace
}  // namespace quombix::test
