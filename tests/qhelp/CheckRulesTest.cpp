// Every rule of `qhelp check`, each shown by a small file that breaks only it.

#include <functional>
#include <regex>

#include "tests/qhelp/QhelpFixture.h"
#include "tests/support/LargeHelp.h"
#include "writer/TphFormat.h"

namespace quombix::test {
namespace {

using namespace std::string_literals;

// A problem as expected: "topic N: error: phrase" or "warning: phrase" for
// the file; the line must hold the phrase.
struct Expected {
  int Topic;  // 0: the file, TopicZero: topic 0
  bool Error;
  // Looked up anywhere in the line after the head has been checked, so a case gives just enough of
  // the message to identify its rule.
  const char* Phrase;
};

// Topic 0 needs a value of its own because 0 in Expected already stands for the whole file.
// ExpectProblems turns any negative number back into "topic 0".
constexpr int TopicZero = -1;

// Runs check on the file and compares its output line by line, in order, so a case lists its
// problems in the order they are printed. An extra line fails as surely as a missing one, which is
// what proves that a file breaks only the rule meant. The label names the case in each failure.
void ExpectProblems(const std::string& path, const std::vector<Expected>& expected, const std::string& label) {
  QhelpRun run = RunQhelpHere({"check", path});
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < run.Out.size();) {
    std::size_t end = run.Out.find('\n', at);
    lines.push_back(run.Out.substr(at, end - at));
    at = end + 1;
  }
  // The loop below indexes both lists by the same i, so it may run only when the sizes agree. A
  // failed ASSERT returns from this function alone, and the caller's loop goes on with the next
  // case.
  ASSERT_EQ(lines.size(), expected.size()) << label << ":\n" << run.Out;
  bool anyError = false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    // The line must start with this head. For a path of T.TPH, a warning on topic 3 gives "T.TPH:
    // topic 3: warning: ", and one on the whole file gives "T.TPH: warning: ".
    std::string head = path + ": " + (e.Topic != 0 ? "topic " + std::to_string(e.Topic < 0 ? 0 : e.Topic) + ": " : "") +
                       (e.Error ? "error: " : "warning: ");
    EXPECT_EQ(lines[i].rfind(head, 0), 0u) << label << ": " << lines[i];
    EXPECT_NE(lines[i].find(e.Phrase), std::string::npos) << label << ": " << lines[i];
    anyError = anyError || e.Error;
  }
  // The exit status follows the worst problem: 0 for none, 1 for warnings alone, 2 as soon as one
  // is an error.
  EXPECT_EQ(run.Code, expected.empty() ? 0 : anyError ? 2 : 1) << label;
}

// A text of `length` bytes in short words, which the viewer wraps.
std::string Words(std::size_t length) {
  // Seven letters and a blank repeat: Words(10) is "xxxxxxx xx". The length is exact, so
  // Words(65533) with one closing byte makes the 65534 bytes that a case needs.
  std::string text;
  while (text.size() < length) text += text.size() % 8 == 7 ? ' ' : 'x';
  return text;
}

// Two topics, a link from the first to the second, both reachable by keyword.
TphBytes CleanTph() {
  TphBytes b;
  // The two 0x02 bytes enclose the link's text, and the single entry in the list, 3, is its
  // target. Cases that change only one of the two make them disagree. Topic 3 holds an empty line
  // and then a line that starts with a blank, which makes it a fixed line.
  b.Topics[2] = {"A first topic that leads to \x02the second\x02.\0"s, {3}};
  b.Topics[3] = {"The second topic.\0\0 fixed line\0"s, {}};
  b.Keywords = {{"First", 2}, {"Second", 3}};
  return b;
}

// Break changes the builder before the file is built, so what it leaves alone stays consistent.
// Damage that the builder cannot express is done on the finished bytes in
// DamagedTphRecordsAreErrors.
struct TphCase {
  const char* Name;
  std::function<void(TphBytes&)> Break;
  std::vector<Expected> Problems;
};

