// qhelp as its users meet it: arguments, the four commands' output, exit
// codes, and terminal output that a hostile file cannot take over.

#include <sys/stat.h>

#include <regex>

#include "tests/qhelp/QhelpFixture.h"
#include "tests/support/ExampleHelp.h"

namespace quombix::test {
namespace {

using namespace std::string_literals;

// Runs qhelp inside the test process and checks its exit status and what it writes on each of its
// two outputs. Tests either take the shipped example or build a small help file with TphBytes or
// OphBuilder in a ScratchDir, then pass its path to RunQhelpHere. That returns the code, standard
// output and standard error apart, so text on the wrong stream fails a test. Without a
// TerminalSetting the run counts as piped: no color and 0 columns. The expected strings spell out
// wording and column layout, so a change of either in the program has to be made here as well.
std::string Example() { return std::string(QUOMBIX_SOURCE_DIR) + "/examples/QUOMBIX.HLP"; }

TEST(QhelpProgram, ArgumentsThatAreNotUnderstoodEndWithStatus2) {
  struct Case {
    std::vector<std::string> Arguments;
    const char* Message;  // on standard error
  } cases[] = {
      {{}, "Usage: qhelp COMMAND"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"--frob"}, "unknown option '--frob'"},
      {{"check", "--frob", "x"}, "qhelp check: unknown option '--frob'"},
      {{"show", Example()}, "name one file and one topic"},
      {{"info"}, "name one file"},
      {{"check"}, "no file named"},
      {{"info", "--codepage", "1252", Example()}, "unknown code page '1252'"},
      {{"info", "--codepage"}, "--codepage needs a value"},
      {{"show", "--json", Example(), "1"}, "unknown option '--json'"},
      {{"bad\x1b[2Jname"}, "unknown command 'bad?[2Jname'"},
      // An 8-bit CSI, a UTF-8 C1 CSI and a cut sequence become "?"; UTF-8 text stays.
      {{"a\x9b" "2J\xc2\x9b" "1m\xc3\xa9\xe2\x82"}, "unknown command 'a?2J?1m\xc3\xa9?" "?'"},
  };
  for (const Case& c : cases) {
    QhelpRun run = RunQhelpHere(c.Arguments);
    EXPECT_EQ(run.Code, 2) << c.Message;
    // Searches for a part only, since the program may write more around the message, such as the
    // rest of the usage text.
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "") << c.Message;
  }
}

// Memory that runs out in the model's containers ends the run cleanly.
TEST(QhelpProgram, MemoryRunningOutEndsWithStatus2) {
  // Fails at the first write to standard output, which stands for an allocation that fails
  // anywhere below the guarded entry point. Errors go to a separate CapturedOutput, so the message
  // can still be written.
  class Exhausted final : public qhelp::Output {
   public:
    void Write(std::string_view) override { throw std::bad_alloc(); }
  } out;
  CapturedOutput err;
  qhelp::Context context{out, err};
  // Calls the guarded entry point directly: RunQhelpHere goes through RunQhelp and captures
  // standard output itself, so it could not use the throwing output.
  EXPECT_EQ(qhelp::RunQhelpGuarded({"info", Example()}, context), 2);
  EXPECT_EQ(err.Text, "qhelp: not enough memory\n");
}

TEST(QhelpProgram, HelpAndVersionGoToStandardOutput) {
  QhelpRun help = RunQhelpHere({"--help"});
  EXPECT_EQ(help.Code, 0);
  for (const char* command : {"info", "topics", "show", "check"}) EXPECT_NE(help.Out.find(command), std::string::npos);
  QhelpRun version = RunQhelpHere({"--version"});
  EXPECT_EQ(version.Code, 0);
  // The version macro has to be a string literal, because the expected line is put together by
  // joining adjacent literals.
  EXPECT_EQ(version.Out, "qhelp (QUOMBIX) " QUOMBIX_VERSION "\n");
  QhelpRun commandHelp = RunQhelpHere({"show", "--help"});
  EXPECT_EQ(commandHelp.Code, 0);
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(commandHelp.Out.rfind("Usage: qhelp show ", 0), 0u);
}

