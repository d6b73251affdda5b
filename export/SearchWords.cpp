/*
 * Turns UTF-8 text into lower-case search words, with accented letters reduced to plain ones.
 * AppendSearchWords() walks the text once: ASCII is handled in place, other characters are decoded
 * and looked up by Folded() in the sorted table kFolds. What has a folded form continues a word;
 * anything else ends it. SearchIndex cuts the result at the blanks, so each word must be followed
 * by one, the last included.
 */
#include "export/SearchWords.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "export/Escape.h"

namespace quombix::exporting {
namespace {

// The folded form can be two letters, such as "ss" for U+00DF, or the character itself, such as
// U+00B2, which then still counts as part of a word.
struct Fold {
  char16_t Code;
  const char* Folded;  // UTF-8
};

// Every letter and digit of U+00A0-U+017F, U+0192 and U+0386-U+03CE, and the
// two modifier letters of the code pages (U+02C7, U+207F), with its folded
// form, in code point order.
constexpr Fold kFolds[] = {
    {0x00AA, "\u00AA"}, {0x00B2, "\u00B2"}, {0x00B3, "\u00B3"}, {0x00B5, "\u00B5"},
    {0x00B9, "\u00B9"}, {0x00BA, "\u00BA"}, {0x00BC, "\u00BC"}, {0x00BD, "\u00BD"},
    {0x00BE, "\u00BE"}, {0x00C0, "a"}, {0x00C1, "a"}, {0x00C2, "a"}, {0x00C3, "a"}, {0x00C4, "a"},
    {0x00C5, "a"}, {0x00C6, "ae"}, {0x00C7, "c"}, {0x00C8, "e"}, {0x00C9, "e"}, {0x00CA, "e"},
    {0x00CB, "e"}, {0x00CC, "i"}, {0x00CD, "i"}, {0x00CE, "i"}, {0x00CF, "i"}, {0x00D0, "d"},
    {0x00D1, "n"}, {0x00D2, "o"}, {0x00D3, "o"}, {0x00D4, "o"}, {0x00D5, "o"}, {0x00D6, "o"},
    {0x00D8, "o"}, {0x00D9, "u"}, {0x00DA, "u"}, {0x00DB, "u"}, {0x00DC, "u"}, {0x00DD, "y"},
    {0x00DE, "th"}, {0x00DF, "ss"}, {0x00E0, "a"}, {0x00E1, "a"}, {0x00E2, "a"}, {0x00E3, "a"},
    {0x00E4, "a"}, {0x00E5, "a"}, {0x00E6, "ae"}, {0x00E7, "c"}, {0x00E8, "e"}, {0x00E9, "e"},
    {0x00EA, "e"}, {0x00EB, "e"}, {0x00EC, "i"}, {0x00ED, "i"}, {0x00EE, "i"}, {0x00EF, "i"},
    {0x00F0, "d"}, {0x00F1, "n"}, {0x00F2, "o"}, {0x00F3, "o"}, {0x00F4, "o"}, {0x00F5, "o"},
    {0x00F6, "o"}, {0x00F8, "o"}, {0x00F9, "u"}, {0x00FA, "u"}, {0x00FB, "u"}, {0x00FC, "u"},
    {0x00FD, "y"}, {0x00FE, "th"}, {0x00FF, "y"}, {0x0100, "a"}, {0x0101, "a"}, {0x0102, "a"},
    {0x0103, "a"}, {0x0104, "a"}, {0x0105, "a"}, {0x0106, "c"}, {0x0107, "c"}, {0x0108, "c"},
    {0x0109, "c"}, {0x010A, "c"}, {0x010B, "c"}, {0x010C, "c"}, {0x010D, "c"}, {0x010E, "d"},
    {0x010F, "d"}, {0x0110, "d"}, {0x0111, "d"}, {0x0112, "e"}, {0x0113, "e"}, {0x0114, "e"},
    {0x0115, "e"}, {0x0116, "e"}, {0x0117, "e"}, {0x0118, "e"}, {0x0119, "e"}, {0x011A, "e"},
    {0x011B, "e"}, {0x011C, "g"}, {0x011D, "g"}, {0x011E, "g"}, {0x011F, "g"}, {0x0120, "g"},
    {0x0121, "g"}, {0x0122, "g"}, {0x0123, "g"}, {0x0124, "h"}, {0x0125, "h"}, {0x0126, "h"},
    {0x0127, "h"}, {0x0128, "i"}, {0x0129, "i"}, {0x012A, "i"}, {0x012B, "i"}, {0x012C, "i"},
    {0x012D, "i"}, {0x012E, "i"}, {0x012F, "i"}, {0x0130, "i"}, {0x0131, "i"}, {0x0132, "\u0133"},
    {0x0133, "\u0133"}, {0x0134, "j"}, {0x0135, "j"}, {0x0136, "k"}, {0x0137, "k"},
    {0x0138, "\u0138"}, {0x0139, "l"}, {0x013A, "l"}, {0x013B, "l"}, {0x013C, "l"}, {0x013D, "l"},
    {0x013E, "l"}, {0x013F, "l"}, {0x0140, "l"}, {0x0141, "l"}, {0x0142, "l"}, {0x0143, "n"},
    {0x0144, "n"}, {0x0145, "n"}, {0x0146, "n"}, {0x0147, "n"}, {0x0148, "n"}, {0x0149, "\u0149"},
    {0x014A, "\u014B"}, {0x014B, "\u014B"}, {0x014C, "o"}, {0x014D, "o"}, {0x014E, "o"},
    {0x014F, "o"}, {0x0150, "o"}, {0x0151, "o"}, {0x0152, "oe"}, {0x0153, "oe"}, {0x0154, "r"},
    {0x0155, "r"}, {0x0156, "r"}, {0x0157, "r"}, {0x0158, "r"}, {0x0159, "r"}, {0x015A, "s"},
    {0x015B, "s"}, {0x015C, "s"}, {0x015D, "s"}, {0x015E, "s"}, {0x015F, "s"}, {0x0160, "s"},
    {0x0161, "s"}, {0x0162, "t"}, {0x0163, "t"}, {0x0164, "t"}, {0x0165, "t"}, {0x0166, "t"},
    {0x0167, "t"}, {0x0168, "u"}, {0x0169, "u"}, {0x016A, "u"}, {0x016B, "u"}, {0x016C, "u"},
    {0x016D, "u"}, {0x016E, "u"}, {0x016F, "u"}, {0x0170, "u"}, {0x0171, "u"}, {0x0172, "u"},
    {0x0173, "u"}, {0x0174, "w"}, {0x0175, "w"}, {0x0176, "y"}, {0x0177, "y"}, {0x0178, "y"},
    {0x0179, "z"}, {0x017A, "z"}, {0x017B, "z"}, {0x017C, "z"}, {0x017D, "z"}, {0x017E, "z"},
    {0x017F, "s"}, {0x0192, "\u0192"}, {0x02C7, "\u02C7"},
    {0x0386, "\u03B1"}, {0x0388, "\u03B5"}, {0x0389, "\u03B7"},
    {0x038A, "\u03B9"}, {0x038C, "\u03BF"}, {0x038E, "\u03C5"}, {0x038F, "\u03C9"},
    {0x0390, "\u03B9"}, {0x0391, "\u03B1"}, {0x0392, "\u03B2"}, {0x0393, "\u03B3"},
    {0x0394, "\u03B4"}, {0x0395, "\u03B5"}, {0x0396, "\u03B6"}, {0x0397, "\u03B7"},
    {0x0398, "\u03B8"}, {0x0399, "\u03B9"}, {0x039A, "\u03BA"}, {0x039B, "\u03BB"},
    {0x039C, "\u03BC"}, {0x039D, "\u03BD"}, {0x039E, "\u03BE"}, {0x039F, "\u03BF"},
    {0x03A0, "\u03C0"}, {0x03A1, "\u03C1"}, {0x03A3, "\u03C3"}, {0x03A4, "\u03C4"},
    {0x03A5, "\u03C5"}, {0x03A6, "\u03C6"}, {0x03A7, "\u03C7"}, {0x03A8, "\u03C8"},
    {0x03A9, "\u03C9"}, {0x03AA, "\u03B9"}, {0x03AB, "\u03C5"}, {0x03AC, "\u03B1"},
    {0x03AD, "\u03B5"}, {0x03AE, "\u03B7"}, {0x03AF, "\u03B9"}, {0x03B0, "\u03C5"},
    {0x03B1, "\u03B1"}, {0x03B2, "\u03B2"}, {0x03B3, "\u03B3"}, {0x03B4, "\u03B4"},
    {0x03B5, "\u03B5"}, {0x03B6, "\u03B6"}, {0x03B7, "\u03B7"}, {0x03B8, "\u03B8"},
    {0x03B9, "\u03B9"}, {0x03BA, "\u03BA"}, {0x03BB, "\u03BB"}, {0x03BC, "\u03BC"},
    {0x03BD, "\u03BD"}, {0x03BE, "\u03BE"}, {0x03BF, "\u03BF"}, {0x03C0, "\u03C0"},
    {0x03C1, "\u03C1"}, {0x03C2, "\u03C3"}, {0x03C3, "\u03C3"}, {0x03C4, "\u03C4"},
    {0x03C5, "\u03C5"}, {0x03C6, "\u03C6"}, {0x03C7, "\u03C7"}, {0x03C8, "\u03C8"},
    {0x03C9, "\u03C9"}, {0x03CA, "\u03B9"}, {0x03CB, "\u03C5"}, {0x03CC, "\u03BF"},
    {0x03CD, "\u03C5"}, {0x03CE, "\u03C9"}, {0x207F, "\u207F"}
};

// The binary search in Folded() needs ascending codes. An entry in the wrong place could hide
// others from it, so it stops the build instead.
static_assert(std::is_sorted(std::begin(kFolds), std::end(kFolds),
                             [](const Fold& a, const Fold& b) { return a.Code < b.Code; }));

// Finds the first entry not below the code and accepts only an exact match. U+00C4 gives "a";
// U+00D7, the multiplication sign, lands on the entry for U+00D8 and gives null, as do letters
// outside the table, such as Cyrillic ones.
const char* Folded(char32_t code) {
  // Code has 16 bits, so no entry can match.
  if (code > 0xFFFF) return nullptr;
  const Fold* end = kFolds + sizeof kFolds / sizeof kFolds[0];
  const Fold* at = std::lower_bound(kFolds, end, code,
                                    [](const Fold& f, char32_t c) { return f.Code < c; });
  // A code above the last entry leaves at equal to end, which must not be read.
  return at != end && at->Code == code ? at->Folded : nullptr;
}

}  // namespace

// Adds to out without clearing it. "Größe, BlockRead(2)" gives "grosse blockread 2 "; text without
// words adds nothing.
void AppendSearchWords(std::string& out, std::string_view utf8) {
  bool inWord = false;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      ++i;
      // The underscore counts as a letter, so that an identifier such as max_size stays one word.
      if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_') {
        out += static_cast<char>(b);
        inWord = true;
        continue;
      }
      if (b >= 'A' && b <= 'Z') {
        out += static_cast<char>(b - 'A' + 'a');
        inWord = true;
        continue;
      }
    } else {
      char32_t code = 0;
      std::size_t length = 1;
      const bool valid = NextCharacter(utf8, i, code, length);  // a malformed byte separates
      // Moves on after a malformed byte too, or the loop would not end.
      i += length;
      // A malformed character is not looked up; like one without a folded form, it falls through
      // to the separator below.
      if (const char* folded = valid ? Folded(code) : nullptr) {
        out += folded;
        inWord = true;
        continue;
      }
    }
    // Only the first separator after a word writes a blank, so a run of them leaves one, and none
    // at the start of the text.
    if (inWord) out += ' ';
    inWord = false;
  }
  // A word that reaches the end of the text has met no separator, and SearchIndex::AddTopic()
  // would miss it without this blank.
  if (inWord) out += ' ';
}

}  // namespace quombix::exporting
