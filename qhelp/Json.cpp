/*
 * Walks text by index, since a step may cover one byte or a whole UTF-8 character, and appends the
 * quoted literal to what out already holds.
 */
#include "qhelp/Json.h"

#include "export/Escape.h"

namespace quombix::qhelp {

void AppendJsonString(std::string& out, std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // A plain char may be signed, and bytes from 0x80 up would then pass for control characters.
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      char32_t code = 0;
      std::size_t n = 1;
      if (exporting::NextCharacter(text, i, code, n)) out.append(text.substr(i, n));
      else out += "\\ufffd";
      i += n;
      continue;
    }
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += digits[c >> 4];
      out += digits[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
}

}  // namespace quombix::qhelp
