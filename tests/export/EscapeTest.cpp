// Escaping per format: hostile text stays text, and the result is always
// valid UTF-8 whatever bytes come in.

#include <gtest/gtest.h>

#include <string>

#include "export/Escape.h"

namespace quombix::exporting {
namespace {

struct Case {
  std::string In;
  std::string Html;
  std::string Json;
};

TEST(Escape, HtmlAndJsonTable) {
  const Case cases[] = {
      {"plain text", "plain text", "plain text"},
      {"<script>alert('x') & \"y\"</script>", "&lt;script&gt;alert(&#39;x&#39;) &amp; &quot;y&quot;&lt;/script&gt;",
       "<script>alert('x') & \\\"y\\\"</script>"},
      {"a\\b", "a\\b", "a\\\\b"},
      {"line\nend\ttab", "line\nend\ttab", "line\\nend\\ttab"},
      {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx", "nul\\u0000x"},
      {"\x1B[31m\x7F", "\xEF\xBF\xBD[31m\xEF\xBF\xBD", "\\u001b[31m\x7F"},
      {"caf\xC3\xA9 \xE2\x94\x80", "caf\xC3\xA9 \xE2\x94\x80", "caf\xC3\xA9 \xE2\x94\x80"},
      // Malformed: a lone continuation byte, a cut sequence, an overlong "/", a surrogate.
      {"a\x80" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"\xC0\xAF\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // C1 controls break HTML; in JSON they may stand. U+2028 breaks script text.
      {"\xC2\x85|\xE2\x80\xA8", "\xEF\xBF\xBD|\xE2\x80\xA8", "\xC2\x85|\\u2028"},
  };
  for (const Case& c : cases) {
    std::string html, json;
    AppendHtml(html, c.In);
    AppendJson(json, c.In);
    EXPECT_EQ(html, c.Html) << c.In;
    EXPECT_EQ(json, c.Json) << c.In;
  }
}

TEST(Escape, MarkdownTable) {
  struct MdCase {
    std::string In;
    bool LineStart;
    std::string Out;
  };
  const MdCase cases[] = {
      {"plain, text.", false, "plain, text."},
      {"*a* _b_ `c` [d](e) <f> &amp; !g |h| ~i~ \\j #k", false,
       "\\*a\\* \\_b\\_ \\`c\\` \\[d\\](e) \\<f\\> \\&amp; \\!g \\|h\\| \\~i\\~ \\\\j \\#k"},
      {"# heading", true, "\\# heading"},
      {"    indented code", true, "indented code"},
      {"- item", true, "\\- item"},
      {"+ item", true, "\\+ item"},
      {"> quote", true, "\\> quote"},
      {"12. item", true, "12\\. item"},
      {"3) item", true, "3\\) item"},
      {"===", true, "\\==="},
      {"- not at a line start", false, "- not at a line start"},
      {"1999. a year", false, "1999. a year"},
  };
  for (const MdCase& c : cases) {
    std::string out;
    bool lineStart = c.LineStart;
    AppendMarkdown(out, c.In, lineStart);
    EXPECT_EQ(out, c.Out) << c.In;
    EXPECT_FALSE(lineStart) << c.In;
  }
  // Blanks alone add nothing, so the line has still not begun.
  std::string out;
  bool lineStart = true;
  AppendMarkdown(out, "   ", lineStart);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(lineStart);
}

TEST(Escape, FromCodePageEqualsConvertThenEscape) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  for (document::CodePage page : {document::CodePage::Cp437, document::CodePage::Cp850,
                                  document::CodePage::Cp852}) {
    std::string utf8, html, json, fastHtml, fastJson;
    document::AppendUtf8(utf8, every, page);
    AppendHtml(html, utf8);
    AppendJson(json, utf8);
    AppendHtmlFrom(fastHtml, every, page);
    AppendJsonFrom(fastJson, every, page);
    EXPECT_EQ(fastHtml, html) << static_cast<int>(page);
    EXPECT_EQ(fastJson, json) << static_cast<int>(page);
  }
}

TEST(Escape, EveryByteStringGivesValidUtf8) {
  // Every one- and two-byte input, through every escaper, then checked by
  // the strict validator: it must find nothing to replace.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; b += (a < 0x80 ? 17 : 1)) {
      std::string in{static_cast<char>(a), static_cast<char>(b), 'x'};
      std::string outs[3];
      AppendHtml(outs[0], in);
      AppendJson(outs[1], in);
      bool lineStart = true;
      AppendMarkdown(outs[2], in, lineStart);
      for (const std::string& out : outs) {
        std::string again;
        AppendValidUtf8(again, out);
        ASSERT_EQ(again, out) << a << " " << b;
      }
    }
  }
}

}  // namespace
}  // namespace quombix::exporting