// The first two cases expect no problem, which shows that the clean file is clean both plain and
// compressed; without them a warning in a later case could come from the file itself. Some
// literals are split, as in "a\x03" "b", because a hex escape takes in all the hex digits that
// follow and would swallow the b.
TEST(CheckRules, EachTphRuleIsShownByAFileThatBreaksOnlyIt) {
  const TphCase cases[] = {
      {"clean", [](TphBytes&) {}, {}},
      {"compressed and clean",
       [](TphBytes& b) {
         b.Kind = 2;
         // Fourteen characters, for the codes 0 to 13. The remaining two values of a half byte, 14
         // and 15, introduce a repeat and a character spelled out.
         b.Chars = {0x00, 'e', 't', ' ', 'o', 'i', 'c', 'n', 's', 'h', 'p', 'd', 'r', 'f'};
       },
       {}},
      {"under 128 bytes",
       [](TphBytes& b) {
         // All that can go is taken away to get below 128 bytes: one topic with a text of two
         // bytes and no link, one keyword, a title of one letter. Topic 2 needs the slots 0, 1 and
         // 2, hence a SlotCount of 3.
         b.Topics.erase(3);
         b.Topics[2] = {"A\0"s, {}};
         b.Keywords = {{"A", 2}};
         b.Title = "T";
         b.SlotCount = 3;
       },
       {{0, false, "under 128 bytes"}}},
      {"text at 8 MiB",
       [](TphBytes& b) { b.Padding = 0x800000; },
       {{2, false, "8 MiB"}, {3, false, "8 MiB"}}},
      {"empty keyword", [](TphBytes& b) { b.Keywords.insert(b.Keywords.begin(), {"", 2}); },
       {{0, false, "keyword 1 is empty"}}},
      {"empty index record", [](TphBytes& b) { b.EmptyIndexRecord = true; },
       {{0, false, "keyword index record is empty"}, {0, false, "no keyword"}}},
      {"empty cross-reference record", [](TphBytes& b) { b.Topics[3].EmptyXrefRecord = true; },
       {{3, false, "cross-reference record is empty"}}},
      {"empty text record", [](TphBytes& b) { b.Topics[3].Text.clear(); },
       {{3, false, "text record is empty"}}},
      {"text of 65534 bytes", [](TphBytes& b) { b.Topics[3].Text = Words(65533) + '\0'; },
       {{3, false, "65534 bytes or more"}}},
      {"compression kind 1", [](TphBytes& b) { b.Kind = 1; }, {{0, false, "compression kind 1"}}},
      {"no keyword", [](TphBytes& b) { b.Keywords.clear(); }, {{0, false, "no keyword"}}},
      {"viewer codes", [](TphBytes& b) { b.Topics[3].Text = "a\x03" "b\x06" "c\x0A" "d\x0B" "e\x10\x10\0"s; },
       {{3, false, "0x03 once: gives the wrapped lines after it a hanging indent at its column; 0x06 once: is "
                   "not shown, and shows the byte after it as a character, whatever it means; 0x0A once: "
                   "centres its line; 0x0B once: pushes its line to the right edge; 0x10 2 times: is not shown, "
                   "and switches off wrapping until the next 0x10"}}},
      {"topic 0",
       [](TphBytes& b) {
         // The keyword gives topic 0 a way in, so the warning must come from its number and not
         // from its being out of reach. The next case leads to it as the main topic instead.
         b.Topics[0] = {"Zero.\0"s, {}};
         b.Keywords.push_back({"Zero", 0});
       },
       {{TopicZero, false, "never lists topic 0, so it cannot be shown"}}},
      {"main topic 0",
       [](TphBytes& b) {
         b.Topics[0] = {"Zero.\0"s, {}};
         b.MainTopic = 0;
       },
       {{TopicZero, false, "cannot be shown (it is the main topic)"}}},
      {"0x0D merges lines", [](TphBytes& b) { b.Topics[3].Text = "a\x0D" "b\0"s; },
       {{3, false, "two lines merge"}}},
      {"odd 0x10", [](TphBytes& b) { b.Topics[3].Text = "a\x10 b\0"s; },
       {{3, false, "0x10 once"}, {3, false, "odd number of 0x10"}}},
      {"link ends in 0x06", [](TphBytes& b) { b.Topics[2].Text = "To \x02the second\x06\x02.\0"s; },
       {{2, false, "ends in byte 0x06"}}},
      {"link without text", [](TphBytes& b) { b.Topics[2].Text = "To \x02\x02.\0"s; },
       {{2, false, "link 1 has no text"}}},
      {"links and list differ", [](TphBytes& b) { b.Topics[2].Xrefs = {3, 3}; },
       {{2, true, "1 link but its cross-reference list 2 targets"}}},
      {"unclosed link", [](TphBytes& b) { b.Topics[2].Text = "To \x02the second.\0"s; },
       {{2, true, "unclosed link"}}},
      {"link to a missing topic", [](TphBytes& b) { b.Topics[2].Xrefs = {9}; },
       {{2, true, "leads to topic 9, which is not in the file"}}},
      {"keyword to a missing topic", [](TphBytes& b) { b.Keywords.push_back({"Third", 9}); },
       {{0, true, "\"Third\" leads to topic 9"}}},
      {"main topic missing", [](TphBytes& b) { b.MainTopic = 7; }, {{0, true, "main topic 7"}}},
      {"text longer than the header says", [](TphBytes& b) { b.MaxTextSize = 35; },
       {{2, true, "largest text size"}}},
      {"a run of empty records", [](TphBytes& b) { b.Gap.assign(3000, 0); },
       {{0, true, "1000 more header record(s)"}}},
      {"a fixed line the viewer cuts", [](TphBytes& b) { b.Topics[3].Text = "a\0 "s + std::string(299, 'b') + "\0"s; },
       {{3, false, "1 line that the Free Pascal IDE's viewer cuts after 254 characters (first: line 2, a fixed line "
                   "of 300 characters)"}}},
      {"a word the viewer cuts", [](TphBytes& b) { b.Topics[3].Text = "a " + std::string(300, 'b') + "\0"s; },
       {{3, false, "(first: line 1, a wrapped line with a word that reaches 300 characters)"}}},
      {"end-of-text byte in a plain text", [](TphBytes& b) { b.Topics[3].Text = "a\x01" "b\0"s; },
       {{3, true, "end-of-text byte"}}},
  };
  // Each case gets a new directory and a new clean builder, so no change carries over to the next
  // one.
  for (const TphCase& c : cases) {
    ScratchDir dir;
    TphBytes b = CleanTph();
    c.Break(b);
    ExpectProblems(WriteFile(dir, "T.TPH", b.Build()), c.Problems, c.Name);
  }
}

