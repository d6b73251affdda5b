// Names on the disk as a shell user types them: the typed spelling is what
// touches the file system, while messages and the file's contents keep the
// upper-cased name, byte for byte as before.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/OphBuilder.h"
#include "tests/support/ProgramTexts.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TphReader.h"

namespace quombix::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// The whole output of one successful run on the single-topic file that Source writes. The \r
// counters are part of the comparison, so a different number of topics would need another text.
const std::string kConverted = kBanner +
                               "Writing 1 topics to temp file...\n"
                               "\r1\rAdding index topic...\n"
                               "Compressing...\n"
                               "\r0\r1\r2\rDone.\n";
// Marker contents for a file placed before a run; reading them back tells whether the program
// replaced that file.
const Bytes kOld = {'o', 'l', 'd'};

// Each test gets its own scratch directory: Source puts a help file in it, Run starts the program
// there, and Entries shows what the run left behind.
class NameSpelling : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(dir_ / "tmp"); }

  // The scratch directory is the working directory, so relative names in the arguments refer to
  // the files the test made. TEMP points to the directory SetUp creates.
  RunResult Run(const std::vector<std::string>& arguments) {
    RunOptions options;
    options.WorkingDirectory = dir_.Path();
    options.Environment["PATH"] = "/nonexistent";
    options.Environment["TEMP"] = (dir_ / "tmp").string();
    return RunProgram(arguments, options);
  }

  // An ASSERT here leaves only this helper, not the calling test, which goes on to its own checks.
  void Source(const std::string& name) {
    fs::create_directories((dir_ / name).parent_path());
    OphBuilder b;
    b.Topic(1, "One", Line("one")).Index({1});
    ASSERT_TRUE(b.Write(dir_ / name));
  }

  // Every entry but the TEMP directory.
  std::vector<std::string> Entries() const {
    // Only the exact name tmp is dropped. The listing includes nested paths, so a temporary file
    // left inside it would still appear and fail the comparison.
    std::vector<std::string> names = dir_.Entries();
    std::erase(names, "tmp");
    return names;
  }

  ScratchDir dir_;
};

TEST_F(NameSpelling, TargetTakesTheTypedSpellingAndTheCaseOfItsLastComponent) {
  const std::string test = "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82";  // тест: stays valid UTF-8
  struct Case {
    std::vector<std::string> Arguments;
    std::string Source;                // as created
    std::vector<std::string> Listing;  // everything there after the run
  };
  // The last component alone decides the extension's case: Mixed.hlp has a capital and gives
  // Mixed.TPH, while Out/new gives new.tph despite the capital in its directory.
  const Case cases[] = {
      {{"demo.hlp"}, "demo.hlp", {"demo.hlp", "demo.tph"}},
      {{"demo"}, "demo.hlp", {"demo.hlp", "demo.tph"}},
      {{"Docs/OPLIB"}, "Docs/OPLIB.HLP", {"Docs", "Docs/OPLIB.HLP", "Docs/OPLIB.TPH"}},
      {{"Mixed.hlp"}, "Mixed.hlp", {"Mixed.TPH", "Mixed.hlp"}},
      {{"in.hlp", "Out/new"}, "in.hlp", {"Out", "Out/new.tph", "in.hlp"}},
      {{"--", "-x.hlp"}, "-x.hlp", {"-x.hlp", "-x.tph"}},
      {{test + ".hlp"}, test + ".hlp", {test + ".hlp", test + ".tph"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Arguments.back());
    // The cases share one directory, so each starts by emptying it. Removing Docs takes its
    // contents along, and remove_all accepts the nested names that are then already gone.
    for (const std::string& name : Entries()) fs::remove_all(dir_ / name);
    Source(c.Source);
    // The first argument is checked too, because the case with -- also has two arguments but needs
    // no directory.
    if (c.Arguments.size() == 2 && c.Arguments[0] == "in.hlp") fs::create_directory(dir_ / "Out");
    RunResult r = Run(c.Arguments);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    EXPECT_EQ(r.Output, kConverted);
    EXPECT_EQ(Entries(), c.Listing);
  }
}

TEST_F(NameSpelling, ContentsAndMessagesKeepTheUpperCasedName) {
  Source("lower/demo.hlp");
  Source("UPPER/DEMO.HLP");
  RunResult lower = Run({"lower/demo.hlp"});
  RunResult upper = Run({"UPPER/DEMO.HLP"});
  ASSERT_EQ(lower.ExitCode, 0);
  ASSERT_EQ(upper.ExitCode, 0);
  EXPECT_EQ(lower.Output, upper.Output);
  // The two sources differ only in the case of their paths, so equal bytes show that the typed
  // spelling does not reach the contents.
  Bytes bytes = ReadBytes(dir_ / "lower/demo.tph");
  EXPECT_EQ(bytes, ReadBytes(dir_ / "UPPER/DEMO.TPH"));
  TphFile file;
  // ReadTph returns an empty string on success, and file is examined only after that.
  ASSERT_EQ(ReadTph(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), file), "");
  EXPECT_EQ(file.FileTitle(), "DEMO");
  ASSERT_FALSE(file.Index.empty());
  EXPECT_EQ(file.Index.front().Keyword, "DEMO index");

  // Messages print the upper-cased name, only its ASCII letters folded.
  RunResult missing = Run({"lower/k\xC3\xA4se"});
  EXPECT_EQ(missing.ExitCode, 99);
  EXPECT_EQ(missing.Output, ErrorOutput("File LOWER/K\xC3\xA4SE.HLP not found."));
}

