// qhelp build's messages: each error and warning rule, met by a small
// source that breaks only it, at the line and column it names; an error
// leaves nothing written.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/qhelp/QhelpFixture.h"

namespace quombix::test {
namespace {

// Runs small help sources through qhelp build and checks the exit code and what reaches the error
// stream: 2 for an error, 1 for warnings alone, 0 for neither. Most tests walk a table of these
// cases. Build writes a case's source to SRC.md in a scratch directory, runs the command there
// with OUT.TPH as output, and the test then looks for the expected text and at what the directory
// holds. The last test keeps one directory through a chain of builds instead, as it is about what
// already stands at the output path.
struct RuleCase {
  const char* Name;
  std::string Source;
  // Searched for right after "SRC.md:", so it may stop anywhere in the message, but its start must
  // match exactly: "1:1:" is not found in "SRC.md:11:1:".
  std::string Expected;  // "LINE:COL: error: text" or "...: warning: ..." after "SRC.md:"
  std::vector<std::string> Options = {};
};

// Binary mode keeps the bytes as given, such as a lone carriage return or a broken UTF-8 sequence.
// The stream is a temporary, closed at the end of its statement, so the file is complete before
// its path is returned. A file of that name is overwritten.
std::string Write(const ScratchDir& dir, const std::string& name, const std::string& text) {
  std::ofstream(dir / name, std::ios::binary) << text;
  return (dir / name).string();
}

// The options go between "build" and "-o". OUT.TPH lands beside SRC.md, so the caller can look for
// it in dir after the run.
QhelpRun Build(const ScratchDir& dir, const std::string& source, std::vector<std::string> options = {}) {
  std::string path = Write(dir, "SRC.md", source);
  std::vector<std::string> arguments = {"build"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(), {"-o", (dir / "OUT.TPH").string(), path});
  return RunQhelpHere(arguments);
}

const std::string Topic = "# Topic {#t}\n\nText.\n";

std::vector<RuleCase> Errors() {
  // Too much text for one topic, yet far below the 4 MiB of source at which the TopicSource rule
  // would answer instead.
  std::string big(70000, 'x');
  std::string longLink(260, 'a');
  std::string manyTopics, manyKeywords;
  for (int t = 0; t < 21843; ++t) manyTopics += "# T\n";
  // A plain heading is both a keyword and its title. The 3500 keywords alone are 65,390 bytes of
  // text, and the titles are as much again, while the number of topics stays well within its own
  // limit.
  for (int t = 0; t < 3500; ++t) manyKeywords += "# Keyword number " + std::to_string(t) + "\n";
  return {
      {"TextBeforeHeading", "Intro.\n\n" + Topic, "1:1: error: text before the first heading"},
      {"NoTopic", "<!-- only a comment -->\n", "1:1: error: the source has no topic"},
      {"OnlyFrontMatter", "---\ntitle: X\n---", "3:1: error: the source has no topic"},
      {"FrontMatterOpen", "---\ntitle: X\n" + Topic, "1:1: error: the front matter has no closing"},
      {"FrontMatterLine", "---\njust words\n---\n" + Topic, "2:1: error: a front matter line must be"},
      {"Width", "---\nwidth: 300\n---\n" + Topic, "2:1: error: width must be"},
      {"CodePage", "---\ncodepage: 1252\n---\n" + Topic, "2:1: error: codepage must be 437, 850, 852 or 895"},
      {"IndexTopic", "---\nindex-topic: maybe\n---\n" + Topic, "2:1: error: index-topic must be yes or no"},
      {"MainUnknown", "---\nmain: nowhere\n---\n" + Topic, "2:1: error: main names no topic"},
      {"NotInCodePage", "# T\n\nA \xE2\x82\xAC sign.\n", "3:3: error: '\xE2\x82\xAC' is not in code page 437"},
      {"CodeByteGlyph", "# T\n\nA \xE2\x99\xA3 club.\n", "3:3: error: '\xE2\x99\xA3' cannot be in a help text"},
      {"InvalidUtf8", "# T\n\nA \xC3( bad.\n", "3:3: error: the source is not valid UTF-8"},
      {"LoneCarriageReturn", "# A\n\nx\ry\n", "3:2: error: a carriage return without a line feed"},
      {"AttributeBlock", "# T {#a key}\n\nx\n", "1:1: error: an attribute must be #id, .class or key=value"},
      {"InvalidId", "# T {#a/b}\n\nx\n", "1:1: error: an id has only letters"},
      {"DuplicateId", "# A {#same}\n\nx\n\n# B {#same}\n\ny\n", "5:1: error: the id 'same' is already"},
      {"DuplicateNumber", "# A {#topic-5}\n\nx\n\n# B {#topic-05}\n\ny\n", "5:1: error: topic number 5 is given twice"},
      {"NumberRange", "# A {#topic-30000}\n\nx\n", "1:1: error: topic numbers run from 1 to 21843"},
      {"UnlistedKeywords", "# A {.unlisted keywords=\"B\"}\n\nx\n", "1:1: error: a topic cannot be .unlisted"},
      {"TitlesCount", "# A {keywords=\"B; C\" titles=\"D\"}\n\nx\n", "1:1: error: titles must give one title"},
      {"UnknownLink", "# A\n\nSee [there](#nowhere).\n", "3:5: error: a link to '#nowhere'"},
      {"InlineHtml", "# A\n\nSome <b>bold</b>.\n", "3:6: error: raw HTML is not allowed here"},
      {"HtmlBlock", "# A\n\n<div>\nx\n</div>\n", "3:1: error: raw HTML is not allowed in a help source"},
      {"PreTag", "# A\n\n<pre>\nan <i>italic</i>\n</pre>\n", "4:4: error: only <em>, <strong>"},
      {"PreAttribute", "# A\n\n<pre style=\"x\">\nx\n</pre>\n", "3:1: error: a <pre> tag takes no attribute"},
      {"PreUnclosed", "# A\n\n<pre>\nx\n", "3:1: error: the <pre> block has no </pre>"},
      {"RowsInList", "# A\n\n- item\n\n  <pre class=\"rows\">\n  x\n  </pre>\n", "5:3: error: a <pre class=\"rows\"> block cannot"},
      {"KeywordLength", "# A {keywords=\"" + std::string(40, 'k') + "\"}\n\nx\n", "1:1: error: the keyword"},
      {"TopicSize", "# A\n\n```\n" + big + "\n```\n", "1:1: error: the topic is too large for a TPH file"},
      {"TooManyTopics", manyTopics, "21843:1: error: too many topics for a TPH file"},
      {"IndexRecord", manyKeywords, " error: the keywords and their titles pass the 65,535 bytes"},
      {"LongTitle", "---\ntitle: " + std::string(300, 't') + "\n---\n" + Topic, "2:1: error: the title is longer than 255"},
      {"LinkOpen", "# A\n\n<pre>\n<a href=\"#a\">open\n</pre>\n", "1:1: error: a link's text is not closed"},
      // The parser places inline nodes after a link reference definition wrongly.
      {"AfterReference", "# A\n\n[r]: #a\n    xxxxxxxxxxxxxxxxxxxx <b>\n", "3:8: error: raw HTML is not allowed here"},
      {"AfterComment", "# A\n\n<!-- note --> more\n", "3:1: error: text after an HTML comment"},
      {"TopicSource", Topic + "# Big\n\n" + std::string(5 << 20, 'x') + "\n", "4:1: error: this topic's source passes 4 MiB"},
      {"NestedQuotes", "# A\n\n" + std::string(50000, '>') + " deep\n", "3:101: error: blocks and mark-up nest more than 100 deep"},
      {"NestedEmphasis", "# A\n\n" + std::string(100000, '*') + "x" + std::string(100000, '*') + "\n",
       "3:1: error: blocks and mark-up nest more than 100 deep"},
      {"LinkText", "# A\n\n<pre>\n<a href=\"#a\">" + longLink + "</a>\n</pre>\n", "1:1: error: a link's text is longer"},
  };
}

// Each case gets a fresh directory, so a file found there can only come from its own run. The
// checks are EXPECTs, so a failing case does not keep the later ones from running.
TEST(BuildRulesTest, EachErrorIsReportedWhereItIsAndNothingIsWritten) {
  for (const RuleCase& c : Errors()) {
    SCOPED_TRACE(c.Name);
    ScratchDir dir;
    QhelpRun run = Build(dir, c.Source, c.Options);
    EXPECT_EQ(run.Code, 2);
    EXPECT_NE(run.Err.find("SRC.md:" + c.Expected), std::string::npos) << run.Err;
    EXPECT_FALSE(std::filesystem::exists(dir / "OUT.TPH"));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"SRC.md"});  // no temporary file left either
  }
}