// Damage that only bytes can show: each case patches a clean file.
TEST(CheckRules, DamagedTphRecordsAreErrors) {
  struct Case {
    const char* Name;
    // Receives the finished bytes and the builder they came from, whose TopicOffsets tell where
    // each topic's text record starts. A record is one byte of kind, two bytes of length with the
    // low byte first, and then the body, so the record after the one at `at` starts at at + 3 +
    // length.
    std::function<void(std::vector<std::uint8_t>&, const TphBytes&)> Damage;
    std::vector<Expected> Problems;
  } cases[] = {
      {"slot not at a text record",
       [](std::vector<std::uint8_t>& f, const TphBytes& b) { f[b.TopicOffsets.at(3)] = 4; },
       {{3, true, "is a keyword index record, not a text record"}}},
      {"slot at a record of no known kind",
       [](std::vector<std::uint8_t>& f, const TphBytes& b) { f[b.TopicOffsets.at(3)] = 9; },
       {{3, true, "is of unknown kind 9, not a text record"}}},
      {"slot far outside the file",  // no viewer warning for a text that is not there
       [](std::vector<std::uint8_t>& f, const TphBytes&) {
         // Slots are three bytes each, low byte first, and start at byte 75, so topic 3 has the
         // bytes 84 to 86. 00 00 F0 reads as 0xF00000, which is beyond 8 MiB as well as outside
         // the file, yet just the error is expected.
         f[75 + 3 * 3] = 0x00, f[76 + 3 * 3] = 0x00, f[77 + 3 * 3] = 0xF0;
       },
       {{3, true, "lies outside the file"}}},
      {"slot outside the file",
       [](std::vector<std::uint8_t>& f, const TphBytes&) {
         // F0 FF 7F reads as 0x7FFFF0, 16 bytes below 8 MiB: outside this small file, but not in
         // the range that the 8 MiB warning is about.
         f[75 + 3 * 3] = 0xF0, f[76 + 3 * 3] = 0xFF, f[77 + 3 * 3] = 0x7F;
       },
       {{3, true, "lies outside the file"}}},
      {"cross-reference record missing",
       [](std::vector<std::uint8_t>& f, const TphBytes& b) {
         // The record behind topic 2's text is its cross-reference record. Giving it kind 2, the
         // kind of a text record, leaves the text without its list while every length still fits.
         std::uint32_t at = b.TopicOffsets.at(2);
         f[at + 3 + (f[at + 1] | f[at + 2] << 8)] = 2;
       },
       {{2, true, "not followed by a cross-reference record"}}},
      {"cross-reference length off",
       [](std::vector<std::uint8_t>& f, const TphBytes& b) {
         std::uint32_t at = b.TopicOffsets.at(2);
         // One byte further is the low byte of the cross-reference record's length. The count
         // inside the record stays 1, so length and count contradict each other.
         f[at + 3 + (f[at + 1] | f[at + 2] << 8) + 1] = 7;
       },
       {{2, true, "7 bytes for 1 references"}}},
      {"file cut inside a topic", [](std::vector<std::uint8_t>& f, const TphBytes&) { f.resize(f.size() - 4); },
       {{3, true, "runs past the end of the file"}}},
      {"signature damaged", [](std::vector<std::uint8_t>& f, const TphBytes&) { f[26] = 'X'; },
       {{0, true, "signature"}}},
      {"unknown record kind",
       [](std::vector<std::uint8_t>& f, const TphBytes&) { f[70 + 5 + 3 * 10] = 9; },
       {{0, true, "unknown record kind 9 at 0x69"},
        {0, true, "no keyword index record"},
        {0, true, "no titles record"},
        {0, false, "no keyword"}}},
  };
  // Build comes before Damage because the cases patch finished bytes at the offsets the builder
  // reports. The last case damages the record at 70 + 5 + 3 * 10 = 105, the 0x69 of its message;
  // the records from there on are not recognised, so the keyword index and the titles are reported
  // missing as well.
  for (const Case& c : cases) {
    ScratchDir dir;
    TphBytes b = CleanTph();
    b.Title = "T";
    std::vector<std::uint8_t> file = b.Build();
    c.Damage(file, b);
    ExpectProblems(WriteFile(dir, "T.TPH", file), c.Problems, c.Name);
  }
}

