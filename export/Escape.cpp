/*
 * Escapes text for each export format in one of two walks over the bytes, both steered by
 * 256-entry tables built at compile time. Walk reads UTF-8: unclaimed bytes are copied in
 * stretches, and the rest are decoded by NextCharacter and handed to a lambda that escapes,
 * replaces or copies. WalkCodePage reads a help file's own bytes, giving printable specials to a
 * lambda and the other claimed stretches to document::AppendUtf8. A table must claim every byte
 * its lambda means to change, since an unclaimed byte is copied unseen.
 */
#include "export/Escape.h"

#include <charconv>
#include <cstring>

namespace quombix::exporting {

bool NextCharacter(std::string_view text, std::size_t i, char32_t& code, std::size_t& length) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = byte(i);
  // Set before any test, so a failure covers one byte and the caller resumes at the next: a text
  // ending in E2 82 fails twice and yields two U+FFFD.
  length = 1;
  if (b < 0x80) {
    code = b;
    return true;
  }
  std::size_t need;
  char32_t min;
  // C0 and C1 could only begin overlong forms of ASCII, and 80 to BF only continue a character, so
  // they fall through to the failure branch.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1, code = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2, code = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3, code = b & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (i + need >= text.size()) return false;
  for (std::size_t k = 1; k <= need; ++k) {
    unsigned char c = byte(i + k);
    if ((c & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: E2 82 AC gives 0x02, then 0x82, then 0x20AC.
    code = (code << 6) | (c & 0x3F);
  }
  // The byte pattern alone lets through E0 80 80 (0, below min 0x800), ED A0 80 (the surrogate
  // 0xD800) and F4 90 80 80 (0x110000). code is already overwritten here, so it means nothing
  // after a false result.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  length = need + 1;
  return true;
}

namespace {

constexpr char32_t Replacement = 0xFFFD;

// REQUIRES: code is a valid code point; nothing is checked here. U+FFFD comes out as EF BF BD.
void AppendCode(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsNonCharacter(char32_t code) {
  // The mask drops the lowest bit and the plane, so the last two codes of every plane match:
  // 0x1FFFF & 0xFFFE is 0xFFFE.
  return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}

// Which bytes a format must look at: every byte of 0x80 and above, and the
// ASCII characters `special` names.
struct ByteTable {
  bool Special[256];
};
template <typename Special>
constexpr ByteTable MakeTable(Special special) {
  ByteTable table{};
  // High bytes are claimed whatever `special` says; otherwise malformed UTF-8 would pass in a
  // copied stretch.
  for (int b = 0; b < 256; ++b) table.Special[b] = b >= 0x80 || special(static_cast<unsigned char>(b));
  return table;
}

// Walks text: bytes the table does not claim are copied in stretches; every
// other character goes to `each` (code, its bytes), with malformed bytes as
// U+FFFD.
template <typename Each>
void Walk(std::string& out, std::string_view text, const ByteTable& table, Each each) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    std::size_t start = i;
    while (i < n && !table.Special[static_cast<unsigned char>(text[i])]) ++i;
    if (i > start) out.append(text.data() + start, i - start);
    if (i >= n) break;
    char32_t code;
    std::size_t length;
    if (NextCharacter(text, i, code, length)) {
      each(code, text.substr(i, length));
    } else {
      // The empty view marks a malformed byte, as a decoded character has at least one byte;
      // AppendCharacter then encodes the code instead of copying.
      each(Replacement, std::string_view());
    }
    i += length;
  }
}

void AppendCharacter(std::string& out, char32_t code, std::string_view bytes) {
  if (bytes.empty()) AppendCode(out, code);
  else out.append(bytes);
}

constexpr ByteTable kUtf8Table = MakeTable([](unsigned char) { return false; });
constexpr ByteTable kLineTable = MakeTable([](unsigned char b) { return b < 0x20 || b == 0x7F; });
// Line feed and tab must stay unclaimed: the lambda in AppendHtml replaces every code below 0x20
// that it is given.
constexpr ByteTable kHtmlTable = MakeTable([](unsigned char b) {
  return b == '&' || b == '<' || b == '>' || b == '"' || b == '\'' || (b < 0x20 && b != '\n' && b != '\t') ||
         b == 0x7F;
});
constexpr ByteTable kJsonTable = MakeTable([](unsigned char b) { return b == '"' || b == '\\' || b < 0x20; });
constexpr ByteTable kScriptTable = MakeTable(
    [](unsigned char b) { return b == '"' || b == '\\' || b == '<' || b == '>' || b == '&' || b < 0x20; });
constexpr ByteTable kMarkdownTable = MakeTable([](unsigned char b) {
  switch (b) {
    case '\\': case '`': case '*': case '_': case '[': case ']': case '<': case '>':
    case '&': case '!': case '|': case '~': case '#':
      return true;
    default:
      return b < 0x20 || b == 0x7F;
  }
});

// Bytes of printable ASCII that a format leaves as they are.
constexpr ByteTable kHtmlCodePageTable = MakeTable([](unsigned char b) {
  // Line feed and tab are claimed here, unlike in kHtmlTable, because they too go through the code
  // page.
  return b < 0x20 || b == 0x7F || b == '&' || b == '<' || b == '>' || b == '"' || b == '\'';
});
constexpr ByteTable kJsonCodePageTable =
    MakeTable([](unsigned char b) { return b < 0x20 || b == 0x7F || b == '"' || b == '\\'; });

// Eight bytes at a time: whether any is outside printable ASCII or equal to
// one of the two given characters (the classic zero-byte test on each).
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
// Nonzero exactly when some byte of v is zero. A borrow can also flag the byte above a zero one,
// so the result tells whether, not where.
inline std::uint64_t ZeroBytes(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }
inline bool AnySpecial(std::uint64_t x, unsigned char a, unsigned char b) {
  // The first term catches bytes of 0x80 and above and, by the borrow of subtracting 0x20, those
  // below 0x20. The XORs turn the sought character into a zero byte.
  return ((x | ((x - kOnes * 0x20) & ~x)) & kHighs) != 0 || ZeroBytes(x ^ (kOnes * 0x7F)) != 0 ||
         ZeroBytes(x ^ (kOnes * a)) != 0 || ZeroBytes(x ^ (kOnes * b)) != 0;
}

// Copies stretches the table leaves alone; an ASCII special goes to `ascii`,
// a stretch of other bytes through the code page. `fastA`, `fastB`: two of
// the specials, for the eight-byte skip (tables with more specials check
// the rest byte by byte).
template <typename Ascii>
void WalkCodePage(std::string& out, std::string_view bytes, const ByteTable& table, document::CodePage page,
                  unsigned char fastA, unsigned char fastB, bool fastSkip, Ascii ascii) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    std::size_t start = i;
    // The skip never consults the table, so fastSkip is only for tables whose printable specials
    // are just fastA and fastB; a third one would be copied unescaped.
    if (fastSkip) {
      while (i + 8 <= n) {
        std::uint64_t x;
        // memcpy allows any alignment, and byte order does not matter because only the presence of
        // a special is asked. The byte loop below finds its place.
        std::memcpy(&x, bytes.data() + i, 8);
        if (AnySpecial(x, fastA, fastB)) break;
        i += 8;
      }
    }
    while (i < n && !table.Special[static_cast<unsigned char>(bytes[i])]) ++i;
    if (i > start) out.append(bytes.data() + start, i - start);
    if (i >= n) break;
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b < 0x7F) {
      ascii(static_cast<char>(b));
      ++i;
      continue;
    }
    // The byte at i is outside 0x20 to 0x7E, so the stretch has at least one byte and the loop
    // advances. The unsigned subtraction wraps for controls: 0x0A - 0x20 is huge, and 0x7F gives
    // 0x5F, so both count as outside.
    start = i;
    while (i < n && (static_cast<unsigned char>(bytes[i]) - 0x20u >= 0x5Fu)) ++i;
    document::AppendUtf8(out, bytes.substr(start, i - start), page);
  }
}

}  // namespace