TEST(BuildRulesTest, EachWarningIsReportedAndTheFileIsStillWritten) {
  // Replaced has the euro sign that is an error in NotInCodePage; --replace turns it into a
  // warning. In EmptyKeyword the semicolon leaves an empty second keyword. In KeywordCase two
  // spellings that differ only in case are one keyword, and the first spelling wins.
  const std::vector<RuleCase> warnings = {
      {"FrontMatterKey", "---\nauthor: me\n---\n" + Topic, "2:1: warning: unknown front matter key 'author'"},
      {"NarrowWindow", "---\nwidth: 12\n---\n" + Topic, "2:1: warning: a window of 12 columns"},
      {"Attribute", "# A {lang=en}\n\nx\n", "1:1: warning: unknown attribute 'lang'"},
      {"Class", "# A {.wide}\n\nx\n", "1:1: warning: unknown class '.wide'"},
      {"ForeignLink", "# A\n\nSee [the site](https://example.org).\n", "3:5: warning: a link to 'https://example.org' keeps only its text"},
      {"EmptyKeyword", "# A {keywords=\"B; \"}\n\nx\n", "1:1: warning: an empty keyword is left out"},
      {"NoTitle", "# {#a}\n\nx\n", "1:1: warning: a topic without a title gets no keyword"},
      {"KeywordCase", "# A {keywords=\"Word; WORD\"}\n\nx\n", "1:1: warning: the keyword 'WORD' is written as 'Word'"},
      {"Image", "# A\n\n![a picture](p.png)\n", "3:1: warning: an image cannot be shown"},
      {"Replaced", "# A\n\nA \xE2\x82\xAC sign.\n", "3:3: warning: '\xE2\x82\xAC' is not in code page 437; written as '?'", {"--replace"}},
      // The Free Pascal IDE's own limits come from the checker's rules, at the topic's heading.
      {"ViewerQuotesInTheSourcesPage", "---\ncodepage: 852\n---\n# A\n\nSee [\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x99\xA0](#a).\n",
       "4:1: warning: link 1 \"\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x99\xA0\" ends in byte 0x06"},
      {"ViewerCode", "# A\n\nHearts \xE2\x99\xA5 here.\n", "1:1: warning: its text holds bytes that the Free Pascal IDE's viewer takes"},
  };
  for (const RuleCase& c : warnings) {
    SCOPED_TRACE(c.Name);
    ScratchDir dir;
    QhelpRun run = Build(dir, c.Source, c.Options);
    EXPECT_EQ(run.Code, 1) << run.Err;
    EXPECT_NE(run.Err.find("SRC.md:" + c.Expected), std::string::npos) << run.Err;
    // The exit code of check is not tested, since some of these files rightly draw warnings from
    // it too; only an error or an empty keyword fails the case.
    QhelpRun check = RunQhelpHere({"check", (dir / "OUT.TPH").string()});
    EXPECT_EQ(check.Err.find("error"), std::string::npos);
    // No rule leaves an empty keyword, which the IDE cannot load.
    EXPECT_EQ((check.Out + check.Err).find("is empty"), std::string::npos) << check.Out << check.Err;
  }
}