// A huge file of empty records (here sparse: 1 TiB of zeros) is read no
// further than a TPH file's offsets reach.
TEST(CheckRules, RecordsArePassedOverNoFurtherThan16MiB) {
  ScratchDir dir;
  TphBytes b = CleanTph();
  std::vector<std::uint8_t> prefix = b.Build();
  // Cut at byte 40, the file keeps its beginning, and the header record that should follow is read
  // from the zeros added below: a length of 0 where 9 is expected.
  prefix.resize(40);
  std::string path = WriteFile(dir, "HUGE.TPH", prefix);
  std::error_code failed;
  // Extending a file this way fills it with zeros, which many file systems store as a hole without
  // using disk space. Where the size is refused, the test is skipped. The cast makes the shift 64
  // bits wide, since 1 << 40 does not fit an int.
  std::filesystem::resize_file(path, std::uintmax_t(1) << 40, failed);
  if (failed) GTEST_SKIP() << "no sparse file of 1 TiB here";
  QhelpRun run = RunQhelpHere({"check", path});
  EXPECT_EQ(run.Code, 2);
  EXPECT_EQ(run.Out, path + ": error: the header record is 0 bytes, not 9\n");
  std::filesystem::remove(path);
}

// The bodies are codes of half a byte, the low half first. 1 is 'A' in the table below, so 0x11
// 0x11 is four letters and no end. 0x1F is the escape F and half of a character, cut off there.
// With 0x00 after it the character is complete: 1 and 0 give 0x01, the end of text, and the two
// bytes left over are the error.
TEST(CheckRules, CompressedTextThatCannotBeDecodedIsAnError) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Body;
    const char* Phrase;
  } cases[] = {
      {"no end-of-text", {0x11, 0x11}, "no end-of-text"},
      {"escape cut off", {0x1F}, "ends inside a code"},
      {"bytes after the end", {0x1F, 0x00, 0x00, 0x00}, "2 bytes after its end"},
      {"runs past 65535 bytes", {}, "longer than 65535"},
  };
  // Runs of 17 'A's, two per three bytes.
  for (int i = 0; i < 2000; ++i) cases[3].Body.insert(cases[3].Body.end(), {0xFE, 0xE1, 0x1F});
  // The last body repeats FE E1 1F, read as E F 1 E F 1: twice "repeat, 15 + 2 times, 'A'". That
  // is 34 letters per three bytes, so 2000 rounds give 68,000 characters from only 6000 bytes,
  // past 65535 while the record's own length still fits its two bytes.
  for (const Case& c : cases) {
    ScratchDir dir;
    TphBytes b = CleanTph();
    b.Kind = 2;
    b.Chars = {0x00, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M'};
    b.Topics[3] = {"ABC\0"s, {}};
    std::vector<std::uint8_t> file = b.Build();
    std::uint32_t at = b.TopicOffsets.at(3);
    // Topic 3's text record is replaced: the bytes before it are kept, a new record with the
    // case's body is put in, and what followed the old one is added again. Topic 3 is the last
    // topic, so the change in length moves no other topic and its slot stays right.
    std::vector<std::uint8_t> patched(file.begin(), file.begin() + at);
    patched.push_back(2);
    // The length goes in with its low byte first: 6000 is 0x1770 and is stored as 70 17.
    patched.push_back(static_cast<std::uint8_t>(c.Body.size()));
    patched.push_back(static_cast<std::uint8_t>(c.Body.size() >> 8));
    patched.insert(patched.end(), c.Body.begin(), c.Body.end());
    std::uint32_t xref = at + 3 + (file[at + 1] | file[at + 2] << 8);
    patched.insert(patched.end(), file.begin() + xref, file.end());
    ExpectProblems(WriteFile(dir, "T.TPH", patched), {{3, true, c.Phrase}}, c.Name);
  }
}

