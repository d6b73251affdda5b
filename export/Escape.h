#pragma once
// Escaping for every export format. Each Append* takes UTF-8 text and appends
// it to `out` so that it stands as literal text in its format. Whatever the
// input, the result is valid UTF-8: a malformed sequence, and a control
// character the format cannot carry, becomes U+FFFD.

#include <cstdint>
#include <string>
#include <string_view>

#include "document/CodePage.h"

namespace quombix::exporting {

// Text or an attribute value in HTML: & < > " ' as character references;
// C0 controls other than line feed, DEL and C1 controls become U+FFFD (an
// HTML5 parser reports them as errors).
void AppendHtml(std::string& out, std::string_view utf8);

// The inside of a JSON string: " and \ escaped, every control character as
// \n, \t... or \u00XX, and U+2028/U+2029 as \u escapes so the result is
// also safe inside script text.
void AppendJson(std::string& out, std::string_view utf8);

// The inside of a double-quoted string in script text, to be read as data
// only: what AppendJson escapes, and < > & as \u escapes too, so that the
// string can never close a script element or open a comment ("</script>",
// "<!--", "-->"), wherever the script ends up.
void AppendScriptString(std::string& out, std::string_view utf8);

// Inline CommonMark text: every character that can start mark-up (\ ` * _
// [ ] < > & ! | ~ # and the rest of ASCII punctuation that matters at a line
// start) is backslash-escaped, so the text renders as itself. `lineStart`:
// nothing of the line is written yet; there blanks are dropped (they would
// indent) and list and heading markers are escaped too. It stays set while
// the text adds nothing.
void AppendMarkdown(std::string& out, std::string_view utf8, bool& lineStart);

// The same for a help file's own bytes, turned into UTF-8 by the code page
// in the same pass. Every byte is a character there (controls show as their
// DOS glyphs), so nothing is replaced.
void AppendHtmlFrom(std::string& out, std::string_view bytes, document::CodePage page);
void AppendJsonFrom(std::string& out, std::string_view bytes, document::CodePage page);

// UTF-8 as it is where valid, U+FFFD for every malformed sequence.
void AppendValidUtf8(std::string& out, std::string_view bytes);

// Text for a plain text file, kept on one line: C0 controls (line ends
// included), DEL and C1 controls become U+FFFD, so a name cannot start a
// line of its own or send a terminal its control sequences.
void AppendLineText(std::string& out, std::string_view utf8);

// Decimal digits of a number.
void AppendNumber(std::string& out, std::uint32_t value);

// Decodes the UTF-8 character at text[i] (i < text.size()): its code point
// and its length in bytes. false for a malformed sequence (overlong, a
// surrogate, beyond U+10FFFF, cut short), whose first byte `length` covers.
bool NextCharacter(std::string_view text, std::size_t i, char32_t& code, std::size_t& length);

// Characters (code points) of valid UTF-8 text.
std::size_t CountCharacters(std::string_view utf8);

}  // namespace quombix::exporting
