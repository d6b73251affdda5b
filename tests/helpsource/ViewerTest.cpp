// Built files load in the Free Pascal IDE's own help reader (tphread, a
// dump program over the IDE's help units) and pass qhelp check: the shipped
// example source and a source with every form.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/qhelp/QhelpFixture.h"

namespace quombix::test {
namespace {

// Gives an empty string when no file stands at the chosen path, which the test takes as the sign
// to skip. QUOMBIX_TPHREAD, once set, replaces the default path outright: a wrong value there
// skips the test even if the default exists.
std::string Reader() {
  const char* given = std::getenv("QUOMBIX_TPHREAD");
  std::string path = given != nullptr ? given : "/tmp/fpcreader/tphread";
  return std::filesystem::exists(path) ? path : std::string();
}

TEST(ViewerTest, BuiltFilesLoadInTheFreePascalIdesHelpReader) {
  const std::string reader = Reader();
  if (reader.empty())
    GTEST_SKIP() << "needs /tmp/fpcreader/tphread, the Free Pascal IDE's help reader "
                    "(bash ../shared/fpc/build.sh makes it; QUOMBIX_TPHREAD names another)";
  ScratchDir dir;
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the builder reads it.
  std::ofstream(dir / "forms.md", std::ios::binary)
      << "---\nindex-topic: yes\n---\n# Forms {keywords=\"Forms; All forms\"}\n\nA *paragraph* with a "
         "[link](#other) and a line long enough to be broken at a blank by the builder before the end.\n\n"
         "## Lower\n\n- item\n  - nested\n\n1. one\n\n```\ncode\n```\n\n> quote\n\n---\n\n"
         "<pre>\n<em>pre</em> <a href=\"#other\">other</a>\n</pre>\n\n<pre class=\"rows\">\n\n fixed\nwrapped\n</pre>\n\n"
         "# Other {.unlisted}\n\nBack to [forms](#forms).\n";
  const std::vector<std::string> sources = {std::string(QUOMBIX_SOURCE_DIR) + "/examples/QUOMBIX.md",
                                            (dir / "forms.md").string()};
  for (std::size_t k = 0; k < sources.size(); ++k) {
    SCOPED_TRACE(sources[k]);
    // Both sources are built into one scratch directory, so the index keeps the outputs apart:
    // BUILT0.TPH, then BUILT1.TPH.
    const std::string out = (dir / ("BUILT" + std::to_string(k) + ".TPH")).string();
    QhelpRun built = RunQhelpHere({"build", "-o", out, sources[k]});
    // A failed build ends the test here, since the check and the reader both need its output.
    ASSERT_EQ(built.Code, 0) << built.Err;
    EXPECT_EQ(RunQhelpHere({"check", out}).Code, 0);
    RunOptions options;
    options.WorkingDirectory = dir.Path();
    options.Program = reader;
    options.TimeLimit = 60;
    RunResult run = RunProgram({out}, options);
    EXPECT_EQ(run.ExitCode, 0) << run.Output << run.Errors;
    // The exit code alone does not pass: the reader must also have printed its verdict.
    EXPECT_NE(run.Output.find("result: ok"), std::string::npos) << run.Output;
  }
}

}  // namespace
}  // namespace quombix::test