// Two topics that link to each other, both indexed and in the index.
OphBuilder CleanPophelp() {
  OphBuilder b;
  // Topic 1 has an emphasised phrase and a reference to topic 2, which refers back, so a case can
  // replace the text of topic 2 without touching topic 1.
  b.Topic(1, "Alpha", Line(Emph("Alpha")) + Line("Leads to " + Xref(2, "Beta") + "."))
      .Topic(2, "Beta", Line("Back to " + Xref(1, "Alpha") + "."))
      .Index({1, 2});
  return b;
}

struct OphCase {
  const char* Name;
  // Works on a fresh CleanPophelp builder. Cases that need bytes the builder would not write by
  // itself, such as a name offset or a topic entry pointing elsewhere, override them there.
  std::function<void(OphBuilder&)> Break;
  std::vector<Expected> Problems;
};

// Names of ten characters make a line of 14 bytes per index entry in the
// generated index topic (two link marks, the name, one blank, the line end),
// and the topic ends with one more line end: 4681 entries give 65535 bytes.
constexpr std::uint16_t IndexEntriesFor65535 = 4681;

void LongIndex(OphBuilder& b, std::uint16_t entries) {
  std::vector<std::uint16_t> index;
  // The entries alternate between topics 1 and 2, so two topics are enough for an index of any
  // length. Both names have ten characters, which the 14 bytes per entry rely on: 4681 * 14 + 1 =
  // 65535, and one entry more gives 65549.
  for (std::uint16_t k = 0; k < entries; ++k) index.push_back(static_cast<std::uint16_t>(1 + k % 2));
  b.Name(1, "AlphaAlpha").Name(2, "BetaBetaBe").Index(index);
}