TEST(QhelpProgram, FilesThatCannotBeReadAreNamedWithTheReason) {
  ScratchDir dir;
  WriteFile(dir, "junk.txt", {'h', 'e', 'l', 'l', 'o'});
  WriteFile(dir, "empty.hlp", {});
  std::filesystem::create_directory(dir / "adir");
  // Opening a FIFO for reading normally blocks until a writer comes. The program has to find out
  // the file's type without waiting, or this test hangs. The assertion stops the test here if the
  // FIFO could not be made, as its row would otherwise meet a missing file.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string Path;
    const char* Reason;
  } cases[] = {
      {(dir / "missing.hlp").string(), "no such file"},
      {(dir / "adir").string(), "is a directory"},
      {(dir / "fifo").string(), "not a regular file"},
      {(dir / "empty.hlp").string(), "the file is empty"},
      {(dir / "junk.txt").string(), "not a POPHELP or TPH help file"},
  };
  for (const Case& c : cases) {
    QhelpRun info = RunQhelpHere({"info", c.Path});
    EXPECT_EQ(info.Code, 2);
    // The same reason takes two routes: info fails with a message on standard error, while check
    // reports it as a finding on standard output, in the form it uses for problems inside a file.
    EXPECT_EQ(info.Err, "qhelp: " + c.Path + ": " + c.Reason + "\n");
    QhelpRun check = RunQhelpHere({"check", c.Path});
    EXPECT_EQ(check.Code, 2);
    EXPECT_EQ(check.Out, c.Path + ": error: " + c.Reason + "\n");
  }
  // Host names are taken as typed: no upper-casing, no search.
  QhelpRun upper = RunQhelpHere({"info", std::string(QUOMBIX_SOURCE_DIR) + "/examples/quombix.hlp"});
  // The example is stored as QUOMBIX.HLP, so on a case-sensitive file system the lower-case name
  // is a missing file.
  EXPECT_EQ(upper.Code, 2);
}

TEST(QhelpProgram, InfoAndTopicsDescribeTheFile) {
  QhelpRun info = RunQhelpHere({"info", Example()});
  EXPECT_EQ(info.Code, 0) << info.Err;
  // Each expected line ends with its newline, so a longer value such as 80 index entries would not
  // pass for 8.
  for (const char* line : {"Format:         POPHELP (OPH1)\n", "Topics:         14 (numbers 1 to 15)\n",
                           "Index entries:  8\n", "Text width:     78 columns\n", "Viewer warnings: none\n"}) {
    EXPECT_NE(info.Out.find(line), std::string::npos) << line << info.Out;
  }
  QhelpRun topics = RunQhelpHere({"topics", Example()});
  EXPECT_EQ(topics.Code, 0);
  // Takes the heading and the first topic's row. The heading's newline is at offset 26, so a
  // search from 30 finds the one that ends the next row. If there is none, npos + 1 wraps to 0 and
  // the empty result fails the comparison.
  EXPECT_EQ(topics.Out.substr(0, topics.Out.find('\n', 30) + 1),
            "TOPIC   SIZE  LINKS  TITLE\n    1    527      5  Overview\n");
}

