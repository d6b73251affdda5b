/*
 * Feeds short marked-up byte strings to the translation and compares the writer calls it makes,
 * joined into one line of text, with the calls expected. Translate builds a fresh topic set and
 * recording writer for each text, so no case depends on another. The paragraph scan is called
 * directly for texts that break off inside a sequence.
 */
#include "driver/TranslateTopic.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/RecordingWriter.h"

namespace quombix {
namespace {

struct Case {
  const char* Name;
  // Holds its own length, so a text may contain zero bytes.
  std::string Text;
  bool WordWrap;
  // T is written text, L a line end, E an emphasis code, F a switch of fixed lines and X a
  // reference with its target.
  const char* Calls;
};

// Source topic 7 is converted (position 1 gives target 3); topic 8 is not.
std::string Translate(const std::string& text, bool wordWrap, TranslateStatus* status = nullptr) {
  TopicSet topics;
  // Puts 7 at position 1, so that its position, target and topic number all differ.
  EXPECT_TRUE(topics.Insert(3));
  EXPECT_TRUE(topics.Insert(7));
  test::RecordingWriter writer;
  if (!wordWrap) {
    writer.FixedLines = true;  // the driver's /F set-up
  }
  TranslateStatus s = TranslateTopic(reinterpret_cast<const std::uint8_t*>(text.data()),
                                     static_cast<std::uint32_t>(text.size()), writer, topics,
                                     wordWrap);
  if (status != nullptr) *status = s;
  return writer.Joined();
}

TEST(TranslateTopic, Table) {
  using namespace std::string_literals;
  // In "  a\r\rb\r" the first block ends at offset 4, before the second line end, so the F that
  // switches back precedes that line's L(). Literals are split where a hex escape would otherwise
  // swallow a following letter such as "b".
  const Case cases[] = {
      {"plain line", "Hello\r", true, "T(Hello) L()"},
      {"indented line", "  code\r", true, "F T( ) T(  code) L()"},
      {"plain then indented paragraph", "Text\r\r  code\r", true,
       "T(Text) L() F L() T(  code) L()"},
      {"indented then plain", "  a\r\rb\r", true, "F T( ) T(  a) L() F L() T(b) L()"},
      {"spaces only are not indented text", "   \rx\r", true, "T(   ) L() T(x) L()"},
      {"empty lines before text belong to the block", "\r\r  x\r", true,
       "F T( ) L() L() T(  x) L()"},
      {"xref to a converted topic", "\x04\x07\x00\x05See\x05"s, true, "X(See,3)"},
      {"xref to a topic not converted", "\x04\x08\x00\x05See\x05"s, true, "T(See)"},
      {"xref text joined across lines", "\x04\x07\x00\x05Se\re\x05"s, true, "X(See,3)"},
      {"xref text keeps mark-up bytes", "\x04\x07\x00\x05" "a\x01\x04\x06" "b\x05"s, true,
       "X(a^A\x04\x06" "b,3)"},
      {"xref without closing 5 runs to the end", "\x04\x07\x00\x05See"s, true, "X(See,3)"},
      {"escapes", "\x06\x02\x06" "A\x06\x0D\x06\x00"s, true, "T(^B) T(A) T(\r) T(^@)"},
      {"control bytes", "\x07\x05\x1B\x00"s, true, "T(^G) T(^E) T(^[)"},
      {"lone literal at the end", "a\x06", true, "T(a)"},
      {"emphasis", "\x01" "A\x02" "B\x03"s, true, "E T(A) E T(B) E"},
      {"/F keeps every line fixed", "a\r\r  b\r", false, "T(a) L() L() T(  b) L()"},
  };
  for (const Case& c : cases) {
    TranslateStatus status;
    EXPECT_EQ(Translate(c.Text, c.WordWrap, &status), c.Calls) << c.Name;
    EXPECT_EQ(status, TranslateStatus::Done) << c.Name;
  }
}

TEST(TranslateTopic, LongRunsAreWrittenIn255BytePieces) {
  std::string letters(300, 'x');
  EXPECT_EQ(Translate(letters, true),
            "T(" + std::string(255, 'x') + ") T(" + std::string(45, 'x') + ")");
}

TEST(TranslateTopic, LongReferenceTextKeeps255Characters) {
  // The explicit 4 keeps the zero byte, at which a plain literal would end. Unlike a plain run,
  // the 45 characters past 255 are dropped.
  std::string text = std::string("\x04\x08\x00\x05", 4) + std::string(300, 'r') + "\x05";
  EXPECT_EQ(Translate(text, true), "T(" + std::string(255, 'r') + ")");
}

TEST(TranslateTopic, BrokenReferencesAreLogicErrors) {
  using namespace std::string_literals;
  // The first text has another byte where the 5 belongs; the others end before it.
  for (const std::string& text :
       {"\x04\x07\x00\x41"s, "ok\x04\x07\x00"s, "\x04\x07"s, "\x04"s}) {
    for (bool wrap : {true, false}) {
      TranslateStatus status;
      Translate(text, wrap, &status);
      EXPECT_EQ(status, TranslateStatus::LogicError) << text.size();
    }
  }
}

TEST(ScanParagraph, NeverLooksPastTheEnd) {
  using namespace std::string_literals;
  // In "a\x04\x01" the 4 at offset 1 skips to offset 4, past the size of 3, yet the block must end
  // at 3.
  for (const std::string& text : {"\x04"s, "a\x04\x01"s, "\x06"s, " x\x06"s}) {
    ParagraphScan scan = ScanParagraph(reinterpret_cast<const std::uint8_t*>(text.data()), 0,
                                       static_cast<std::uint32_t>(text.size()));
    EXPECT_EQ(scan.BlockEnd, text.size());
  }
}

}  // namespace
}  // namespace quombix