TEST(CheckRules, EachPophelpRuleIsShownByAFileThatBreaksOnlyIt) {
  std::string fixedLines;
  // Lines that start with blanks grow when converted: in a case below, two blanks and 300 letters
  // become a fixed line of 303 characters. Over 16000 short lines this growth adds up and takes
  // the converted text over the limit.
  for (int i = 0; i < 16000; ++i) fixedLines += Line("  a");
  // In the hand-written references, byte 4 opens, two bytes give the topic with the low byte
  // first, byte 5 starts the text and another 5 closes it. "\x04\x01\x00X" has an X where the
  // first 5 belongs, and the case after it lacks the closing one. The last two length cases for
  // the index topic stand on both sides of the limit: 65535 bytes still fit a TPH file, 65549 do
  // not.
  const OphCase cases[] = {
      {"clean", [](OphBuilder&) {}, {}},
      {"malformed cross reference", [](OphBuilder& b) { b.Text(2, Line("Back") + "\x04\x01\x00X"s); },
       {{2, false, "Internal logic error!!"}}},
      {"unclosed cross reference", [](OphBuilder& b) { b.Text(2, Line("Back") + "\x04\x01\x00\x05" "Alpha"s); },
       {{2, false, "no closing 5"}}},
      {"reference to a topic without text",
       [](OphBuilder& b) { b.Text(2, Line("To " + Xref(9, "nowhere"))); },
       {{2, false, "lead to topics without text (first: topic 9)"}}},
      {"reference text cut", [](OphBuilder& b) { b.Text(2, Line("To " + Xref(1, std::string(254, 'a')))); },
       {{2, false, "longer than 253 characters"}}},
      {"code byte shown as ^G", [](OphBuilder& b) { b.Text(2, Line("Bell \x07 here")); },
       {{2, false, "0x07 as ^G"}}},
      {"topic too large for TPH", [&](OphBuilder& b) { b.Text(2, fixedLines); },
       {{2, false, "too large for a TPH file"}}},
      {"topic of 65534 bytes", [](OphBuilder& b) { b.Text(2, Words(65533) + "\r"); },
       {{2, false, "65534 bytes or more"}}},
      {"long index name", [](OphBuilder& b) { b.Name(2, std::string(35, 'B')); },
       {{2, false, "cut unless it shares"}}},
      {"index name over 38", [](OphBuilder& b) { b.Name(2, std::string(39, 'B')); },
       {{2, false, "at most 38"}}},
      {"indexed empty name", [](OphBuilder& b) { b.Name(2, ""); },
       {{0, false, "index entry 2 has an empty name"}, {2, false, "indexed but empty"}}},
      {"index entry outside the topics", [](OphBuilder& b) { b.Index({1, 2, 9}); },
       {{0, true, "index entry 3 names topic 9, outside 1 to 2"}}},
      {"index entry to a topic without text",
       [](OphBuilder& b) { b.Name(3, "Gamma").NoText(3).Index({1, 2, 3}); },
       {{0, false, "index entry 3 \"Gamma\" leads to topic 3, which has no text"}}},
      {"name outside the name block", [](OphBuilder& b) { b.Text(3, Line("x")).Name(3, "G", false).NameOffset(3, 0x7000); },
       {{3, true, "outside the name block"}}},
      {"text past the end of the file", [](OphBuilder& b) { b.Text(3, Line("x")).TopicEntry(3, 0x100000, 4); },
       {{3, true, "past the end of the file"}}},
      {"reference to a topic past the end of the file",
       [](OphBuilder& b) { b.Text(2, Line("To " + Xref(3, "Gamma"))).Text(3, Line("x")).TopicEntry(3, 0x100000, 4); },
       {{2, false, "lead to topics without text (first: topic 3)"}, {3, true, "past the end of the file"}}},
      {"no keyword", [](OphBuilder& b) { b.Name(1, "Alpha", false).Name(2, "Beta", false).Index({}); },
       {{0, false, "no keyword"}}},
      {"viewer codes after conversion", [](OphBuilder& b) { b.Text(2, Line("a " + Literal(0x10) + Literal(0x10))); },
       {{2, false, "0x10 2 times"}}},
      {"reference text ends in 0x06", [](OphBuilder& b) { b.Text(2, Line(Xref(1, "Alpha\x06"))); },
       {{2, false, "end in byte 0x06"}}},
      {"reference without text", [](OphBuilder& b) { b.Text(2, Line("To " + Xref(1, ""))); },
       {{2, false, "have no text"}}},
      {"a converted line the viewer cuts", [](OphBuilder& b) { b.Text(2, Line("  " + std::string(300, 'b'))); },
       {{2, false, "converted, its text has 1 line that the Free Pascal IDE's viewer cuts after 254 characters "
                   "(first: line 1, a fixed line of 303 characters)"}}},
      {"index topic of 65535 bytes", [](OphBuilder& b) { LongIndex(b, IndexEntriesFor65535); },
       {{0, false, "the generated index topic would be 65535 bytes; the Free Pascal IDE fails"}}},
      {"index topic too large for TPH", [](OphBuilder& b) { LongIndex(b, IndexEntriesFor65535 + 1); },
       {{0, false, "the generated index topic would be 65549 bytes, too large for a TPH file"}}},
      {"index name with a viewer code", [](OphBuilder& b) { b.Name(2, "Be\x0Bta"); },
       {{0, false, "the generated index topic holds bytes that the Free Pascal IDE's viewer takes for its own "
                   "codes: 0x0B once: pushes its line to the right edge"}}},
      {"index name with a code byte", [](OphBuilder& b) { b.Name(2, "Be\x01ta"); },
       {{0, false, "in index names are shown as \"^\" and a character in the generated index topic (first: "
                   "0x01 as ^A)"}}},
      {"index name ending in 0x06", [](OphBuilder& b) { b.Name(2, "Beta\x06"); },
       {{0, false, "1 index name(s) end in byte 0x06"}}},
  };
  for (const OphCase& c : cases) {
    ScratchDir dir;
    OphBuilder b = CleanPophelp();
    c.Break(b);
    ExpectProblems(WriteFile(dir, "P.HLP", b.Build()), c.Problems, c.Name);
  }
}

