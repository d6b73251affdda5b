// `show --as fp` lays a topic out as the Free Pascal IDE's help viewer does.
// The expected lines are those the real IDE showed for the same texts, its
// help window zoomed to a screen of the same width (frame and margin taken
// off; a line past the window's edge is what scrolling shows).

#include <gtest/gtest.h>

#include "qhelp/ViewerLayout.h"
#include "tests/qhelp/QhelpFixture.h"

namespace quombix::test {
namespace {

using namespace std::string_literals;

// Checks the layout of a topic's rows for a given screen width, first through LayOutAsViewer and
// at the end through the show command. Laid carries the layout tests: it writes a one-text TPH
// file, reads topic 2 back through the document model, lays it out and joins the lines with bars,
// so an expected string shows every break. In the texts a zero byte ends a row, and a row that
// starts with a blank is fixed and not wrapped. A49 is 49 characters long, which puts the words
// after it close to the edge of a 60-column screen.
const std::string A49 = "a23456789 b23456789 c23456789 d23456789 e23456789";

// The lines of topic 2 of a TPH file holding `text`, joined by "|".
std::string Laid(const std::string& text, int columns) {
  ScratchDir dir;
  TphBytes bytes;
  // Gives the text three references, enough for the links in the cases here; all lead to topic 3,
  // which exists for that purpose.
  bytes.Topics[2] = {text, {3, 3, 3}};
  bytes.Topics[3] = {"Other\0"s, {}};
  bytes.Keywords = {{"Probe", 2}};
  auto document = Open(WriteFile(dir, "P.TPH", bytes.Build()));
  document::Topic topic;
  EXPECT_TRUE(document->ReadTopic(2, topic)) << document->LastError();
  std::string laid;
  for (const qhelp::ViewerLine& line : qhelp::LayOutAsViewer(topic, columns)) {
    // No bar is written while the result is still empty, so a blank first line would leave no
    // trace. The cases therefore start with a row that shows something.
    if (!laid.empty()) laid += '|';
    // The indent of a centred, right-aligned or hanging line is kept apart from its cells and has
    // to be added as blanks.
    laid.append(line.Indent, ' ');
    for (const qhelp::ViewerCell& cell : line.Cells) laid += cell.Byte;
  }
  return laid;
}

TEST(ViewerLayout, RowsAreKeptAndWrappedAtTheWindow) {
  // The text gets four columns less than the screen, so 60 leaves 56. A49 with two blanks and
  // "12345" is 49 + 7 = 56 and fits; one more character makes 57 and wraps. At 45 columns the
  // limit is 41, which the "n41" row fills exactly and the "n42" row passes by one.
  struct Case {
    const char* what;
    std::string text;
    int columns;
    std::string lines;
  } cases[] = {
      {"rows never joined, blank rows kept", "one\0two\0\0\0three\0"s, 60, "one|two|||three"},
      {"a row wraps where its next word passes the window", A49 + " f234567 h2345678 i2 j2345\0"s, 60,
       A49 + "|f234567 h2345678 i2 j2345"},
      {"the same row fits a wider window", A49 + " f234567 h2345678 i2 j2345\0"s, 80,
       A49 + " f234567 h2345678 i2 j2345"},
      {"four columns less than the screen fit", "n41 abcde abcde abcde abcde abcde ZZZZZZZ\0"s, 45,
       "n41 abcde abcde abcde abcde abcde ZZZZZZZ"},
      {"one more wraps", "n42 abcde abcde abcde abcde abcde abcde ZZ\0"s, 45,
       "n42 abcde abcde abcde abcde abcde abcde|ZZ"},
      {"the blanks at a break are dropped", A49 + "      g2345678\0"s, 60, A49 + "|g2345678"},
      {"blanks past the window make a line of their own", A49 + "            \0"s, 60, A49 + "|"},
      {"a double blank fits", A49 + "  12345\0"s, 60, A49 + "  12345"},
      {"and wraps", A49 + "  123456\0"s, 60, A49 + "|123456"},
      {"emphasis and link delimiters take no column", A49 + " 12\x05" "3456\x05\0"s + A49 + " 12\x02" "3456\x02 z\0"s,
       60, A49 + " 123456|" + A49 + " 123456|z"},
      {"a word longer than the window stands alone", "ab " + std::string(70, 'w') + " cd\0"s, 60,
       "ab|" + std::string(70, 'w') + "|cd"},
      {"a fixed row is never wrapped and shows its blank", " " + A49 + " f2345678 and more words\0"s, 60,
       " " + A49 + " f2345678 and more words"},
      {"blank fixed rows; fixed then wrapped with none between", "x\0\0 \0 \0   work\0 A\0why\0"s, 60,
       "x||||   work| A|why"},
      {"a blank after a code byte makes the row fixed too", "\x05 lead\x05 and more\0"s, 20, " lead and more"},
      {"a link's text is one word, and goes on across a line end", "ab \x02link\0over\x02 rows\0"s, 60,
       "ab link over rows"},
  };
  for (const Case& c : cases) EXPECT_EQ(Laid(c.text, c.columns), c.lines) << c.what;
}

TEST(ViewerLayout, LinesAreCutAt254Characters) {
  std::string word(300, 'w');
  std::string fixed(300, 'f');
  // The fixed row's leading blank counts towards the 254, which leaves room for 253 letters.
  EXPECT_EQ(Laid(" " + fixed + "\0"s, 80), " " + fixed.substr(0, 253));
  EXPECT_EQ(Laid("ab " + word + " cd\0"s, 80), "ab|" + word.substr(0, 254) + "|cd");
  // Wrapped rows longer than that lose nothing.
  std::string words;
  while (words.size() < 300) words += "abcd ";
  // Each break drops one blank and Laid adds one bar, so the length stays the same if no text is
  // lost. Here 258 columns leave 254, which 51 words fill: 51 * 5 - 1. The other 9 words and "END"
  // take 48, and 254 + 1 + 48 is the 303 expected.
  EXPECT_EQ(Laid(words + "END\0"s, 258).size(), words.size() + 3);
}

TEST(ViewerLayout, LayoutCodesActAsInTheViewer) {
  // The codes for centring and the right edge move the whole line, even when they stand in its
  // middle. Both right-aligned lines end at column 45: 40 blanks and 5 characters, then 34 and 11.
  // The hanging indent is 6 because "hang: " comes before the code.
  struct Case {
    const char* what;
    std::string text;
    std::string lines;
  } cases[] = {
      {"0x0A centres the line", "\x0a" "centred\0left \x0amid\0"s, "                   centred|                  left mid"},
      {"0x0B puts it at the right edge", "\x0b" "right\0left \x0bright2\0"s,
       std::string(40, ' ') + "right|" + std::string(34, ' ') + "left right2"},
      {"0x03 indents the row's further lines",
       "hang: \x03" "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm\0"s,
       "hang: aaaa bbbb cccc dddd eeee ffff gggg hhhh|      iiii jjjj kkkk llll mmmm"},
      {"0x06 shows the next byte", "lit \x06\x03x\0"s, "lit \x03x"},
      {"0x0E takes the next byte for a colour", "col \x0eXcolour\x0f done\0"s, "col colour done"},
      {"and takes a line end", "to key \x0e\0value here\0"s, "to key value here"},
      // The word before the second 0x10 ends after it, so it is wrapped.
      {"0x10 stops the wrapping until the next",
       "\x10" "unwrapped aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj\x10 kkkk zz\0"s,
       "unwrapped aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii|jjjj kkkk zz"},
  };
  // A 50-column screen leaves 46 for text. The first "hang" line is 45 long, and the next word
  // would take it to 50.
  for (const Case& c : cases) EXPECT_EQ(Laid(c.text, 50), c.lines) << c.what;
}

TEST(ViewerLayout, ShowAsFpUsesTheTerminalsWidth) {
  ScratchDir dir;
  TphBytes bytes;
  bytes.Width = 30;  // the file's width does not count
  bytes.Topics[2] = {A49 + " f234567 h2345678 i2 j2345\0 fixed\0"s, {}};
  bytes.Keywords = {{"Probe", 2}};
  std::string path = WriteFile(dir, "P.TPH", bytes.Build());
  const std::string heading = "Topic 2: Probe\n\n";
  // A terminal without color, so the output can be compared as plain text.
  QhelpRun narrow = RunQhelpHere({"show", "--as", "fp", path, "2"}, {true, false, 60});
  EXPECT_EQ(narrow.Code, 0) << narrow.Err;
  // This layout shows the blank that starts a fixed row.
  EXPECT_EQ(narrow.Out, heading + A49 + "\nf234567 h2345678 i2 j2345\n fixed\n");
  // Piped: an 80-column screen.
  QhelpRun piped = RunQhelpHere({"show", "--as=fp", path, "Probe"});
  // The row is 75 characters long and an 80-column screen leaves 76, so it stays whole.
  EXPECT_EQ(piped.Out, heading + A49 + " f234567 h2345678 i2 j2345\n fixed\n");
  // The default flows wrapped rows as paragraphs.
  EXPECT_EQ(RunQhelpHere({"show", "--as", "flowed", path, "2"}).Out, RunQhelpHere({"show", path, "2"}).Out);

  QhelpRun unknown = RunQhelpHere({"show", "--as", "ide", path, "2"});
  EXPECT_EQ(unknown.Code, 2);
  EXPECT_EQ(unknown.Err, "qhelp show: unknown layout 'ide': use flowed or fp\n");
  // The option comes last, after the file and the topic, so no argument is left to be its value.
  QhelpRun missing = RunQhelpHere({"show", path, "2", "--as"});
  EXPECT_EQ(missing.Code, 2);
  EXPECT_EQ(missing.Err, "qhelp show: --as needs a layout: flowed or fp\n");
}

}  // namespace
}  // namespace quombix::test
