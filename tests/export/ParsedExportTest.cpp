// Exports read back by real parsers: every HTML page parses as HTML5 in
// strict mode, every Markdown page renders through cmark to valid HTML, every
// link resolves to a page (and element) of the export, and hostile text comes
// out as the same visible text, never as mark-up.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "export/Exporter.h"
#include "qhelp/ExportTargets.h"
#include "tests/export/ExportFixture.h"
#include "tests/support/RunProgram.h"

namespace quombix::test {
namespace {

using exporting::ExportFormat;

// Text that means something in HTML, Markdown or JSON, pieces kept apart by
// single blanks so that the visible text can be searched.
const std::vector<std::string> kHostile = {
    "<script>alert(1)</script>", "</pre>", "&amp;", "\"quoted\"", "'single'", "<!--", "[a](http://x)",
    "*star*", "_under_", "`tick`", "\\back", "|a|b|", "~~del~~", "<div>", "![img](y)", "x&y;"};

// Builds two topics whose names, index and rows carry text that the output formats would read as
// syntax. The HTML, Markdown and JSON tests share it, so a string changed here changes their
// expectations too.
FakeDocument HostileDocument() {
  FakeDocument doc;
  doc.MutableInfo().FileName = "/tmp/we<ird>&\"'\xFF.HLP";
  doc.MutableInfo().MainTopic = 1;
  std::string all;
  for (const std::string& h : kHostile) all += h + " ";
  document::Topic& t = doc.Add(1, "<b>Title</b> & \"more\"");
  t.Keywords.push_back("# heading?");
  std::int32_t link = AddLink(t, all, 2);
  // Each inner list is one row of a wrapped paragraph, so a marker stands at the start of its row,
  // where Markdown gives it meaning: "---" under a line of text would make that line a heading,
  // and "```" would open a code block that swallows the rows after it.
  AddParagraph(t, true, {{Piece(all)}, {Piece("# not a heading")}, {Piece("- not a list")},
                         {Piece("1. not a list")}, {Piece("    not code")}, {Piece("```")},
                         {Piece("===")}, {Piece("> not a quote")}, {Piece("+ 2) not a list")},
                         {Piece("<p>", 1)}, {Piece("***")}, {Piece("---")},
                         {Piece(all, 1)}, {Piece(all, 0, link)}});
  // Fixed rows are written inside a pre element, which the "</pre>" among the hostile pieces would
  // end early if it went out unescaped.
  AddParagraph(t, false, {{Piece(all)}, {Piece(all, 2, link)}});
  // Every byte value as text: controls show as their DOS glyphs.
  std::string bytes;
  // The counter is an int because a char-sized one could not reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  AddParagraph(t, true, {{Piece(bytes)}});
  AddParagraph(t, false, {{Piece(bytes)}});
  document::Topic& second = doc.Add(2, "");
  // In Markdown the first row is a link reference definition, which renders to nothing, and the
  // second an autolink; unescaped, one would vanish and the other become a link.
  AddParagraph(second, true, {{Piece("[x]: http://evil")}, {Piece("<https://evil>")}});
  // Target 40 is a topic this document does not have. The entry with the empty name has nothing to
  // show, and the HTML test expects it listed as "Topic 2".
  doc.MutableInfo().Index = {{"<i>entry</i>", 1}, {"- dash", 2}, {"", 2}, {"dead & gone", 40}};
  return doc;
}

// The tests search the report that the checker prints, where a line gives a kind such as link or
// text, then the page, then the details. googletest makes a new fixture for each test, so each has
// its own dir_.
class ParsedExport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (PythonWithHtml5lib().empty()) GTEST_SKIP() << "python3 with html5lib is not installed (Debian package python3-html5lib)";
  }

  // Writes the export into the scratch directory and runs the checker on it.
  std::string Check(FakeDocument& doc, ExportFormat format, const char* kind) {
    platform::OutputDirectory directory;
    bool created = false;
    // EXPECT and not ASSERT, because the ASSERT macros need a function that returns void. After a
    // failure here the steps below still run.
    EXPECT_EQ(directory.Open(dir_.Path().string(), false, created), 0);
    qhelp::DirectoryTarget target(directory, dir_.Path().string(), "out", false);
    exporting::ExportResult result = exporting::Export(format, doc, target, {});
    EXPECT_TRUE(result.Written) << result.Error;
    int status = -1;
    // A format that writes a directory is checked as a whole; for the others the checker gets the
    // single file "out", the name handed to the target above.
    std::string report =
        RunChecker({kind, exporting::WritesDirectory(format) ? dir_.Path().string() : (dir_ / "out").string()},
                   status);
    EXPECT_EQ(status, 0) << report;
    return report;
  }

  // Gives the first line that begins with the prefix, or an empty string, in which the callers'
  // searches then fail. The prefixes end in a blank so that a page name has to match whole.
  static std::string Line(const std::string& report, const std::string& prefix) {
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line))
      if (line.rfind(prefix, 0) == 0) return line;
    return {};
  }

  ScratchDir dir_;
};

TEST_F(ParsedExport, HtmlParsesAndLinksResolve) {
  FakeDocument doc = RichDocument();
  std::string report = Check(doc, ExportFormat::Html, "html");
  EXPECT_NE(report.find("link topic-1.html topic-2.html Usage"), std::string::npos) << report;
  EXPECT_NE(report.find("class topic-1.html em1 em2 both"), std::string::npos) << report;
  EXPECT_NE(report.find("link index.html #letter-e E"), std::string::npos) << report;
}