// A paragraph with a tenth of these asterisks is refused in NestedEmphasis, but a heading must get
// through without even a warning. Code that recursed once for each level could run out of stack
// here.
TEST(BuildRulesTest, AHeadingOfDeeplyNestedEmphasisIsRead) {
  ScratchDir dir;
  QhelpRun run = Build(dir, "# " + std::string(1000000, '*') + "Deep" + std::string(1000000, '*') + "\n\nx\n");
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_NE(RunQhelpHere({"topics", (dir / "OUT.TPH").string()}).Out.find("Deep"), std::string::npos);
}

// A character the code page lacks is reported where it is written, though
// escapes, entities, mark-up or a tab stand before it on its line.
TEST(BuildRulesTest, ACharacterIsReportedAtItsOwnLineAndColumn) {
  const std::string Zhe = "\xD0\x96";  // not in code page 437
  // Columns count the bytes of the source from 1, not characters or what they stand for. In
  // TitleAfterAccent the accented letter takes two bytes, so the column is 10, not 9; "&amp;"
  // counts as five and a tab as one. Keyword and KeywordTitle hold the character twice, and the
  // later place is the one looked for: 23 rather than 16, and 32 rather than 18.
  const std::vector<RuleCase> cases = {
      {"AfterEscape", "# A\n\nx \\* y " + Zhe + "\n", "3:8:"},
      {"AfterEntity", "# A\n\n&amp; " + Zhe + "\n", "3:7:"},
      {"IndentedCode", "# A\n\n    x " + Zhe + "\n", "3:7:"},
      {"FencedCodeAfterTab", "# A\n\n```\n\t" + Zhe + "\n```\n", "4:2:"},
      {"PreOpeningLine", "# A\n\n<pre>a &amp; " + Zhe + "</pre>\n", "3:14:"},
      {"TitleAfterAccent", "# T\xC3\xAFtle " + Zhe + "\n\nx\n", "1:10:"},
      {"Keyword", "# T {keywords=\"" + Zhe + "a; b " + Zhe + "\"}\n\nx\n", "1:23:"},
      {"KeywordTitle", "# T {keywords=\"a " + Zhe + "\" titles=\"b " + Zhe + "\"}\n\nx\n", "1:32:"},
      {"FileTitle", "---\ntitle: T" + Zhe + "\n---\n" + Topic, "2:9:"},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ScratchDir dir;
    QhelpRun run = Build(dir, c.Source);
    EXPECT_EQ(run.Code, 2);
    EXPECT_NE(run.Err.find("SRC.md:" + c.Expected + " error: '" + Zhe + "' is not in code page 437"), std::string::npos)
        << run.Err;
  }
  ScratchDir dir;
  QhelpRun front = Build(dir, "---\ntitle: T\xC3(\n---\n" + Topic);
  EXPECT_EQ(front.Code, 2);
  EXPECT_NE(front.Err.find("SRC.md:2:9: error: the source is not valid UTF-8"), std::string::npos) << front.Err;
}