TEST_F(NameSpelling, ExistingFileMatchingWithoutRegardToCaseIsTheOneReplaced) {
  Source("demo.hlp");
  WriteBytes(dir_ / "Demo.TPH", kOld);
  // Käse.tph is not Kåse.tph: only ASCII letters match without regard to case.
  WriteBytes(dir_ / "K\xC3\xA5se.tph", kOld);
  // Typed in lower case, the run must write into Demo.TPH and not add a demo.tph beside it, which
  // the listing at the end confirms.
  RunResult r = Run({"demo.hlp"});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(ReadBytes(dir_ / "Demo.TPH"), kOld);
  ASSERT_EQ(Run({"demo.hlp", "K\xC3\xA4se.tph"}).ExitCode, 0);
  EXPECT_EQ(ReadBytes(dir_ / "K\xC3\xA5se.tph"), kOld);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Demo.TPH", "K\xC3\xA4se.tph", "K\xC3\xA5se.tph",
                                                 "demo.hlp"}));
}

TEST_F(NameSpelling, SourceIsRefusedAsTargetUnderAnySpelling) {
  Source("demo.hlp");
  // The directory is Sub but the target below says sub, so directories on the way must also match
  // without regard to case.
  fs::create_directory(dir_ / "Sub");
  fs::create_symlink("demo.hlp", dir_ / "link.tph");
  Bytes before = ReadBytes(dir_ / "demo.hlp");
  const std::string absolute = (dir_ / "DEMO.HLP").string();
  for (const std::string& target :
       {std::string("DEMO.HLP"), std::string("./Demo.hlp"), std::string("sub/../demo.HLP"),
        std::string("link.tph"), absolute}) {
    RunResult r = Run({"demo", target});
    EXPECT_EQ(r.ExitCode, 99) << target;
    // The message names DEMO.HLP for each target, even when the typed name was link.tph or an
    // absolute path.
    EXPECT_EQ(r.Output, ErrorOutput("Output filename DEMO.HLP same as input filename.")) << target;
  }
  EXPECT_EQ(ReadBytes(dir_ / "demo.hlp"), before);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Sub", "demo.hlp", "link.tph"}));
}

TEST_F(NameSpelling, AbsoluteAndLongNamesAreUsedWhole) {
  // A deep absolute path, far over the 79 characters of a DOS path.
  std::string deep = "a-directory-with-a-long-name/" + std::string(60, 'd') + "/" +
                     std::string(40, 'e') + "/deep.hlp";
  Source(deep);
  std::string source = (dir_ / deep).string();
  // The scratch directory's own length varies, so these two checks make sure the path really lies
  // between the limits being tested.
  ASSERT_GT(source.size(), 79u);
  ASSERT_LE(source.size(), 255u);
  RunResult r = Run({source});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(fs::is_regular_file((dir_ / deep).replace_extension(".tph")));

  // A target of 255 characters in a directory that leaves no room for the
  // name of the new file beside it within 255.
  std::string full = std::string(120, 'f') + "/" + std::string(127, 'g') + "/xx.tph";
  // 120 + 1 + 127 + 7 = 255. The directory takes 248, leaving 6 characters after the slash, just
  // enough for xx.tph.
  ASSERT_EQ(full.size(), 255u);
  fs::create_directories((dir_ / full).parent_path());
  r = Run({source, full});
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(fs::is_regular_file(dir_ / full));
  EXPECT_EQ(fs::directory_iterator((dir_ / full).parent_path())->path().filename(), "xx.tph");

  // A target over 255 characters is refused, never cut to a name that exists.
  std::string cut(255, 'a');
  // This name equals the first 255 characters of the 304-character target, so a program that cut
  // the name would overwrite this file.
  WriteBytes(dir_ / cut, kOld);
  r = Run({source, std::string(300, 'a') + ".tph"});
  EXPECT_EQ(r.ExitCode, 99);
  EXPECT_EQ(r.Output, ErrorOutput("File name too long."));
  EXPECT_EQ(ReadBytes(dir_ / cut), kOld);
}

TEST_F(NameSpelling, HelpVersionAndEmptyArguments) {
  struct Case {
    std::vector<std::string> Arguments;
    int Exit;
    std::string Output;
  };
  // No source file is created here: --version is answered even after a file name and an option,
  // without a.hlp having to exist.
  const Case cases[] = {
      {{"--help"}, 0, kBanner + kUsage},
      {{"/?"}, 0, kBanner + kUsage},
      {{"--version"}, 0, kVersionLine},
      {{"a.hlp", "/F", "--version"}, 0, kVersionLine},
      {{""}, 99, ErrorOutput("")},
      {{"/x"}, 99, ErrorOutput("Unrecognized option /x")},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.Arguments);
    EXPECT_EQ(r.ExitCode, c.Exit) << c.Arguments[0];
    EXPECT_EQ(r.Output, c.Output) << c.Arguments[0];
    EXPECT_EQ(r.Errors, "");
  }
  // Neither the informational runs nor the refused ones may leave a file behind.
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
}  // namespace quombix::test