TEST_F(ParsedExport, HostileHtmlStaysText) {
  FakeDocument doc = HostileDocument();
  std::string report = Check(doc, ExportFormat::Html, "html");
  std::string page = Line(report, "text topic-1.html ");
  // The report holds the text after parsing, so a piece must have been escaped exactly once: left
  // bare, "<div>" would vanish as a tag, and escaped twice it would read "&lt;div&gt;".
  for (const std::string& h : kHostile) EXPECT_NE(page.find(h), std::string::npos) << h << "\n" << page;
  EXPECT_NE(page.find("<b>Title</b> & \"more\""), std::string::npos);
  EXPECT_NE(page.find("# not a heading"), std::string::npos);
  EXPECT_NE(Line(report, "page index.html ").find("we<ird>&\"'\xEF\xBF\xBD.HLP"), std::string::npos) << report;
  EXPECT_NE(Line(report, "text index.html ").find("<i>entry</i>"), std::string::npos);
  EXPECT_NE(report.find("link index.html topic-2.html Topic 2"), std::string::npos) << "a blank name is shown";
}

TEST_F(ParsedExport, MarkdownRendersAndLinksResolve) {
  if (!HaveProgram("cmark")) GTEST_SKIP() << "cmark is not installed (Debian package cmark)";
  FakeDocument doc = RichDocument();
  std::string report = Check(doc, ExportFormat::Markdown, "markdown");
  EXPECT_NE(report.find("link topic-1.md topic-2.md Usage"), std::string::npos) << report;
  EXPECT_NE(report.find("link topic-2.md topic-1.md the overview"), std::string::npos) << report;
  EXPECT_NE(report.find("link index.md topic-7.md exit codes"), std::string::npos) << report;
  std::string page = Line(report, "text topic-1.md ");
  EXPECT_NE(page.find("QUOMBIX converts help files. It keeps emphasis and both"), std::string::npos) << page;
}

TEST_F(ParsedExport, HostileMarkdownStaysText) {
  if (!HaveProgram("cmark")) GTEST_SKIP() << "cmark is not installed (Debian package cmark)";
  FakeDocument doc = HostileDocument();
  std::string report = Check(doc, ExportFormat::Markdown, "markdown");
  std::string page = Line(report, "text topic-1.md ");
  for (const std::string& h : kHostile) EXPECT_NE(page.find(h), std::string::npos) << h << "\n" << page;
  // The last string is seven rows in their order, from "```" to "---", joined by single blanks. It
  // is found only if none of them became a rule, a heading, a quote or a code block and so dropped
  // out of the text.
  for (const char* plain : {"# not a heading", "- not a list", "1. not a list", "not code", "```",
                            "``` === > not a quote + 2) not a list <p> *** ---"})
    EXPECT_NE(page.find(plain), std::string::npos) << plain;
  EXPECT_NE(Line(report, "text topic-2.md ").find("[x]: http://evil <https://evil>"), std::string::npos)
      << report;
  EXPECT_NE(Line(report, "text index.md ").find("<i>entry</i>"), std::string::npos);
  // Nothing but the elements the exporter writes, so no text became mark-up.
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("link ", 0) != 0) continue;
    EXPECT_NE(line.find(".md "), std::string::npos) << "a link out of the export: " << line;
  }
}

TEST_F(ParsedExport, SitesOfTheShippedExampleAndItsConversion) {
  // Through the built programs and the real readers: the example, and the
  // TPH file quombix makes of it with its generated index topic.
  bool markdown = HaveProgram("cmark");
  RunOptions options;
  options.WorkingDirectory = dir_.Path();
  std::filesystem::copy_file(QUOMBIX_SOURCE_DIR "/examples/QUOMBIX.HLP", dir_ / "QUOMBIX.HLP");
  ASSERT_EQ(RunProgram({"QUOMBIX.HLP", "QUOMBIX.TPH"}, options).ExitCode, 0);
  options.Program = QHELP_BINARY;
  for (const char* file : {"QUOMBIX.HLP", "QUOMBIX.TPH"}) {
    for (const char* format : {"html", "markdown"}) {
      if (std::string(format) == "markdown" && !markdown) continue;
      // Up to four exports share the scratch directory, so each gets a folder of its own, such as
      // "QUOMBIX.HLP-html", and the checker sees one site at a time.
      std::string out = std::string(file) + "-" + format;
      RunResult result = RunProgram({"export", "--to", format, "-o", out, file}, options);
      ASSERT_EQ(result.ExitCode, 0) << result.Errors;
      int status = -1;
      std::string report = RunChecker({format, (dir_ / out).string()}, status);
      EXPECT_EQ(status, 0) << file << " " << format << "\n" << report;
      EXPECT_NE(report.find("link index."), std::string::npos) << report;
    }
  }
  // Skipping this late hides no failure: googletest reports a test as skipped only if none of its
  // expectations failed.
  if (!markdown) GTEST_SKIP() << "HTML checked; the Markdown half needs cmark (Debian package cmark)";
}

TEST_F(ParsedExport, JsonIsStrictUtf8Json) {
  FakeDocument doc = HostileDocument();
  // The lone 0xFF byte in the file name is not valid UTF-8, so the output passes as strict only if
  // that byte was replaced.
  std::string report = Check(doc, ExportFormat::Json, "json");
  EXPECT_NE(report.find("json ok"), std::string::npos) << report;
}

}  // namespace
}  // namespace quombix::test
