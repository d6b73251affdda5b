// The same content read two ways: the export of a POPHELP file and the
// export of the TPH file that quombix makes from it hold the same topics,
// after renumbering (the topic at sorted position k becomes k + 2, and the
// TPH file has one more topic, the generated index). Run for generated files
// with every feature, converted with and without /F, through the built
// programs as a user runs them.

#include <gtest/gtest.h>

#include "tests/export/ExportFixture.h"
#include "tests/support/LargeHelp.h"
#include "tests/support/OphBuilder.h"
#include "tests/support/RunProgram.h"

namespace quombix::test {
namespace {

OphBuilder EveryFeature() {
  OphBuilder b;
  b.Topic(1, "Overview",
          Line(Emph("Overview")) + Line() + "A " + Emph("first", 1) + ", a " + Emph("second", 2) + " and a " +
              Emph("third", 3) + " look, and " + Xref(2, "Usage") + " or " + Xref(99, "a topic not there") +
              Line(".") + "Text with <tags> & \"quotes\", " + Literal(0x01) + Literal(0x05) + Literal('*') +
              "\x07 a bell, " + Literal(13) + Line(" a literal line end.") + Line() + Line("  fixed " + Emph("bold") +
              " " + Xref(3, "Third") + " line") + Line("      more indented") + Line() + Line("Wrapped again."));
  b.Topic(2, "Usage",
          Line("  QUOMBIX " + Emph("popfile", 2) + "[.HLP]") + Line() + Line() + Line("Two empty lines before.") +
              "A reference over " + Xref(1, "two\rlines") + Line(" ends here."));
  b.Text(3, Line("A topic without a name, linking " + Xref(5, "five")) + Line("`code` # not a heading"));
  b.Topic(5, "Unindexed", Line(Emph("all emphasis")) + Line(Emph(Xref(1, "inside"), 2)), false);
  b.Name(8, "Named, no text");
  b.Topic(10, "Last", Line("- 1. [x](y) | ~ _ \\"));
  b.Index({1, 2, 5, 8, 40, 10});
  return b;
}

class Agreement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (PythonWithHtml5lib().empty()) GTEST_SKIP() << "python3 with html5lib is not installed (Debian package python3-html5lib)";
    std::filesystem::create_directory(dir_ / "tmp");
  }

  RunResult Run(const std::string& program, const std::vector<std::string>& arguments) {
    RunOptions options;
    options.WorkingDirectory = dir_.Path();
    options.Environment["TEMP"] = (dir_ / "tmp").string();
    options.Program = program;
    return RunProgram(arguments, options);
  }

  // Converts NAME.HLP (with /F when fixed), exports both files as JSON and
  // compares them; the checker's report.
  std::string Compare(const std::string& name, bool fixed) {
    std::vector<std::string> convert{name + ".HLP", name + ".TPH"};
    if (fixed) convert.push_back("/F");
    RunResult converted = Run(QUOMBIX_BINARY, convert);
    EXPECT_EQ(converted.ExitCode, 0) << converted.Output;
    for (const char* kind : {".HLP", ".TPH"}) {
      RunResult exported = Run(QHELP_BINARY, {"export", "--to", "json", "--force", "-o",
                                              name + kind + ".json", name + kind});
      EXPECT_EQ(exported.ExitCode, 0) << exported.Errors;
    }
    std::vector<std::string> arguments{"agree", (dir_ / (name + ".HLP.json")).string(),
                                       (dir_ / (name + ".TPH.json")).string()};
    if (fixed) arguments.push_back("--fixed");
    int status = -1;
    std::string report = RunChecker(arguments, status);
    EXPECT_EQ(status, 0) << report;
    return report;
  }

  ScratchDir dir_;
};

TEST_F(Agreement, EveryFeatureWithAndWithoutFixedLines) {
  ASSERT_TRUE(EveryFeature().Write(dir_ / "EVERY.HLP"));
  for (bool fixed : {false, true}) {
    std::string report = Compare("EVERY", fixed);
    // Source topics 1, 2, 3, 5, 10 are targets 2 to 6; a reference to a
    // topic not in the file is plain text in both.
    for (const char* line : {"agree 1 2 links=2", "agree 2 3 links=1", "agree 3 4 links=1", "agree 5 5 links=1",
                             "agree 10 6 links=0"})
      EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
}

TEST_F(Agreement, LargeGeneratedFile) {
  LargeHelpInfo info;
  WriteBytes(dir_ / "LARGE.HLP", BuildLargeHelp(400'000, 11, &info));
  std::string report = Compare("LARGE", false);
  std::size_t agreed = 0;
  for (std::size_t at = report.find("agree "); at != std::string::npos; at = report.find("agree ", at + 1))
    ++agreed;
  EXPECT_EQ(agreed, info.Topics);
}

}  // namespace
}  // namespace quombix::test