// The pre-flight's index topic is the one the conversion writes.
TEST(CheckRules, ThePredictedIndexTopicIsTheConvertedOne) {
  ScratchDir dir;
  OphBuilder b = CleanPophelp();
  LongIndex(b, IndexEntriesFor65535);
  WriteFile(dir, "P.HLP", b.Build());
  // The same 65535 bytes that the check foretells for the source must turn up in the converted
  // file. There the index is topic 4, behind the two converted topics, and its size is the one
  // problem expected.
  std::string converted = Convert(dir, "P.HLP", "P.TPH");
  ExpectProblems(converted, {{4, false, "its text is 65535 bytes"}}, "converted");
}

// Sources whose conversion passes 8 MiB: the pre-flight names the topics
// that would lie there, at the offsets the converted file has them.
TEST(CheckRules, ConvertedTopicsPast8MiBAreFoundBeforeConverting) {
  // 200 topics on one text of 40,000 bytes that codes badly (few characters
  // repeat): the shared text is walked once by the check, but the
  // conversion writes it 200 times.
  std::string varied;
  for (std::uint32_t i = 0; varied.size() < 40000; ++i) {
    // Every 60th byte ends a line, other bytes at every seventh place are blanks, and the rest
    // step through the 94 characters from '!' to '~'. As 37 and 94 have no common factor, the
    // steps reach all of them before repeating, so no small set of characters dominates and there
    // are no runs to shorten.
    varied += i % 60 == 59 ? '\r' : i % 7 == 6 ? ' ' : static_cast<char>('!' + (i * 37) % 94);
  }
  OphBuilder shared;
  shared.Topic(1, "One", varied).TopicCount(200);
  // This first Build serves to learn where the text of topic 1 lies. The entries of topics 2 to
  // 200 are then pointed at it, and the file is built again for the test. TopicCount has already
  // made room for 200 entries, so the offset stays valid. Written out 200 times, the text is
  // 8,000,000 bytes, below 8 MiB (8,388,608) until its coding adds to it.
  OphLayout layout;
  (void)shared.Build(&layout);
  for (std::uint16_t t = 2; t <= 200; ++t) shared.TopicEntry(t, layout.TextOffset[0], layout.TextSize[0]);
  const std::pair<const char*, std::vector<std::uint8_t>> sources[] = {
      {"BIG.HLP", BuildLargeHelp(12'000'000, 3)},
      {"SHARED.HLP", shared.Build()},
  };
  // "N 0xOFFSET" for each topic past 8 MiB, in the converted file's numbers.
  auto past8MiB = [](const std::string& out, const std::string& pattern) {
    std::vector<std::string> found;
    // The pattern must have exactly two groups in use, the topic number and then the offset. Both
    // sides are reduced to the same form, such as "150 0x812345", so messages with different
    // wording can be compared.
    std::regex line(pattern);
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
      found.push_back((*it)[1].str() + " " + (*it)[2].str());
    }
    return found;
  };
  for (const auto& [name, bytes] : sources) {
    ScratchDir dir;
    WriteFile(dir, name, bytes);
    // The default output name: the file's title, which the titles record
    // holds, is its base.
    std::string tph = Convert(dir, name, std::filesystem::path(name).replace_extension(".TPH").string());
    QhelpRun source = RunQhelpHere({"check", (dir / name).string()});
    QhelpRun converted = RunQhelpHere({"check", tph});
    std::vector<std::string> predicted = past8MiB(
        source.Out, R"(: topic \d+: warning: converted \(as topic (\d+)\), its text would lie at (0x[0-9A-F]+), )"
                    R"(at or beyond 8 MiB)");
    // The generated index topic has no number in the source, so its warning has a form of its own
    // and is collected separately. It is added at the end because it follows the other topics in
    // the converted file.
    std::vector<std::string> index = past8MiB(
        source.Out, R"(: warning: converted, the generated index topic \(topic (\d+)\) would lie at (0x[0-9A-F]+), )");
    predicted.insert(predicted.end(), index.begin(), index.end());
    std::vector<std::string> actual =
        past8MiB(converted.Out, R"(: topic (\d+): warning: its text lies at (0x[0-9A-F]+), at or beyond 8 MiB)");
    // Two empty lists would be equal too, so this makes sure that the comparison below has
    // something to compare.
    EXPECT_FALSE(actual.empty()) << name << ": the converted file reaches 8 MiB";
    EXPECT_EQ(predicted, actual) << name;
    // These are warnings alone, so the status is 1: the source itself has no error.
    EXPECT_EQ(source.Code, 1) << name;
  }
}