// info lists the first warnings and counts the rest.
TEST(QhelpProgram, InfoShortensALongListOfWarnings) {
  ScratchDir dir;
  TphBytes b;
  // Topics 2 to 29 make 28 topics with one warning each, although each text holds two code bytes.
  // The s suffix keeps the final zero byte that ends the row; a plain literal would lose it.
  for (std::uint16_t t = 2; t < 30; ++t) b.Topics[t] = {"Bell \x07 and form feed \x0C\0"s, {}};
  b.Keywords = {{"Bells", 2}};
  QhelpRun run = RunQhelpHere({"info", WriteFile(dir, "MANY.TPH", b.Build())});
  // Warnings leave info's status at 0; only check turns them into an exit code.
  EXPECT_EQ(run.Code, 0);
  EXPECT_NE(run.Out.find("Check:          0 error(s), 28 warning(s)\n"), std::string::npos) << run.Out;
  // The first 20 warnings are listed, which are those of topics 2 to 21. Topic 22 is the first one
  // left out, and 28 - 20 gives the 8 that are only counted.
  EXPECT_NE(run.Out.find("  topic 21: its text holds bytes"), std::string::npos);
  EXPECT_EQ(run.Out.find("  topic 22:"), std::string::npos);
  EXPECT_NE(run.Out.find("  ... and 8 more (qhelp check lists them all)\n"), std::string::npos);
}

TEST(QhelpProgram, ShowFindsTopicsByNumberNameAndUniquePrefix) {
  ScratchDir dir;
  OphBuilder b;
  // Two names begin with "Open", so that prefix is ambiguous while "OPEN F" is not. The last topic
  // is left out of the index, yet its name and its prefix must still find it.
  b.Topic(1, "Overview", Line("First."))
      .Topic(2, "Open file", Line("Second."))
      .Topic(3, "Open stream", Line("Third."))
      .Topic(4, "Hidden", Line("Fourth."), false);
  std::string path = WriteFile(dir, "T.HLP", b.Build());
  struct Case {
    const char* Topic;
    int Code;
    const char* Output;  // part of standard output, or of standard error when Code is 2
  } cases[] = {
      {"3", 0, "Topic 3: Open stream\n\nThird.\n"},
      {"overview", 0, "Topic 1: Overview"},
      {"OPEN F", 0, "Topic 2: Open file"},
      {"ov", 0, "Topic 1: Overview"},
      {"open", 2, "'open' leads to 2 topics: 2 \"Open file\" 3 \"Open stream\""},
      {"hidden", 0, "Topic 4: Hidden"},  // the name `topics` shows, though not indexed
      {"hid", 0, "Topic 4: Hidden"},
      {"nothing", 2, "no topic named 'nothing'"},
      {"4", 0, "Fourth."},
      {"9", 2, "no topic 9"},
      {"", 2, "no topic named ''"},
  };
  for (const Case& c : cases) {
    QhelpRun run = RunQhelpHere({"show", path, c.Topic});
    EXPECT_EQ(run.Code, c.Code) << c.Topic << run.Err;
    // A failed lookup explains itself on standard error, so the expected code also selects the
    // stream to search.
    const std::string& text = c.Code == 0 ? run.Out : run.Err;
    EXPECT_NE(text.find(c.Output), std::string::npos) << c.Topic << ":\n" << text;
  }
}

// The bytes a file can hold that a terminal would act on: escape sequences,
// bells, carriage returns, backspaces.
TEST(QhelpProgram, NoByteOfTheFileReachesTheTerminalRaw) {
  ScratchDir dir;
  // Holds a sequence that sets the window title, one that clears the screen, a carriage return, a
  // backspace and an 8-bit CSI. The literal is split after \x9b because the digits of "31m" would
  // otherwise become part of the escape.
  std::string hostile = "\x1b]0;owned\x07\x1b[2J\r\x08\x9b" "31m";
  TphBytes b;
  // Puts the bytes in plain text, in a link's text and in a fixed row, since each may take its own
  // way to the output. 0x05 switches emphasis and 0x02 encloses a link.
  b.Topics[2] = {"Plain " + hostile + " and \x05" "bold\x05 text \x02" + hostile + "\x02.\0 fixed \x1b[1m\0"s, {3}};
  b.Topics[3] = {"Target.\0"s, {}};
  // The name carries the bytes too, because topic names are printed as well as topic text.
  b.Keywords = {{"Evil" + hostile, 2}, {"Target", 3}};
  std::string path = WriteFile(dir, "EVIL.TPH", b.Build());
  // Matches only sequences that end in "m", the kind show uses for its look. A leaked \x1b[2J is
  // therefore not removed and fails the byte check below.
  const std::regex ours("\x1b\\[[0-9;]*m");
  for (bool color : {false, true}) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"show", path, "2"}, {"info", path}, {"topics", path}, {"check", path}}) {
      QhelpRun run = RunQhelpHere(arguments, {color, color, 60});
      std::string text = std::regex_replace(run.Out + run.Err, ours, "");
      // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
      // control bytes. They are let through because UTF-8 needs them; U+2190, for example, is E2
      // 86 90.
      for (char c : text) EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) << arguments[0];
      if (arguments[0] == "show") {
        // With color off this also catches a raw \x1b[1m from the fixed row, which the pattern
        // above would have removed.
        EXPECT_EQ(color, run.Out.find("\x1b[") != std::string::npos);
        EXPECT_NE(text.find("\u2190]0;owned\u2022\u2190[2J\u266A\u25D8\u00A231m"), std::string::npos) << text;
      }
    }
  }
}

