// The built qhelp as a shell runs it: its standard streams and exit status.

#include "tests/qhelp/QhelpFixture.h"

namespace quombix::test {
namespace {

RunResult RunBinary(const std::vector<std::string>& arguments, const ScratchDir& dir) {
  RunOptions options;
  options.WorkingDirectory = dir.Path();
  options.Program = QHELP_BINARY;
  return RunProgram(arguments, options);
}

TEST(QhelpBinary, StreamsAndStatusAsAShellSeesThem) {
  ScratchDir dir;
  std::filesystem::copy_file(std::filesystem::path(QUOMBIX_SOURCE_DIR) / "examples" / "QUOMBIX.HLP",
                             dir / "QUOMBIX.HLP");
  RunResult version = RunBinary({"--version"}, dir);
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Output, "qhelp (QUOMBIX) 1.0\n");

  RunResult show = RunBinary({"show", "QUOMBIX.HLP", "usage"}, dir);
  EXPECT_EQ(show.ExitCode, 0) << show.Errors;
  EXPECT_EQ(show.Output.rfind("Topic 2: Usage\n", 0), 0u);
  EXPECT_EQ(show.Output.find('\x1b'), std::string::npos);  // a pipe gets no terminal sequences

  RunResult missing = RunBinary({"check", "QUOMBIX.HLP", "nothing.tph"}, dir);
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_EQ(missing.Output, "nothing.tph: error: no such file\n");

  RunResult wrong = RunBinary({"shwo"}, dir);
  EXPECT_EQ(wrong.ExitCode, 2);
  EXPECT_EQ(wrong.Output, "");
  EXPECT_EQ(wrong.Errors, "qhelp: unknown command 'shwo'\nTry 'qhelp --help'.\n");
}

// Output that cannot be written is a failure the user is told of.
TEST(QhelpBinary, AFullDiskIsNamedAndEndsWithStatus2) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  ScratchDir dir;
  std::filesystem::copy_file(std::filesystem::path(QUOMBIX_SOURCE_DIR) / "examples" / "QUOMBIX.HLP",
                             dir / "QUOMBIX.HLP");
  RunOptions options;
  options.WorkingDirectory = dir.Path();
  options.Program = "/bin/sh";
  RunResult full = RunProgram({"-c", std::string("exec '") + QHELP_BINARY + "' topics QUOMBIX.HLP >/dev/full"}, options);
  EXPECT_EQ(full.ExitCode, 2);
  EXPECT_EQ(full.Errors, "qhelp: cannot write to standard output\n");
}

}  // namespace
}  // namespace quombix::test