// The steps depend on their order: the forced build leaves a real TPH file at the output path,
// which the plain build after it may then replace.
TEST(BuildRulesTest, OutputThatIsNotATphFileIsRefusedUnlessForcedAndAPophelpFileAlways) {
  ScratchDir dir;
  std::string source = Write(dir, "SRC.md", Topic);
  const std::string out = (dir / "OUT.TPH").string();
  auto build = [&](std::vector<std::string> extra) {
    std::vector<std::string> arguments = {"build", "-o", out, source};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunQhelpHere(arguments);
  };
  Write(dir, "OUT.TPH", "notes, not help");
  QhelpRun refused = build({});
  EXPECT_EQ(refused.Code, 2);
  EXPECT_NE(refused.Err.find("is not a TPH file (--force replaces it)"), std::string::npos) << refused.Err;
  EXPECT_EQ(build({"--force"}).Code, 0);
  EXPECT_EQ(build({}).Code, 0);  // a TPH file is replaced without asking

  // The zeros are added as a counted string because a plain literal would end at the first one.
  // The four letters at the start are enough for the file to count as POPHELP.
  Write(dir, "OUT.TPH", std::string("OPH1") + std::string(60, '\0'));
  QhelpRun pophelp = build({"--force"});
  EXPECT_EQ(pophelp.Code, 2);
  EXPECT_NE(pophelp.Err.find("is a POPHELP help file, which is never replaced"), std::string::npos);
  // 4 letters and 60 zeros: the old length shows that the refused build left the file in place.
  EXPECT_EQ(ReadBytes(dir / "OUT.TPH").size(), 64u);

  // The output has no default name, so leaving out -o ends with code 2, like an error in the
  // source.
  QhelpRun usage = RunQhelpHere({"build", source});
  EXPECT_EQ(usage.Code, 2);
  EXPECT_NE(usage.Err.find("-o OUT is needed"), std::string::npos);
}

}  // namespace
}  // namespace quombix::test
