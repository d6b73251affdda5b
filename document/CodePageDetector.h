#pragma once
// Tells which DOS code page a help text is written in (437, 850, 852 or 895),
// since help files do not say. It sees text bytes only.
//
// How: the text is cut into words, runs of ASCII letters and bytes of 0x80
// and above. Each such byte in a word that has an ASCII letter is read in
// every candidate page and judged against the alphabets of the languages
// written in them: a letter of the alphabet counts 1, anything else (a letter
// of another alphabet, box drawing or a symbol inside a word, a capital right
// after a small letter) counts -2. A run of three or more such bytes with no
// ASCII letter is line art: each byte that a page makes a letter counts -1
// there; shorter ones (a bullet) are passed over. A page scores as its best
// language; the highest score wins, a tie going to the earlier of 437, 850,
// 852, 895.
//
// The choice is sure when every other page that shows the bytes met
// differently scores at least 6 less on just those bytes (each page read in
// the language that suits its reading of the whole text best), and they
// occur at least 3 times; a page that shows them alike does not matter,
// since the text reads the same. With no such byte in a word, or no page
// scoring above 0, the answer is 437, unknown.

#include <array>
#include <cstdint>
#include <string_view>

#include "document/CodePage.h"

namespace quombix::document {

enum class Certainty : std::uint8_t { Unknown, Likely, Sure };

struct CodePageGuess {
  CodePage Page = CodePage::Cp437;
  Certainty Sureness = Certainty::Unknown;
  const char* Language = "";    // the alphabet the page reads the letters in, e.g. "Czech"; "" when Unknown
  std::uint64_t Letters = 0;    // bytes of 0x80 and above met inside words
  bool SameInEveryPage = false;  // the bytes met show the same in every candidate page
};

// What the detector has counted, by byte - 0x80.
struct CodePageTally {
  std::array<std::uint64_t, 128> Words{};       // met in words
  std::array<std::uint64_t, 128> AfterSmall{};  // of those, right after a small ASCII letter
  std::array<std::uint64_t, 128> Art{};         // met in line art
};

class CodePageDetector {
 public:
  // More text: a line, a keyword. Words do not run on from one call to the next.
  void Add(std::string_view text);
  std::uint64_t Letters() const;
  CodePageGuess Guess() const;

 private:
  CodePageTally tally_;
};

}  // namespace quombix::document
