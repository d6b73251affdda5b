// The link report of `qhelp check --links`: each rule shown by a small file
// that breaks only it, on a TPH file and on a POPHELP file as converted.

#include <functional>

#include "tests/qhelp/QhelpFixture.h"

namespace quombix::test {
namespace {

using namespace std::string_literals;

// One line the report must print. Topic picks the head of the line (4 gives "topic 4: ", 0 leaves
// that part out), while Phrase need only occur somewhere in it, so it can be just the start of a
// message.
struct Warning {
  int Topic;  // 0: the file
  const char* Phrase;
};

// The check's lines for the files, with the link report; status must be 1
// with warnings, 0 without.
void ExpectWarnings(const std::vector<std::string>& arguments, const std::string& path,
                    const std::vector<Warning>& expected, const std::string& label) {
  std::vector<std::string> all = {"check", "--links"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  all.push_back(path);
  QhelpRun run = RunQhelpHere(all);
  std::vector<std::string> lines;
  // Output without text gives no lines, which is what an empty `expected` asks for.
  for (std::size_t at = 0; at < run.Out.size();) {
    std::size_t end = run.Out.find('\n', at);
    lines.push_back(run.Out.substr(at, end - at));
    at = end + 1;
  }
  // Stops here when the counts differ, since the loop below indexes both lists by the same i. It
  // also means a case has to list every warning its file causes, in the order printed.
  ASSERT_EQ(lines.size(), expected.size()) << label << ":\n" << run.Out << run.Err;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // For T.TPH and topic 4 the head ends in "T.TPH: topic 4: warning: "; rfind from position 0
    // accepts it only at the very start of the line.
    std::string head = path + ": " + (expected[i].Topic > 0 ? "topic " + std::to_string(expected[i].Topic) + ": " : "") +
                       "warning: ";
    EXPECT_EQ(lines[i].rfind(head, 0), 0u) << label << ": " << lines[i];
    EXPECT_NE(lines[i].find(expected[i].Phrase), std::string::npos) << label << ": " << lines[i];
  }
  EXPECT_EQ(run.Code, expected.empty() ? 0 : 1) << label;
}

// The main topic 2 links to 3; both have a keyword. The plain check finds nothing.
TphBytes Linked() {
  TphBytes b;
  // The two \x02 enclose the link's text, and {3} holds the topic it leads to. The s suffix keeps
  // the final \0 in the string; without it the text would end before that byte.
  b.Topics[2] = {"Start here and read \x02the second\x02.\0"s, {3}};
  b.Topics[3] = {"The second topic.\0"s, {}};
  b.Keywords = {{"Overview", 2}, {"Second", 3}};
  return b;
}

// Each case changes a fresh Linked() file through Break, then names all the warnings that follow.
// An empty list means the change must stay unreported.
TEST(LinkReport, EachRuleIsShownByATphFileThatBreaksOnlyIt) {
  struct Case {
    const char* Name;
    std::function<void(TphBytes&)> Break;
    std::vector<Warning> Warnings;
    std::string Reserved = {};  // the --reserved file, when not empty
  } cases[] = {
      {"clean", [](TphBytes&) {}, {}},
      {"reached by links alone, through topics without keywords",
       [](TphBytes& b) {
         // Only topic 2 keeps a keyword here, so 3 is reached over 2 and 4 over 3: links have to
         // be followed further than one step.
         b.Topics[3] = {"On to \x02the fourth\x02.\0"s, {4}};
         b.Topics[4] = {"The fourth.\0"s, {}};
         b.Keywords = {{"Overview", 2}};
       },
       {}},
      {"unreached: no keyword, and the only link to it comes from another unreached topic",
       [](TphBytes& b) {
         // Topics 4 and 5 link to each other, so each has a link to it, yet no path starts at a
         // topic with a keyword. The literal is split because the f of "five" is a hex digit and
         // would otherwise be read as part of \x02.
         b.Topics[4] = {"Leads to \x02" "five\x02.\0"s, {5}};
         b.Topics[5] = {"Back to \x02" "four\x02.\0"s, {4}};
       },
       {{4, "nothing leads to this topic"}, {5, "nothing leads to this topic"}}},
      {"reached only by a keyword", [](TphBytes& b) { b.Topics[4] = {"Four.\0"s, {}}, b.Keywords.push_back({"Four", 4}); },
       {}},
      {"a keyword shared by two topics, in another case",
       [](TphBytes& b) { b.Keywords = {{"Overview", 2}, {"Second", 3}, {"SECOND", 2}}; },
       {{0, "keyword \"Second\" leads to topic 3 and also to topic 2 (as \"SECOND\"): the viewer always opens "
            "topic 3, the first"}}},
      {"one keyword twice for one topic", [](TphBytes& b) { b.Keywords.push_back({"second", 3}); }, {}},
      {"a link of blanks",
       [](TphBytes& b) { b.Topics[2].Text = "Start here and read \x02 \xFF \x02.\0"s; },
       {{2, "link 1 to topic 3 has only blanks for its text"}}},
      {"a reserved word as a keyword, in another case",
       [](TphBytes& b) { b.Keywords.push_back({"WRITE", 3}); },
       {{0, "keyword \"WRITE\" (topic 3) is the reserved word \"Write\": Ctrl+F1"}}, "Write\n"},
      {"a keyword that begins with a reserved word",
       [](TphBytes& b) { b.Keywords.push_back({"WriteLn", 3}); },
       {{0, "keyword \"WriteLn\" (topic 3) begins with the reserved word \"Write\""}}, "Write\n"},
      {"the equal keyword is what Ctrl+F1 finds, not the first that begins with the word",
       [](TphBytes& b) { b.Keywords = {{"Overview", 2}, {"Writeln", 3}, {"write", 2}}; },
       {{0, "keyword \"write\" (topic 2) is the reserved word \"Write\""}}, "  Write \r\n\nwrite\n"},
      {"keywords shorter than, or unlike, the reserved words",
       [](TphBytes& b) { b.Keywords.push_back({"Writ", 3}); }, {}, "Write\nbegin\nSecondary\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    TphBytes b = Linked();
    c.Break(b);
    std::vector<std::string> arguments;
    // Without words the option is left out, and the case runs with --links alone.
    if (!c.Reserved.empty()) {
      // Written byte for byte, so a case can try the file's format too: "  Write \r\n\nwrite\n"
      // has blanks, a CR, an empty line and a repeated word, and still one warning is expected.
      std::string words = WriteFile(dir, "words.txt", std::vector<std::uint8_t>(c.Reserved.begin(), c.Reserved.end()));
      arguments = {"--reserved", words};
    }
    ExpectWarnings(arguments, WriteFile(dir, "T.TPH", b.Build()), c.Warnings, c.Name);
  }
}

// A POPHELP file is judged as its conversion would be: the index entries and
// the indexed names lead to topics, and the converted file reports the same
// topic (numbered from 2 there).
TEST(LinkReport, APophelpFileReportsWhatItsConversionWould) {
  ScratchDir dir;
  OphBuilder b;
  // Topic 1 is indexed and links to 2, which covers both. Topic 4 is reached through Index alone,
  // and 3 by nothing.
  b.Topic(1, "Overview", Line("See " + Xref(2, "Usage") + "."))
      .Topic(2, "Usage", Line("How to run it."), /*indexed=*/false)
      .Topic(3, "Hidden", Line("Nothing links here."), /*indexed=*/false)
      .Topic(4, "Listed", Line("Reached by the index, with " + Xref(1, "   ") + "."), /*indexed=*/false)
      .Index({4});
  std::string source = WriteFile(dir, "LIB.HLP", b.Build());
  // The order matters: the blank link of topic 4 is expected ahead of the unreached topic 3.
  ExpectWarnings({}, source, {{4, "link 1 to topic 1 has only blanks"}, {3, "nothing leads to this topic \"Hidden\""}},
                 "source");
  std::string converted = Convert(dir, "LIB.HLP", "LIB.TPH");
  // Each number is one higher than in the source: topic 4 with its link to 1 becomes 5 with a link
  // to 2, and the unreached 3 becomes 4.
  ExpectWarnings({}, converted, {{5, "link 1 to topic 2 has only blanks"}, {4, "nothing leads to this topic"}},
                 "converted");
}

TEST(LinkReport, ReservedWordsComeFromAReadableFile) {
  ScratchDir dir;
  std::string file = WriteFile(dir, "T.TPH", Linked().Build());
  // A word file that can't be read ends the run with 2, not the 1 of warnings, and no report on
  // T.TPH is printed.
  QhelpRun missing = RunQhelpHere({"check", "--reserved", (dir / "none.txt").string(), file});
  EXPECT_EQ(missing.Code, 2);
  EXPECT_EQ(missing.Err, "qhelp check: " + (dir / "none.txt").string() + ": no such file\n");
  EXPECT_EQ(missing.Out, "");
  // --reserved stands last so that nothing is left to be its value; before `file` it would take
  // that path.
  QhelpRun noValue = RunQhelpHere({"check", file, "--reserved"});
  EXPECT_EQ(noValue.Code, 2);
  EXPECT_NE(noValue.Err.find("--reserved needs a value"), std::string::npos);
  // --reserved=FILE alone asks for the whole report, here in JSON.
  std::string words = WriteFile(dir, "words.txt", {'S', 'e', 'c', '\n'});
  // "Sec" begins the keyword "Second" of Linked(). A warning about the file, Topic 0 in the cases
  // above, has null as its topic in JSON.
  QhelpRun json = RunQhelpHere({"check", "--json", "--reserved=" + words, file});
  EXPECT_EQ(json.Code, 1);
  EXPECT_NE(json.Out.find("{\"topic\": null, \"severity\": \"warning\", \"message\": \"keyword \\\"Second\\\" (topic 3) "
                          "begins with the reserved word \\\"Sec\\\""),
            std::string::npos)
      << json.Out;
  EXPECT_NE(json.Out.find("\"errors\": 0, \"warnings\": 1}"), std::string::npos) << json.Out;
}

}  // namespace
}  // namespace quombix::test
