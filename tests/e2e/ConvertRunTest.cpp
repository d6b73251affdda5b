// Whole conversions by the built program: console output byte for byte, exit
// codes, and the TPH files it leaves, parsed by the independent reader.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/UpperCase.h"
#include "source/OphHelpFile.h"
#include "tests/support/ExampleHelp.h"
#include "tests/support/LargeHelp.h"
#include "tests/support/OphBuilder.h"
#include "tests/support/ProgramTexts.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TphReader.h"

namespace quombix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;



// Runs the built program on small help files and checks what it prints, its exit code and the
// files it leaves. A test writes its source with OphBuilder into the scratch directory, calls Run,
// and then uses Parse to read the result back or ExpectOnly to list what remains. The scratch
// directory is the only shared state, and each test gets a new one. The last test instead compares
// word lists that SourceWords and TargetWords draw from the source and the converted file.
class ConvertRun : public ::testing::Test {
 protected:
  // Run passes this directory as TEMP and ExpectOnly counts it among the expected entries, so it
  // must exist before either is used.
  void SetUp() override { fs::create_directory(dir_ / "tmp"); }

  RunResult Run(const std::vector<std::string>& arguments, long fileSizeLimit = -1) {
    RunOptions options;
    options.WorkingDirectory = dir_.Path();
    // PATH leads nowhere, so a search along it cannot pick up a help file from the machine running
    // the tests.
    options.Environment["PATH"] = "/nonexistent";
    options.Environment["TEMP"] = (dir_ / "tmp").string();
    options.FileSizeLimit = fileSizeLimit;
    return RunProgram(arguments, options);
  }

  TphFile Parse(const std::string& name) {
    TphFile file;
    std::string error = ReadTphFile((dir_ / name).string(), file);
    // A fatal ASSERT cannot be used in a function that returns a value. After a parse error the
    // test therefore goes on with whatever was read.
    EXPECT_EQ(error, "") << name;
    return file;
  }

  // Nothing but the given files: no output beside them, no temporary files.
  void ExpectOnly(std::vector<std::string> names) {
    names.push_back("tmp");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir_.Entries(), names);
  }

  ScratchDir dir_;
};

std::string Text(const TphFile& file, std::uint16_t topic) {
  const TphTopic* t = file.TopicAt(topic);
  // A missing topic then shows up as a readable mismatch instead of a null dereference.
  return t == nullptr ? "<none>" : t->Text;
}

