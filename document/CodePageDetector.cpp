#include "document/CodePageDetector.h"

#include <string_view>

namespace quombix::document {
namespace {

constexpr CodePage Candidates[] = {CodePage::Cp437, CodePage::Cp850, CodePage::Cp852, CodePage::Cp895};

struct Language {
  const char* Name;
  std::u16string_view Letters;  // beyond ASCII, both cases; marks that stand at a word's edge too
};

// The languages whose letters DOS help texts were written with in these pages.
constexpr Language Languages[] = {
    {"German", u"äöüßÄÖÜ"},
    {"French", u"àâæçéèêëîïôœùûüÿÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ«»"},
    {"Spanish", u"áéíóúñüÁÉÍÓÚÑÜ¿¡ªº"},
    {"Portuguese", u"áâãàçéêíóôõúüÁÂÃÀÇÉÊÍÓÔÕÚÜªº"},
    {"Italian", u"àèéìíòóùúÀÈÉÌÍÒÓÙÚ"},
    {"Dutch", u"áéèëïóöüÁÉËÏÖÜ"},
    {"Danish or Norwegian", u"æøåéÆØÅÉ"},
    {"Swedish or Finnish", u"åäöéÅÄÖÉ"},
    {"Icelandic", u"áéíóúýþæöðÁÉÍÓÚÝÞÆÖÐ"},
    {"Czech", u"áčďéěíňóřšťúůýžÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ"},
    {"Slovak", u"áäčďéíĺľňóôŕšťúýžÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ"},
    {"Polish", u"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ"},
    {"Hungarian", u"áéíóöőúüűÁÉÍÓÖŐÚÜŰ"},
    {"Slovenian or Croatian", u"čćđšžČĆĐŠŽ"},
    {"Romanian", u"ăâîşţĂÂÎŞŢ"},
};
constexpr std::size_t LanguageCount = std::size(Languages);

bool IsAsciiLetter(std::uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

bool IsLetter(char16_t c) {
  return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x3FF) || c == 0xAA ||
         c == 0xBA || c == 0xB5;
}

// Capitals of Latin-1, Latin Extended-A (which pairs capital and small
// letter, the capital first, but for a run with the capital second) and Greek.
bool IsCapital(char16_t c) {
  if (c >= 0xC0 && c <= 0xDE) return c != 0xD7;
  if (c >= 0x100 && c <= 0x137) return c % 2 == 0;
  if (c >= 0x139 && c <= 0x148) return c % 2 == 1;
  if (c >= 0x14A && c <= 0x177) return c % 2 == 0;
  if (c >= 0x178 && c <= 0x17E) return c == 0x178 || c % 2 == 1;
  return c >= 0x391 && c <= 0x3A9;
}

using ByteSet = std::array<bool, 128>;

// The score of reading the bytes in `only` in the page as the language.
std::int64_t Score(const CodePageTally& tally, CodePage page, const Language& language, const ByteSet& only) {
  std::int64_t score = 0;
  for (std::size_t i = 0; i < 128; ++i) {
    if (!only[i] || (tally.Words[i] == 0 && tally.Art[i] == 0)) continue;
    char16_t c = HighCharacter(static_cast<std::uint8_t>(0x80 + i), page);
    bool inAlphabet = language.Letters.find(c) != std::u16string_view::npos;
    // A capital after a small letter is no word of any language.
    auto misplaced = static_cast<std::int64_t>(IsCapital(c) ? tally.AfterSmall[i] : 0);
    auto placed = static_cast<std::int64_t>(tally.Words[i]) - misplaced;
    score += placed * (inAlphabet ? 1 : -2) - 2 * misplaced;
    if (IsLetter(c)) score -= static_cast<std::int64_t>(tally.Art[i]);
  }
  return score;
}

// The page's best language for those bytes and its score.
std::int64_t BestScore(const CodePageTally& tally, CodePage page, const ByteSet& only, std::size_t* language = nullptr) {
  std::int64_t best = 0;
  for (std::size_t l = 0; l < LanguageCount; ++l) {
    std::int64_t score = Score(tally, page, Languages[l], only);
    if (l == 0 || score > best) {
      best = score;
      if (language != nullptr) *language = l;
    }
  }
  return best;
}

}  // namespace

void CodePageDetector::Add(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<std::uint8_t>(text[i]);
    if (!IsAsciiLetter(b) && b < 0x80) {
      ++i;
      continue;
    }
    std::size_t start = i;
    bool ascii = false;
    while (i < text.size()) {
      b = static_cast<std::uint8_t>(text[i]);
      if (IsAsciiLetter(b)) {
        ascii = true;
      } else if (b < 0x80) {
        break;
      }
      ++i;
    }
    // Without an ASCII letter: line art when long, else too short to judge
    // (a bullet, a one-letter word).
    if (!ascii && i - start <= 2) continue;
    auto& counts = ascii ? tally_.Words : tally_.Art;
    for (std::size_t k = start; k < i; ++k) {
      auto c = static_cast<std::uint8_t>(text[k]);
      if (c < 0x80) continue;
      ++counts[c - 0x80];
      if (ascii && k > start && text[k - 1] >= 'a' && text[k - 1] <= 'z') ++tally_.AfterSmall[c - 0x80];
    }
  }
}

std::uint64_t CodePageDetector::Letters() const {
  std::uint64_t letters = 0;
  for (std::uint64_t n : tally_.Words) letters += n;
  return letters;
}

CodePageGuess CodePageDetector::Guess() const {
  CodePageGuess guess;
  guess.Letters = Letters();
  if (guess.Letters == 0) return guess;
  ByteSet all;
  all.fill(true);
  std::size_t winner = 0;
  std::size_t language = 0;
  std::int64_t best = 0;
  for (std::size_t p = 0; p < std::size(Candidates); ++p) {
    std::size_t l = 0;
    std::int64_t score = BestScore(tally_, Candidates[p], all, &l);
    if (p == 0 || score > best) {
      best = score;
      winner = p;
      language = l;
    }
  }
  if (best <= 0) return guess;
  const CodePage page = Candidates[winner];
  guess.Page = page;
  guess.Language = Languages[language].Name;
  guess.Sureness = Certainty::Sure;
  guess.SameInEveryPage = true;
  for (CodePage other : Candidates) {
    if (other == page) continue;
    ByteSet differing{};
    std::uint64_t met = 0;
    for (std::size_t i = 0; i < 128; ++i) {
      auto byte = static_cast<std::uint8_t>(0x80 + i);
      if ((tally_.Words[i] != 0 || tally_.Art[i] != 0) && HighCharacter(byte, page) != HighCharacter(byte, other)) {
        differing[i] = true;
        met += tally_.Words[i] + tally_.Art[i];
      }
    }
    if (met == 0) continue;
    guess.SameInEveryPage = false;
    // Each page in the language it reads the whole text best in.
    std::size_t otherLanguage = 0;
    (void)BestScore(tally_, other, all, &otherLanguage);
    std::int64_t margin = Score(tally_, page, Languages[language], differing) -
                          Score(tally_, other, Languages[otherLanguage], differing);
    if (margin < 6 || met < 3) guess.Sureness = Certainty::Likely;
  }
  return guess;
}

}  // namespace quombix::document
