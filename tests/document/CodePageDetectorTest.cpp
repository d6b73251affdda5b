#include "document/CodePageDetector.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/EncodeText.h"

namespace quombix::document {
namespace {

using test::Encode;

CodePageGuess Detect(const std::string& bytes) {
  CodePageDetector detector;
  for (std::size_t at = 0; at <= bytes.size();) {  // line by line, as qhelp feeds it
    std::size_t end = std::min(bytes.find('\n', at), bytes.size());
    detector.Add(std::string_view(bytes).substr(at, end - at));
    at = end + 1;
  }
  return detector.Guess();
}

// Texts in the languages written with each page, encoded in that page: the
// detector must name the page, surely, and the language.
TEST(CodePageDetector, TellsThePageOfTextWrittenInIt) {
  struct Case {
    const char* Text;  // UTF-8
    CodePage Page;     // written in, and expected
    const char* Language;
  } cases[] = {
      {"Příliš žluťoučký kůň úpěl ďábelské ódy.\nNápověda k jednotce: řetězce, čísla, soubory.", CodePage::Cp852,
       "Czech"},
      {"Příliš žluťoučký kůň úpěl ďábelské ódy.\nNápověda k jednotce: řetězce, čísla, soubory.", CodePage::Cp895,
       "Czech"},
      {"Kŕdeľ šťastných ďatľov učí pri ústí Váhu mĺkveho koňa obhrýzať kôru.", CodePage::Cp895, "Slovak"},
      {"Zażółć gęślą jaźń. Pomoc dla modułu: łańcuchy znaków, liczby, pliki.", CodePage::Cp852, "Polish"},
      {"Árvíztűrő tükörfúrógép. Súgó a modulhoz: karakterláncok, számok, fájlok.\n"
       "A függvény visszatérési értéke egy új szöveg, amelyből a felhasználó kiőrölheti a hosszú sorokat.",
       CodePage::Cp852, "Hungarian"},
      {"Le coeur déçu mais l'âme plutôt naïve, Louÿs rêva de crapaüter en canoë au delà des îles.",
       CodePage::Cp437, "French"},
      {"Høj ærlig blåbærgrød på én søndag. Hjælp til enheden: strenge, tal, filer.", CodePage::Cp850,
       "Danish or Norwegian"},
      {"À noite, vovô Kowalsky vê o ímã cair no pé do pinguim queixoso e vovó põe açúcar no chá.\n"
       "As funções não são chamadas antes da inicialização.",
       CodePage::Cp850, "Portuguese"},
      {"Fröhliche Grüße: Übergabe der Parameter für die Größenänderung.", CodePage::Cp437, "German"},
  };
  for (const Case& c : cases) {
    std::string bytes = Encode(c.Text, c.Page);
    ASSERT_EQ(bytes.find('?'), std::string::npos) << c.Text << " has a letter that " << int(c.Page) << " lacks";
    CodePageGuess guess = Detect(bytes);
    EXPECT_EQ(guess.Page, c.Page) << c.Text << " in " << int(c.Page);
    EXPECT_EQ(guess.Sureness, Certainty::Sure) << c.Text << " in " << int(c.Page);
    EXPECT_STREQ(guess.Language, c.Language) << c.Text << " in " << int(c.Page);
  }
}

TEST(CodePageDetector, LettersThatEveryPageShowsAlikeAreSureAnd437) {
  // German's letters have the same bytes in all four pages, and so do the box
  // drawing characters of a frame in 437 and 895.
  CodePageGuess guess = Detect(Encode("Größe der Übergabe", CodePage::Cp437));
  EXPECT_EQ(guess.Page, CodePage::Cp437);
  EXPECT_EQ(guess.Sureness, Certainty::Sure);
  EXPECT_TRUE(guess.SameInEveryPage);
  EXPECT_EQ(guess.Letters, 3u);
}

TEST(CodePageDetector, WithoutEnoughToGoByItIsNotSure) {
  struct Case {
    const char* Name;
    std::string Bytes;
    CodePage Page;
    Certainty Sureness;
  } cases[] = {
      {"ASCII only", "Plain English help text.", CodePage::Cp437, Certainty::Unknown},
      {"line art and bullets, no letters",
       Encode("╔═══════╗\n║ Menu  ║\n╚═══════╝\n ■ one\n ■ two", CodePage::Cp437), CodePage::Cp437, Certainty::Unknown},
      // One Danish word: 850 fits best, but one byte is no proof.
      {"one word", Encode("The file is called Søren.", CodePage::Cp850), CodePage::Cp850, Certainty::Likely},
      // Box drawing in the middle of words fits no page.
      {"box drawing inside words", "ab\xB3\xB3" "cd\xC4" "ef\xDB\xDB" "gh", CodePage::Cp437, Certainty::Unknown},
  };
  for (const Case& c : cases) {
    CodePageGuess guess = Detect(c.Bytes);
    EXPECT_EQ(guess.Page, c.Page) << c.Name;
    EXPECT_EQ(guess.Sureness, c.Sureness) << c.Name;
  }
  // Every byte value in words, as a fuzzed or damaged file might hold: never sure.
  std::string all;
  for (int b = 0x80; b < 0x100; ++b) all += std::string("a") + static_cast<char>(b) + "a ";
  EXPECT_NE(Detect(all).Sureness, Certainty::Sure);
}

}  // namespace
}  // namespace quombix::document
