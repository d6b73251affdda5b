// How qhelp picks the code page of a file: detected where that is sure,
// 437 otherwise, as given with --codepage N, the best guess with auto; and
// what `info` says of it. The files are written in each code page.

#include "tests/qhelp/QhelpFixture.h"
#include "tests/support/EncodeText.h"

namespace quombix::test {
namespace {

using document::CodePage;
using namespace std::string_literals;

// A TPH file of two topics whose text and keywords are `utf8` written in `page`.
std::string WriteTph(const ScratchDir& dir, const std::string& name, const std::string& keyword,
                     const std::string& utf8, CodePage page) {
  TphBytes b;
  b.Topics[2] = {Encode(utf8, page) + '\0', {}};
  b.Topics[3] = {Encode("Second: " + utf8, page) + '\0', {}};
  b.Keywords = {{Encode(keyword, page), 2}, {"Second", 3}};
  return WriteFile(dir, name, b.Build());
}

std::string CodePageLine(const std::vector<std::string>& arguments) {
  QhelpRun run = RunQhelpHere(arguments);
  EXPECT_EQ(run.Code, 0) << run.Err;
  std::size_t at = run.Out.find("Code page:");
  return at == std::string::npos ? "" : run.Out.substr(at + 16, run.Out.find('\n', at) - at - 16);
}

const char* const Czech = "Nápověda: řetězce, čísla a soubory; příliš žluťoučký kůň úpěl ďábelské ódy.";

TEST(CodePageChoice, AFileWrittenInEachPageIsShownInItsOwnLetters) {
  struct Case {
    const char* Keyword;
    const char* Text;
    CodePage Page;
    const char* Info;  // the start of info's line
  } cases[] = {
      {"Řetězce", Czech, CodePage::Cp852, "852 (detected, sure: "},
      {"Řetězce", Czech, CodePage::Cp895, "895 (detected, sure: "},
      {"Søgning", "Høj ærlig blåbærgrød på én søndag. Hjælp til enheden: strenge, tal, filer.", CodePage::Cp850,
       "850 (detected, sure: "},
      {"Übergabe", "Größe der Übergabe für die Funktion.", CodePage::Cp437,
       "437 (detected, sure: the 10 letters beyond ASCII read the same in 437, 850, 852 and 895 (German))"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string file = WriteTph(dir, "T.TPH", c.Keyword, c.Text, c.Page);
    std::string line = CodePageLine({"info", file});
    EXPECT_EQ(line.rfind(c.Info, 0), 0u) << int(c.Page) << ": " << line;
    // show, by keyword typed in UTF-8 as the file's page has it, and export.
    QhelpRun show = RunQhelpHere({"show", file, "2"});
    EXPECT_NE(show.Out.find(c.Text), std::string::npos) << int(c.Page) << ": " << show.Out;
    EXPECT_NE(show.Out.find(c.Keyword), std::string::npos) << int(c.Page) << ": " << show.Out;
    QhelpRun text = RunQhelpHere({"export", "--to", "text", "-o", "-", file});
    EXPECT_NE(text.Out.find(std::string("Second: ") + c.Text), std::string::npos) << int(c.Page);
    // A page given is taken as given.
    EXPECT_EQ(CodePageLine({"info", "--codepage", "437", file}), "437 (as given)");
    // A POPHELP file in the same page.
    OphBuilder oph;
    oph.Topic(1, Encode(c.Keyword, c.Page), Line(Encode(c.Text, c.Page))).Topic(2, "Second", Line("Plain."));
    std::string source = WriteFile(dir, "T.HLP", oph.Build());
    line = CodePageLine({"info", source});
    EXPECT_EQ(line.rfind(std::to_string(int(c.Page)) + " (detected, sure: ", 0), 0u) << line;
  }
}

TEST(CodePageChoice, AGuessThatIsNotSureIsTakenOnlyWithAuto) {
  ScratchDir dir;
  // One Danish word in English (twice: in both topics): 850 fits it best, but that proves little.
  std::string file = WriteTph(dir, "T.TPH", "Files", "The file is called Søren.", CodePage::Cp850);
  EXPECT_EQ(CodePageLine({"info", file}),
            "437 (the default: 850 fits best, 2 letters beyond ASCII read as Danish or Norwegian, but not surely; "
            "--codepage auto takes it)");
  EXPECT_EQ(CodePageLine({"info", "--codepage", "auto", file}),
            "850 (detected, not sure: 2 letters beyond ASCII read as Danish or Norwegian)");
  QhelpRun show = RunQhelpHere({"show", "--codepage=auto", file, "2"});
  EXPECT_NE(show.Out.find("Søren"), std::string::npos) << show.Out;
  QhelpRun plain = RunQhelpHere({"show", file, "2"});
  EXPECT_NE(plain.Out.find("S\u00A2ren"), std::string::npos) << plain.Out;  // 437's cent sign

  std::string ascii = WriteTph(dir, "A.TPH", "Plain", "Plain English only.", CodePage::Cp437);
  EXPECT_EQ(CodePageLine({"info", "--codepage", "auto", ascii}),
            "437 (assumed: no letter beyond ASCII to tell the code page by)");
}

// check and export choose for each file of their own.
TEST(CodePageChoice, CheckJudgesEachFileInItsOwnPage) {
  ScratchDir dir;
  std::string czech = WriteTph(dir, "CZ.TPH", "Řetězce", Czech, CodePage::Cp895);
  TphBytes b;  // a keyword to a missing topic, so that check quotes it
  b.Topics[2] = {Encode(Czech, CodePage::Cp852) + '\0', {}};
  b.Keywords = {{Encode("Soubory a řetězce", CodePage::Cp852), 9}, {"Start", 2}};
  std::string broken = WriteFile(dir, "BAD.TPH", b.Build());
  QhelpRun run = RunQhelpHere({"check", czech, broken});
  EXPECT_EQ(run.Code, 2);
  EXPECT_NE(run.Out.find("\"Soubory a řetězce\" leads to topic 9"), std::string::npos) << run.Out;
}

TEST(CodePageChoice, UnknownPagesAreRefused) {
  for (const char* page : {"1250", "AUTO", "", "866"}) {
    QhelpRun run = RunQhelpHere({"info", "--codepage", page, "x.tph"});
    EXPECT_EQ(run.Code, 2) << page;
    EXPECT_NE(run.Err.find("use 437, 850, 852, 895 or auto"), std::string::npos) << run.Err;
  }
  QhelpRun run = RunQhelpHere({"export", "--to", "text", "--codepage", "1250", "-o", "-", "x.tph"});
  EXPECT_EQ(run.Code, 2);
  EXPECT_NE(run.Err.find("437, 850, 852, 895 or auto"), std::string::npos) << run.Err;
}

}  // namespace
}  // namespace quombix::test