TEST_F(ConvertRun, RenumbersTopicsAndAddsTheIndexTopic) {
  OphBuilder b;
  // Topics 3, 7 and 9 become 2, 3 and 4, and the index topic follows as 5. Topic 5 has a name but
  // no text, so it gets no number: the link to it turns into plain text and its index entry is
  // dropped.
  b.Topic(3, "Three", Line(Emph("Heading")) + Line("See " + Xref(7, "seven") + "."))
      .Topic(7, "Seven", Line("Seven"), false)
      .Topic(9, "Nine", Line("Nine " + Xref(5, "gone")))
      .Name(5, "Five")
      .Index({9, 5, 3})
      .TextWidth(79);
  ASSERT_TRUE(b.Write(dir_ / "demo.hlp"));
  RunResult r = Run({"demo.hlp"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, kBanner +
                          "Writing 3 topics to temp file...\n"
                          "\r1\r2\r3\rAdding index topic...\n"
                          "Compressing...\n"
                          "\r0\r1\r2\r3\r4\rDone.\n");
  ExpectOnly({"demo.tph", "demo.hlp"});
  TphFile file = Parse("demo.tph");
  EXPECT_EQ(file.Width, 80);
  EXPECT_EQ(file.MainTopic, 5);
  EXPECT_EQ(file.FileTitle(), "DEMO");
  // Bytes 5 enclose emphasis, bytes 2 enclose a link, and a zero ends each line. The link's target
  // is kept apart, in Xrefs.
  EXPECT_EQ(Text(file, 2), "\x05Heading\x05\0See \x02seven\x02.\0"s);
  EXPECT_EQ(file.TopicAt(2)->Xrefs, std::vector<std::uint16_t>{3});
  EXPECT_EQ(Text(file, 3), "Seven\0"s);
  EXPECT_EQ(Text(file, 4), "Nine gone\0"s);
  EXPECT_EQ(file.TopicAt(1), nullptr);
  // The index topic: entries of converted topics only, padded to width 6.
  EXPECT_EQ(Text(file, 5), "\x02Nine\x02  \0\x02Three\x02 \0\0"s);
  EXPECT_EQ(file.TopicAt(5)->Xrefs, (std::vector<std::uint16_t>{4, 2}));
  std::vector<std::string> keywords;
  // Joining keyword and topic lets one comparison check the pairs and their order together.
  for (const auto& e : file.Index) keywords.push_back(e.Keyword + "=" + std::to_string(e.Topic));
  EXPECT_EQ(keywords, (std::vector<std::string>{"DEMO index=5", "Nine=4", "Three=2"}));
  // Fatal, because the lines below index into the list. Entry numbers refer to positions in the
  // keyword list above: 1 is Nine, 2 is Three.
  ASSERT_EQ(file.Titles.size(), 3u);
  EXPECT_EQ(file.Titles[1].Entry, 1);
  EXPECT_EQ(file.Titles[1].Text, "gone");  // a cross reference opens the first line
  EXPECT_EQ(file.Titles[2].Entry, 2);
  EXPECT_EQ(file.Titles[2].Text, "Heading");
}

TEST_F(ConvertRun, NoTopicWithText) {
  OphBuilder b;
  // A name and an index entry without any text: nothing is converted, and the index topic, a
  // single empty line, takes number 1.
  b.Name(1, "Empty").Index({1});
  ASSERT_TRUE(b.Write(dir_ / "none.hlp"));
  RunResult r = Run({"none.hlp", "out.tph"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // The compression counter runs from 0 to one more than the number of converted topics, here 1.
  EXPECT_EQ(r.Output, kBanner +
                          "Writing 0 topics to temp file...\n"
                          "\rAdding index topic...\n"
                          "Compressing...\n"
                          "\r0\r1\rDone.\n");
  TphFile file = Parse("out.tph");
  EXPECT_EQ(file.MainTopic, 1);
  EXPECT_EQ(Text(file, 1), "\0"s);
}

TEST_F(ConvertRun, WithoutIndexEntriesTheFirstTopicIsMain) {
  OphBuilder b;
  b.Topic(1, "Only", Line("text"));
  ASSERT_TRUE(b.Write(dir_ / "a.hlp"));
  ASSERT_EQ(Run({"a"}).ExitCode, 0);
  TphFile file = Parse("a.tph");
  // The only topic gets number 2, and with no index entries there is no index topic after it.
  EXPECT_EQ(file.MainTopic, 2);
  EXPECT_EQ(file.TopicAt(3), nullptr);
}

TEST_F(ConvertRun, OutputGetsTheModeOfANewFileOrOfTheFileItReplaces) {
  OphBuilder b;
  b.Topic(1, "Only", Line("text"));
  ASSERT_TRUE(b.Write(dir_ / "a.hlp"));
  // The program inherits this mask, so a new file gets 0666 less 022, which is 0644. The mask
  // belongs to the whole test process and is put back at the end.
  mode_t mask = ::umask(022);
  ASSERT_EQ(Run({"a"}).ExitCode, 0);
  EXPECT_EQ(fs::status(dir_ / "a.tph").permissions(), fs::perms(0644));
  ::chmod((dir_ / "a.tph").c_str(), 0640);
  // The mask would again give 0644, so 0640 can only come from the file being replaced.
  ASSERT_EQ(Run({"a"}).ExitCode, 0);
  EXPECT_EQ(fs::status(dir_ / "a.tph").permissions(), fs::perms(0640));
  ::umask(mask);
}

TEST_F(ConvertRun, FixedLinesOptionStartsEveryLineWithASpace) {
  OphBuilder b;
  b.Topic(1, "One", Line("first") + Line("  indented") + Line() + Line("last"));
  ASSERT_TRUE(b.Write(dir_ / "a.hlp"));
  ASSERT_EQ(Run({"/f", "a"}).ExitCode, 0);
  TphFile file = Parse("a.tph");
  // The space after the last line end becomes a line of its own.
  EXPECT_EQ(Text(file, 2), " first\0   indented\0 \0 last\0 \0"s);
  ASSERT_EQ(Run({"a"}).ExitCode, 0);
  file = Parse("a.tph");
  // Without /F only the indented paragraph is fixed.
  EXPECT_EQ(Text(file, 2), " first\0   indented\0 \0last\0"s);
}

TEST_F(ConvertRun, TopicsThatCannotBeLoadedAreLeftOutAsIfAbsent) {
  // Topic 1's text lies past the end of the file: it takes no number, and
  // the link and the index entry that name it do not survive as links.
  OphBuilder b;
  // TopicEntry comes after Topic and replaces the entry made for topic 1 with offset 1000000 and
  // length 4.
  b.Topic(1, "One", Line("one"))
      .Topic(2, "Two", Line("two, see " + Xref(1, "one") + " and " + Xref(3, "three")))
      .Topic(3, "Three", Line("three"))
      .Index({1, 2, 3})
      .TopicEntry(1, 1000000, 4);
  ASSERT_TRUE(b.Write(dir_ / "a.hlp"));
  RunResult r = Run({"a"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, kBanner +
                          "Writing 2 topics to temp file...\n"
                          "\r1\r2\rAdding index topic...\n"
                          "Compressing...\n"
                          "\r0\r1\r2\r3\rDone.\n");
  TphFile file = Parse("a.tph");
  EXPECT_EQ(Text(file, 2), "two, see one and \x02three\x02\0"s);
  // Source topics 2 and 3 keep their numbers only because topic 1 takes none; had it been counted,
  // they would be 3 and 4.
  EXPECT_EQ(file.TopicAt(2)->Xrefs, std::vector<std::uint16_t>{3});
  EXPECT_EQ(Text(file, 3), "three\0"s);
  EXPECT_EQ(file.TopicAt(4)->Xrefs, (std::vector<std::uint16_t>{2, 3}));
}

TEST_F(ConvertRun, OutputThatCannotBeCreatedStopsBeforeAnyTopic) {
  OphBuilder b;
  b.Topic(1, "One", Line("one"));
  ASSERT_TRUE(b.Write(dir_ / "a.hlp"));
  WriteBytes(dir_ / "A.TPH", {'o', 'l', 'd'});
  ::chmod((dir_ / "A.TPH").c_str(), 0444);
  // The target d.tph must be matched to this directory despite the different case; otherwise a new
  // file would be created and ExpectOnly would find it.
  fs::create_directory(dir_ / "D.TPH");
  for (const char* target : {"A.TPH", "d.tph", "nodir/X.TPH"}) {
    RunResult r = Run({"a", target});
    EXPECT_EQ(r.ExitCode, 99);
    std::string shown(UpperCase(PString(target)).view());
    // The whole output is compared, so a progress line printed before the refusal would fail the
    // test.
    EXPECT_EQ(r.Output, ErrorOutput("Unable to open output file " + shown + "."));
  }
  EXPECT_EQ(ReadBytes(dir_ / "A.TPH"), (std::vector<unsigned char>{'o', 'l', 'd'}));
  ExpectOnly({"A.TPH", "D.TPH", "a.hlp"});
}

TEST_F(ConvertRun, MarkupErrorLeavesNothingAndKeepsAnEarlierTarget) {
  OphBuilder b;
  // Topic 2 ends right after the four bytes that SourceWords skips as the start of a link, with no
  // closing 5. The s suffix keeps the zero byte in the string.
  b.Topic(1, "One", Line("ok")).Topic(2, "Two", "\x04\x01\x00\x41"s);
  ASSERT_TRUE(b.Write(dir_ / "a.hlp"));
  WriteBytes(dir_ / "A.TPH", {'o', 'l', 'd'});
  RunResult r = Run({"a"});
  EXPECT_EQ(r.ExitCode, 99);
  EXPECT_EQ(r.Output, kBanner + "Writing 2 topics to temp file...\n\r1\r2\rInternal logic error!!\n");
  EXPECT_EQ(ReadBytes(dir_ / "A.TPH"), (std::vector<unsigned char>{'o', 'l', 'd'}));
  ExpectOnly({"A.TPH", "a.hlp"});
}

TEST_F(ConvertRun, FailedOutputWriteIsAnErrorAndLeavesNothing) {
  // Small topics but a big keyword index: the output outgrows the work
  // stream's temporary file, so only the output's writes hit the limit.
  OphBuilder b;
  // The headings come to 24,000 characters and the names to 41,092, on either side of the 40,000
  // byte limit given to Run.
  for (std::uint16_t t = 1; t <= 400; ++t)
    b.Topic(t, std::string(100, 'k') + std::to_string(t), Line(Emph(std::string(60, 'h'))));
  ASSERT_TRUE(b.Write(dir_ / "a.hlp"));
  WriteBytes(dir_ / "A.TPH", {'o', 'l', 'd'});
  RunResult r = Run({"a"}, 40000);
  EXPECT_EQ(r.ExitCode, 99);
  EXPECT_NE(r.Output.find("Compressing..."), std::string::npos);
  // The progress counters before the message are not compared. The banner is cut from the expected
  // text because it was printed at the start.
  EXPECT_EQ(r.Output.substr(r.Output.find("Error:")),
            ErrorOutput("Unable to write output file A.TPH.").substr(kBanner.size()));
  EXPECT_EQ(ReadBytes(dir_ / "A.TPH"), (std::vector<unsigned char>{'o', 'l', 'd'}));
  ExpectOnly({"A.TPH", "a.hlp"});
  ASSERT_EQ(Run({"a"}).ExitCode, 0);  // without the limit it converts
}

TEST_F(ConvertRun, SourceUnderASecondSpellingIsRefused) {
  OphBuilder b;
  b.Topic(1, "One", Line("one"));
  ASSERT_TRUE(b.Write(dir_ / "a.hlp"));
  fs::create_symlink("a.hlp", dir_ / "link.tph");
  std::vector<unsigned char> before = ReadBytes(dir_ / "a.hlp");
  // A symbolic link, a path with a dot, and a detour through tmp in another case all reach the
  // source, and the message names A.HLP each time.
  for (const char* target : {"link.tph", "./a.hlp", "tmp/../A.HLP"}) {
    RunResult r = Run({"a", target});
    EXPECT_EQ(r.ExitCode, 99) << target;
    EXPECT_EQ(r.Output, ErrorOutput("Output filename A.HLP same as input filename."));
  }
  EXPECT_EQ(ReadBytes(dir_ / "a.hlp"), before);
  ExpectOnly({"a.hlp", "link.tph"});
}

// Every word of a source text as the viewer shows it: mark-up taken out,
// code bytes rendered as "^" and a letter.
std::vector<std::string> SourceWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    // Empty words are dropped, so runs of spaces and padding make no difference to the comparison.
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  auto visible = [&](unsigned char c) {
    if (c == 32) {
      flush();
    } else if (c < 32) {
      word += '^';
      // Code 1 becomes "^A", since 1 + 64 is 65.
      word += static_cast<char>(c + 64);
    } else {
      word += static_cast<char>(c);
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == 4) {
      // Skips the 4 and the three bytes after it, so that a 5 among them is not taken for the end
      // of the link.
      for (i += 4; i < text.size() && text[i] != 5; ++i) {
        auto r = static_cast<unsigned char>(text[i]);
        if (r == 0 || r == 1 || r == 2 || r >= 32) visible(r);
        else if (r != 13) word += static_cast<char>(r);
      }
    } else if (c == 6) {
      // Code 6 makes the next byte literal. A 6 at the very end leaves no trace.
      if (++i < text.size()) {
        auto e = static_cast<unsigned char>(text[i]);
        if (e == 0 || e == 1 || e == 2 || e == 5 || e >= 32) visible(e);
        else word += static_cast<char>(e);  // copied raw, as the translation does
      }
    } else if (c == 13) {
      flush();
    } else if (c == 0 || c == 1 || c == 2 || c == 3) {
      // no visible trace
    } else {
      visible(c);
    }
  }
  flush();
  return words;
}

std::vector<std::string> TargetWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == 32 || c == 0) {
      if (!word.empty()) words.push_back(word);
      // A space or a line end closes a word, while the marks 2 and 5 vanish without a gap: a
      // marked "seven" followed by a full stop gives "seven.".
      word.clear();
    } else if (c != 2 && c != 5) {
      word += ch;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

TEST_F(ConvertRun, ExampleAndAGeneratedFileKeepEverySourceWord) {
  for (bool large : {false, true}) {
    std::vector<std::uint8_t> bytes = large ? BuildLargeHelp(1 << 20, 7) : BuildExampleHelp();
    WriteBytes(dir_ / "in.hlp", std::vector<unsigned char>(bytes.begin(), bytes.end()));
    RunResult r = Run({"in.hlp", "out.tph"});
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    TphFile file = Parse("out.tph");
    EXPECT_EQ(file.Compression[0], 2);
    OphHelpFile* source = OphHelpFile::Create(PString((dir_ / "in.hlp").string()));
    ASSERT_NE(source, nullptr);
    // Converted topics are numbered from 2 without gaps, so this advances only for source topics
    // that are present.
    std::uint16_t target = 2;
    int converted = 0;
    for (std::uint16_t t = 1; t <= source->TopicCount(); ++t) {
      if (!source->TopicPresent(t)) continue;
      ASSERT_EQ(source->LoadTopic(t), 0);
      // The length is passed explicitly because the text may contain zero bytes.
      std::string text(reinterpret_cast<const char*>(source->TopicText()), source->TextLength());
      const TphTopic* topic = file.TopicAt(target++);
      ASSERT_NE(topic, nullptr) << t;
      EXPECT_EQ(TargetWords(topic->Text), SourceWords(text)) << "source topic " << t;
      ++converted;
    }
    // Guards against a pass in which hardly any topics were compared.
    EXPECT_GT(converted, large ? 200 : 10);
    delete source;
  }
}

}  // namespace
}  // namespace quombix::test