void AppendHtmlFrom(std::string& out, std::string_view bytes, document::CodePage page) {
  // No fast skip: this table has five printable specials, and the eight-byte test knows two.
  WalkCodePage(out, bytes, kHtmlCodePageTable, page, '&', '<', false, [&](char c) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // Only the apostrophe is left of the table's five.
      default: out += "&#39;"; break;
    }
  });
}

void AppendJsonFrom(std::string& out, std::string_view bytes, document::CodePage page) {
  WalkCodePage(out, bytes, kJsonCodePageTable, page, '"', '\\', true, [&](char c) {
    // Only the quote and the backslash arrive here; control bytes take the code page branch.
    out += '\\';
    out += c;
  });
}

void AppendValidUtf8(std::string& out, std::string_view bytes) {
  Walk(out, bytes, kUtf8Table,
       [&](char32_t code, std::string_view b) { AppendCharacter(out, code, b); });
}

void AppendLineText(std::string& out, std::string_view utf8) {
  Walk(out, utf8, kLineTable, [&](char32_t code, std::string_view bytes) {
    // C1 controls are two bytes in UTF-8 (C2 80 to C2 9F), so they are told by their code, not by
    // a table entry of their own.
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) AppendCode(out, Replacement);
    else AppendCharacter(out, code, bytes);
  });
}

