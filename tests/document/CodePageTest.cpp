/*
 * Checks the parsing of code page numbers and the conversion of DOS bytes to UTF-8. One conversion
 * test compares chosen single bytes with the exact character expected; the other sends all 256
 * values through each page and checks only properties of the result. Both convert through one
 * helper that starts from an empty string, so no case sees another's output.
 */
#include "document/CodePage.h"

#include <gtest/gtest.h>

namespace quombix::document {
namespace {

std::string Utf8(std::string_view bytes, CodePage page) {
  std::string out;
  AppendUtf8(out, bytes, page);
  return out;
}

TEST(CodePage, ParsesTheFourPagesOnly) {
  CodePage page = CodePage::Cp437;
  EXPECT_TRUE(ParseCodePage("895", page));
  EXPECT_EQ(page, CodePage::Cp895);
  EXPECT_TRUE(ParseCodePage("850", page));
  EXPECT_EQ(page, CodePage::Cp850);
  EXPECT_TRUE(ParseCodePage("852", page));
  EXPECT_EQ(page, CodePage::Cp852);
  // Comes last because page started as Cp437: here it holds Cp852, so the check passes only if the
  // call stores its result.
  EXPECT_TRUE(ParseCodePage("437", page));
  EXPECT_EQ(page, CodePage::Cp437);
  for (const char* bad : {"", "43", "4370", "1252", "utf-8", " 437"}) EXPECT_FALSE(ParseCodePage(bad, page)) << bad;
}

TEST(CodePage, BytesBecomeWhatDosShows) {
  struct Case {
    unsigned char byte;
    CodePage page;
    const char* utf8;
  } cases[] = {
      {0x00, CodePage::Cp437, " "},        {0x01, CodePage::Cp437, "\u263A"},
      {0x07, CodePage::Cp437, "\u2022"},   {0x10, CodePage::Cp437, "\u25BA"},
      {0x1B, CodePage::Cp437, "\u2190"},   {0x1F, CodePage::Cp852, "\u25BC"},
      {0x41, CodePage::Cp437, "A"},        {0x7F, CodePage::Cp850, "\u2302"},
      {0x80, CodePage::Cp437, "\u00C7"},   {0x9B, CodePage::Cp437, "\u00A2"},
      {0x9B, CodePage::Cp850, "\u00F8"},   {0xE1, CodePage::Cp437, "\u00DF"},
      {0xA5, CodePage::Cp852, "\u0105"},   {0xFE, CodePage::Cp437, "\u25A0"},
      {0xFE, CodePage::Cp852, "\u25A0"},   {0xD5, CodePage::Cp850, "\u0131"},
      // Kamenicky: Czech and Slovak letters below 0xAC, 437's characters from 0xB0.
      {0x80, CodePage::Cp895, "\u010C"},   {0x87, CodePage::Cp895, "\u010D"},
      {0x96, CodePage::Cp895, "\u016F"},   {0x9F, CodePage::Cp895, "\u0165"},
      {0xA9, CodePage::Cp895, "\u0159"},   {0xAB, CodePage::Cp895, "\u0154"},
      {0xAE, CodePage::Cp895, "\u00AB"},   {0xB3, CodePage::Cp895, "\u2502"},
      {0xE1, CodePage::Cp895, "\u00DF"},   {0xFF, CodePage::Cp895, "\u00A0"},
  };
  for (const Case& c : cases) {
    // Built by length, since a C string would end at byte 0x00, which must come out as a space.
    EXPECT_EQ(Utf8(std::string(1, static_cast<char>(c.byte)), c.page), c.utf8)
        << int(c.byte) << " in " << int(c.page);
  }
}

// A help text is shown on terminals: whatever its bytes, the UTF-8 form holds
// no control character (C0, DEL or C1) and is one character per byte.
TEST(CodePage, NoByteOfAnyPageBecomesAControlCharacter) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (CodePage page : {CodePage::Cp437, CodePage::Cp850, CodePage::Cp852, CodePage::Cp895}) {
    std::string text = Utf8(all, page);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      auto c = static_cast<unsigned char>(text[i]);
      // Counts lead bytes only: U+2502 is E2 94 82, and 94 and 82 match 10xxxxxx, so it counts
      // once.
      if ((c & 0xC0) != 0x80) ++characters;
      EXPECT_FALSE(c < 0x20 || c == 0x7F) << "page " << int(page) << " at " << i;
      // C1 controls U+0080 to U+009F are C2 80 to C2 9F in UTF-8; the no-break space, C2 A0,
      // passes.
      if (c == 0xC2 && i + 1 < text.size()) {
        auto next = static_cast<unsigned char>(text[i + 1]);
        EXPECT_FALSE(next >= 0x80 && next <= 0x9F) << "C1 control in page " << int(page);
      }
    }
    EXPECT_EQ(characters, 256u) << int(page);
  }
}

}  // namespace
}  // namespace quombix::document
