// Which lines the Free Pascal IDE's viewer cuts. Each case was shown in the
// real IDE (a window scrolled to its right end): a cut line loses its last
// characters, a line that is not cut shows them all.

#include <gtest/gtest.h>

#include <string>

#include "qhelp/ViewerLineMeter.h"

namespace quombix::test {
namespace {

using namespace std::string_literals;
using qhelp::ViewerLineMeter;

// Passing a literal here converts it up to its first zero byte, so the cases append the line end
// "\0"s outside the repeated piece.
std::string Repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// The limit the cases pin down is 254 columns: a blank and 253 letters fit, one letter more is
// cut.
TEST(ViewerLineMeter, CutsWhatTheViewerCuts) {
  struct Case {
    const char* Name;
    // A zero byte ends each line. The s suffix matters, since a plain literal would lose that byte
    // when it becomes a string.
    std::string Text;
    // Counts text lines, not pieces: in the last case the words of 300 c and 300 d share one line
    // and add 1.
    std::uint32_t CutLines;
    // Counted from 1.
    std::uint32_t FirstLine;
    // Columns of the piece that is too long, not of the whole text line: "word " plus 255 w gives
    // 255. A hanging indent is included (5 + 250 = 255), and so is a line end inside a link (130 +
    // 1 + 130 = 261).
    std::uint32_t FirstLength;
    // True in the cut cases whose line starts with a blank.
    bool FirstFixed;
  } cases[] = {
      {"fixed line of 254", " " + std::string(253, 'a') + "\0"s, 0, 0, 0, false},
      {"fixed line of 255", " " + std::string(254, 'a') + "\0"s, 1, 1, 255, true},
      {"fixed line of 300 after a short one", "Short\0 "s + std::string(299, 'a') + "\0"s, 1, 2, 300, true},
      {"word of 254", "word " + std::string(254, 'w') + "\0"s, 0, 0, 0, false},
      {"word of 255", "word " + std::string(255, 'w') + "\0"s, 1, 1, 255, false},
      {"long wrapped line of short words", Repeat("short words ", 60) + "\0"s, 0, 0, 0, false},
      {"link of 264: its blanks join it into one word", "see \x02" + Repeat("ab ", 86) + "abWXYZ\x02\0"s, 1, 1,
       264, false},
      {"link of 252", "see \x02" + Repeat("cd ", 82) + "cdWXYZ\x02\0"s, 0, 0, 0, false},
      {"codes take no column", " \x05" + std::string(253, 'e') + "\x05\0"s, 0, 0, 0, false},
      {"blanks at the end are not missed", " " + std::string(253, 'f') + std::string(10, ' ') + "\0"s, 0, 0, 0,
       false},
      {"a byte shown by 0x06 counts", " " + std::string(253, 'f') + "\x06\x00"s + "\0"s, 1, 1, 255, true},
      {"hanging indent of 0x03 on a wrapped word", "xxxxx\x03 " + std::string(250, 'y') + " end\0"s, 1, 1, 255,
       false},
      {"no hanging indent for the word the line end moves", "xxxxx\x03 " + std::string(250, 'y') + "\0"s, 0, 0,
       0, false},
      {"a link across a line end joins the lines", "see \x02"s + std::string(130, 'a') + "\0"s +
       std::string(130, 'b') + "\x02\0"s, 1, 1, 261, false},
      {"0x0D takes the line end after it", " "s + std::string(200, 'a') + "\x0D\0"s + std::string(100, 'b') + "\0"s,
       1, 1, 301, true},
      {"0x06 takes the line end after it", " "s + std::string(200, 'a') + "\x06\0"s + std::string(100, 'b') + "\0"s,
       1, 1, 302, true},
      {"each text line counts once, its last line without a line end",
       "a\0 "s + std::string(260, 'b') + "\0"s + std::string(300, 'c') + " " + std::string(300, 'd'), 2, 2, 261,
       true},
  };
  for (const Case& c : cases) {
    // A new meter for each case keeps earlier counts out of the next result.
    ViewerLineMeter meter;
    meter.Measure(c.Text);
    EXPECT_EQ(meter.CutLines(), c.CutLines) << c.Name;
    // With no cut, the zeros in the table are only fillers and are not compared.
    if (c.CutLines == 0) continue;
    EXPECT_EQ(meter.FirstLine(), c.FirstLine) << c.Name;
    EXPECT_EQ(meter.FirstLength(), c.FirstLength) << c.Name;
    EXPECT_EQ(meter.FirstFixed(), c.FirstFixed) << c.Name;
  }
}

}  // namespace
}  // namespace quombix::test
