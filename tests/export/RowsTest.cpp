// Every row of a topic's text reaches the model and every output as the
// file has it: blank rows, blank fixed rows, runs of them, and fixed rows
// followed directly by wrapped ones, with no row merged, dropped or added.

#include <gtest/gtest.h>

#include "tests/export/ExportFixture.h"
#include "tests/qhelp/QhelpFixture.h"
#include "tests/support/ExampleHelp.h"
#include "tests/support/LargeHelp.h"
#include "tests/support/TphReader.h"

namespace quombix::test {
namespace {

using namespace std::string_literals;

// A row as "F:" (fixed) or "W:" and its text without mark-up and without
// the fixed-line mark; "$" ends a last row that has no line end.
std::vector<std::string> ReaderRows(const std::string& text) {
  std::vector<std::string> rows;
  for (const std::string& line : TphLines(text)) {
    bool fixed = !line.empty() && line[0] == ' ';
    std::string row = fixed ? "F:" : "W:";
    for (std::size_t i = fixed ? 1 : 0; i < line.size(); ++i)
      if (line[i] != '\x02' && line[i] != '\x05') row += line[i];
    rows.push_back(row);
  }
  if (!text.empty() && text.back() != '\0') rows.back() += '$';
  return rows;
}

std::vector<std::string> ModelRows(const document::Topic& topic) {
  std::vector<std::string> rows;
  for (const document::Row& row : topic.Rows) {
    std::string s = row.Fixed ? "F:" : "W:";
    for (const document::TextRun& run : row.Runs) s += run.Text;
    rows.push_back(s);
  }
  if (topic.LastRowOpen) rows.back() += '$';
  return rows;
}

// Converted files, with and without fixed lines, read by the model and by
// the independent reader: the same rows in every topic.
TEST(Rows, EveryRowOfEveryConvertedTopicIsTheFilesRow) {
  OphBuilder blanks;
  blanks.Topic(1, "Blanks",
               Line("Text") + Line() + Line() + Line() + Line("  fixed") + Line() + Line("  more") + Line("wrapped") +
                   Line("  again") + Line("after") + Line() + Line());
  const std::vector<std::vector<std::uint8_t>> sources = {blanks.Build(), BuildExampleHelp(),
                                                          BuildLargeHelp(400000, 7)};
  for (bool fixedLines : {false, true}) {
    for (std::size_t s = 0; s < sources.size(); ++s) {
      ScratchDir dir;
      WriteFile(dir, "SOURCE.HLP", sources[s]);
      std::string tph = Convert(dir, "SOURCE.HLP", "TARGET.TPH", fixedLines);
      TphFile file;
      ASSERT_EQ(ReadTphFile(tph, file), "");
      auto document = Open(tph);
      ASSERT_TRUE(document);
      document::Topic topic;
      for (std::uint16_t t : document->Info().Topics) {
        ASSERT_TRUE(document->ReadTopic(t, topic)) << document->LastError();
        const TphTopic* record = file.TopicAt(t);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(ModelRows(topic), ReaderRows(record->Text))
            << "source " << s << (fixedLines ? " /F" : "") << ", topic " << t;
      }
    }
  }
}

// "..Über", a blank row, two blank fixed rows and the fixed row "  work";
// then fixed "A" and wrapped "why" with no row between; a blank row at the end.
class RowsShown : public ::testing::Test {
 protected:
  void SetUp() override {
    TphBytes bytes;
    bytes.Topics[2] = {"..\x9a" "ber\0\0 \0 \0   work\0 A\0why\0\0"s, {}};
    bytes.Keywords = {{"Rows", 2}};
    path_ = WriteFile(dir_, "ROWS.TPH", bytes.Build());
    document_ = Open(path_);
    ASSERT_TRUE(document_);
  }

  std::string Export(exporting::ExportFormat format, const std::string& name) {
    std::map<std::string, std::string> files = ExportToMemory(*document_, format);
    return files[name];
  }

  ScratchDir dir_;
  std::string path_;
  std::unique_ptr<document::HelpDocument> document_;
};

TEST_F(RowsShown, ShowAndTextExportGiveEachRow) {
  QhelpRun run = RunQhelpHere({"show", path_, "2"});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, "Topic 2: Rows\n\n..Über\n\n\n\n  work\nA\nwhy\n\n");
  EXPECT_NE(Export(exporting::ExportFormat::Text, "").find("\n..Über\n\n\n\n  work\nA\nwhy\n\n"),
            std::string::npos);
}

TEST_F(RowsShown, JsonTellsEveryRow) {
  std::string json = Export(exporting::ExportFormat::Json, "");
  EXPECT_NE(json.find("\"text\": \"..Über\\n\\n\\n\\n  work\\nA\\nwhy\\n\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"paragraphs\": [{\"wrapped\": true, \"blank_before\": 0, \"lines\": [[\"..Über\"]]}, "
                      "{\"wrapped\": false, \"blank_before\": 1, \"lines\": [[], [], [\"  work\"], [\"A\"]]}, "
                      "{\"wrapped\": true, \"blank_before\": 0, \"lines\": [[\"why\"]]}], \"blank_after\": 1"),
            std::string::npos)
      << json;
}

TEST_F(RowsShown, PagesKeepBlankRowsAndAddNone) {
  std::string html = Export(exporting::ExportFormat::Html, "topic-2.html");
  EXPECT_NE(html.find("<div class=\"rows\">\n<p>..Über</p>\n<br>\n<pre>\n\n\n  work\nA</pre>\n<p>why</p>\n<br>\n"
                      "</div>"),
            std::string::npos)
      << html;
  // Markdown: the blank row is the blank line between blocks; the fixed
  // block ends at its line, so the wrapped row follows with none between.
  std::string markdown = Export(exporting::ExportFormat::Markdown, "topic-2.md");
  EXPECT_NE(markdown.find("\n..Über\n\n<pre>\n\n\n  work\nA</pre>\nwhy\n\n<br>\n\n---"), std::string::npos)
      << markdown;
}

}  // namespace
}  // namespace quombix::test