void AppendHtml(std::string& out, std::string_view utf8) {
  Walk(out, utf8, kHtmlTable, [&](char32_t code, std::string_view bytes) {
    switch (code) {
      case '&': out += "&amp;"; return;
      case '<': out += "&lt;"; return;
      case '>': out += "&gt;"; return;
      case '"': out += "&quot;"; return;
      case '\'': out += "&#39;"; return;
      default: break;
    }
    // Noncharacters such as U+FFFE are well-formed UTF-8, so NextCharacter accepts them and they
    // must be caught here.
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || IsNonCharacter(code)) {
      AppendCode(out, Replacement);
      return;
    }
    AppendCharacter(out, code, bytes);
  });
}

namespace {

void AppendJsonWith(std::string& out, std::string_view utf8, const ByteTable& table) {
  // One lambda serves both tables: the cases for < > & run only with kScriptTable, as kJsonTable
  // leaves those bytes to the stretch copy.
  Walk(out, utf8, table, [&](char32_t code, std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    switch (code) {
      case '"': out += "\\\""; return;
      case '\\': out += "\\\\"; return;
      case '\n': out += "\\n"; return;
      case '\t': out += "\\t"; return;
      case '\r': out += "\\r"; return;
      case '\b': out += "\\b"; return;
      case '\f': out += "\\f"; return;
      case 0x2028: out += "\\u2028"; return;
      case 0x2029: out += "\\u2029"; return;
      case '<': out += "\\u003c"; return;
      case '>': out += "\\u003e"; return;
      case '&': out += "\\u0026"; return;
      default: break;
    }
    if (code < 0x20) {
      out += "\\u00";
      out += kHex[code >> 4];
      out += kHex[code & 15];
      return;
    }
    AppendCharacter(out, code, bytes);
  });
}

}  // namespace

void AppendJson(std::string& out, std::string_view utf8) { AppendJsonWith(out, utf8, kJsonTable); }

void AppendScriptString(std::string& out, std::string_view utf8) { AppendJsonWith(out, utf8, kScriptTable); }

void AppendMarkdown(std::string& out, std::string_view utf8, bool& lineStart) {
  std::size_t i = 0;
  if (lineStart) {
    while (i < utf8.size() && utf8[i] == ' ') ++i;
    if (i == utf8.size()) return;
    lineStart = false;
    // Markers that only count at a line start: "#", "-", "+", "=", ">" are
    // escaped below or here; digits then "." or ")" would open a list.
    char first = utf8[i];
    // These are missing from kMarkdownTable because they are harmless inside a line, so they are
    // escaped by hand and stepped over.
    if (first == '-' || first == '+' || first == '=') {
      out += '\\';
      out += first;
      ++i;
    } else if (first >= '0' && first <= '9') {
      std::size_t k = i;
      while (k < utf8.size() && utf8[k] >= '0' && utf8[k] <= '9') ++k;
      // "12. Go" becomes "12\. Go", with i left after the dot. For "12 Go" i stays at the first
      // digit and Walk copies the number unchanged.
      if (k < utf8.size() && (utf8[k] == '.' || utf8[k] == ')')) {
        out.append(utf8.data() + i, k - i);
        out += '\\';
        out += utf8[k];
        i = k + 1;
      }
    }
  }
  // Only ASCII was passed above, so i lies on a character boundary.
  Walk(out, utf8.substr(i), kMarkdownTable, [&](char32_t code, std::string_view bytes) {
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) {
      AppendCode(out, Replacement);
      return;
    }
    // Controls are gone by now, so an ASCII character here is one of the table's mark-up
    // characters.
    if (code < 0x80) out += '\\';
    AppendCharacter(out, code, bytes);
  });
}

void AppendNumber(std::string& out, std::uint32_t value) {
  // Ten digits hold the largest value, 4294967295, so to_chars cannot run out of room.
  char digits[10];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

std::size_t CountCharacters(std::string_view utf8) {
  std::size_t count = 0;
  // Counts the bytes that are not continuations (10xxxxxx): "a" and a three-byte character make 2.
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

}  // namespace quombix::exporting