TEST(CheckRules, PophelpLimitsOfTheWholeFile) {
  {
    ScratchDir dir;
    OphBuilder b;
    // A source of n topics gets its index topic as number n + 2, as the 4 for two topics above
    // shows. The last t is MaxTopicSlots - 1, which would put the index topic at MaxTopicSlots +
    // 1.
    for (std::uint32_t t = 1; t + 2 <= MaxTopicSlots + 1; ++t) b.Text(static_cast<std::uint16_t>(t), "x");
    b.Name(1, "One");
    ExpectProblems(WriteFile(dir, "P.HLP", b.Build()), {{0, false, "too many for a TPH file"}}, "topics");
  }
  {
    ScratchDir dir;
    OphBuilder b;
    std::string text = Words(60000) + "\r";
    // 280 texts of 60,001 bytes are 16,800,280 bytes, just over the 16,777,216 that offsets of
    // three bytes can reach; 279 would stay below. The name given to topic 1 provides a keyword,
    // so the warning about having none stays away.
    for (std::uint16_t t = 1; t <= 280; ++t) b.Text(t, text);
    b.Name(1, "One");
    ExpectProblems(WriteFile(dir, "P.HLP", b.Build()), {{0, false, "beyond the TPH format's 16 MiB"}}, "size");
  }
  // Records of the keyword index: each case is refused by the conversion too.
  struct IndexCase {
    const char* Name;
    std::function<void(OphBuilder&)> Make;
    // The phrase of the check's warning. The converter's own message is the same for both cases
    // and is compared in the loop below.
    const char* Phrase;
  } cases[] = {
      {"keyword index record",
       [](OphBuilder& b) {
         // 2040 names of 31 letters, in no order, so front coding saves little.
         std::uint32_t seed = 1;
         for (std::uint16_t t = 1; t <= 2040; ++t) {
           std::string name;
           for (int i = 0; i < 31; ++i) {
             // A generator with a fixed start gives the same names on each run. The unsigned
             // product wraps at 32 bits by definition, and the letter is taken from the upper half
             // because the low bits of such a generator repeat after few steps. The letters alone
             // come to 2040 * 31 = 63,240 bytes, close to the 65535 a record can hold.
             seed = seed * 1103515245u + 12345u;
             name += static_cast<char>('A' + (seed >> 16) % 26);
           }
           b.Topic(t, name, Line("x"));
         }
       },
       "the keyword index record would be"},
      {"titles record",
       [](OphBuilder& b) {
         // Each topic's first emphasised phrase has 255 characters, and the keywords themselves
         // stay short, so the titles record overflows and not the keyword index. The 77705 bytes
         // expected are 300 * 259 + 5, four bytes per entry beyond its phrase.
         for (std::uint16_t t = 1; t <= 300; ++t) {
           b.Topic(t, "T" + std::to_string(t), Line(Emph(Words(255))));
         }
       },
       "the titles record (each keyword's first emphasised phrase) would be 77705 bytes"},
  };
  for (const IndexCase& c : cases) {
    ScratchDir dir;
    OphBuilder b;
    c.Make(b);
    WriteFile(dir, "P.HLP", b.Build());
    ExpectProblems((dir / "P.HLP").string(), {{0, false, c.Phrase}}, c.Name);
    RunOptions options;
    options.WorkingDirectory = dir.Path();
    // No Program is set here, so RunProgram starts its default, the converter, on the same file.
    // The check calls the problem a warning, but the conversion must really fail, with a status
    // other than 0 and its message on standard output.
    RunResult converted = RunProgram({"P.HLP"}, options);
    EXPECT_NE(converted.ExitCode, 0) << c.Name;
    EXPECT_NE(converted.Output.find("Too many index entries for a TPH file."), std::string::npos) << c.Name;
  }
}

}  // namespace
}  // namespace quombix::test