TEST(QhelpProgram, ShowOnATerminalMarksLookAndFlowsToItsWidth) {
  ScratchDir dir;
  std::string words;
  for (int i = 0; i < 20; ++i) words += "word" + std::to_string(i) + " ";
  TphBytes b;
  // The two zero bytes end the flowing row and add a blank one; the blank that follows makes the
  // last row fixed.
  b.Topics[2] = {words + "\x05" "strong\x05 \x02" "go\x02\0\0 fixed  line   kept\0"s, {3}};
  b.Topics[3] = {"Target.\0"s, {}};
  b.Keywords = {{"Start", 2}, {"Target", 3}};
  std::string path = WriteFile(dir, "T.TPH", b.Build());
  QhelpRun run = RunQhelpHere({"show", path, "start"}, {true, true, 31});
  EXPECT_EQ(run.Code, 0);
  EXPECT_NE(run.Out.find("\x1b[1mstrong\x1b[0m"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\x1b[4;36mgo\x1b[0m\x1b[36m[1]\x1b[0m"), std::string::npos) << run.Out;
  // The blank that marks a fixed row is not shown, but the runs of blanks inside it stay.
  EXPECT_NE(run.Out.find("\nfixed  line   kept\n"), std::string::npos);
  EXPECT_NE(run.Out.find("[1] go -> topic 3 \"Target\""), std::string::npos);
  std::string plain = std::regex_replace(run.Out, std::regex("\x1b\\[[0-9;]*m"), "");
  for (std::size_t at = 0, end; (end = plain.find('\n', at)) != std::string::npos; at = end + 1) {
    // Lines stay one column short of the terminal's 31. Bytes equal columns here because the text
    // is plain ASCII once the sequences are removed.
    EXPECT_LE(end - at, 30u) << plain.substr(at, end - at);
  }
  // NO_COLOR on a terminal: the same text at the terminal's width, without a sequence.
  EXPECT_EQ(RunQhelpHere({"show", path, "start"}, {true, false, 31}).Out, plain);
  // Not a terminal: the same text without any control sequence.
  QhelpRun piped = RunQhelpHere({"show", path, "start"});
  EXPECT_EQ(piped.Out.find('\x1b'), std::string::npos);
  EXPECT_NE(piped.Out.find("strong go[1]"), std::string::npos) << piped.Out;
}

TEST(QhelpProgram, TheCodePageDecidesHowHighBytesLook) {
  ScratchDir dir;
  TphBytes b;
  // The single byte 0x9B is a different character in each of the three code pages, so the output
  // shows which table was used.
  b.Topics[2] = {"Price \x9b\0"s, {}};
  b.Keywords = {{"Price", 2}};
  std::string path = WriteFile(dir, "CP.TPH", b.Build());
  struct Case {
    const char* Page;
    const char* Shown;
  } cases[] = {{"437", "Price \u00A2"}, {"850", "Price \u00F8"}, {"852", "Price \u0164"}};
  for (const Case& c : cases) {
    QhelpRun run = RunQhelpHere({"show", "--codepage", c.Page, path, "2"});
    EXPECT_NE(run.Out.find(c.Shown), std::string::npos) << c.Page << ": " << run.Out;
  }
  // The option also takes its value after an equals sign, and works when the topic is given by
  // name.
  EXPECT_NE(RunQhelpHere({"show", "--codepage=850", path, "price"}).Out.find("\u00F8"), std::string::npos);
}

TEST(QhelpProgram, CheckExitStatusFollowsTheWorstFinding) {
  ScratchDir dir;
  TphBytes clean;
  clean.Topics[2] = {"Fine text for a clean file.\0"s, {}};
  clean.Keywords = {{"Fine", 2}};
  // Both variants start as copies of the clean file and change one thing, so the status can only
  // come from that change: no keywords gives a warning, and a main topic that is not in the file
  // gives an error.
  TphBytes warned = clean;
  warned.Keywords.clear();
  TphBytes broken = clean;
  broken.MainTopic = 9;
  std::string a = WriteFile(dir, "A.TPH", clean.Build());
  std::string w = WriteFile(dir, "W.TPH", warned.Build());
  std::string e = WriteFile(dir, "E.TPH", broken.Build());
  EXPECT_EQ(RunQhelpHere({"check", a}).Code, 0);
  EXPECT_EQ(RunQhelpHere({"check", a, w}).Code, 1);
  // The file with the error stands in the middle, so neither the first nor the last file's result
  // can pass for the worst.
  EXPECT_EQ(RunQhelpHere({"check", w, e, a}).Code, 2);
  EXPECT_EQ(RunQhelpHere({"check", a, (dir / "none").string()}).Code, 2);
}

TEST(QhelpProgram, CheckJsonHoldsEveryFileAndProblem) {
  ScratchDir dir;
  TphBytes b;
  b.Topics[2] = {"Text\0"s, {}};
  // The quote and the backslash must be escaped in JSON, and topic 9 does not exist, so the name
  // is sure to appear in an error message.
  b.Keywords = {{"Quote\"and\\back", 9}};
  std::string path = WriteFile(dir, "J.TPH", b.Build());
  QhelpRun run = RunQhelpHere({"check", "--json", path, (dir / "gone").string()});
  EXPECT_EQ(run.Code, 2);
  // Compares the whole output, so field order and line breaks count. The paths go in unescaped,
  // which holds as long as the scratch directory's name has nothing JSON must escape.
  EXPECT_EQ(run.Out,
            "{\"version\": 1, \"files\": [\n"
            "  {\"file\": \"" + path + "\", \"format\": \"tph\", \"readable\": true, \"problems\": [\n"
            "      {\"topic\": null, \"severity\": \"error\", \"message\": \"keyword 1 \\\"Quote\\\"and\\\\back\\\" "
            "leads to topic 9, which is not in the file\"}\n"
            "    ], \"errors\": 1, \"warnings\": 0},\n"
            "  {\"file\": \"" + (dir / "gone").string() + "\", \"format\": null, \"readable\": false, "
            "\"error\": \"no such file\", \"errors\": 1, \"warnings\": 0, \"problems\": []}\n"
            "]}\n");
  // A name that is not UTF-8 still gives valid JSON.
  QhelpRun odd = RunQhelpHere({"check", "--json", (dir / "caf\xe9\x01").string()});
  // 0xE9 opens a three-byte UTF-8 sequence that 0x01 cannot continue, so it becomes the
  // replacement character and 0x01 gets an escape of its own.
  EXPECT_NE(odd.Out.find("caf\\ufffd\\u0001\", \"format\": null"), std::string::npos) << odd.Out;
}

}  // namespace
}  // namespace quombix::test
