// The built qhelp as a shell runs it: its standard streams and exit status.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "tests/qhelp/QhelpFixture.h"

// Runs the built qhelp as a process of its own and compares its exit status and the bytes that
// arrive on each stream. Plain cases go through RunBinary to RunProgram; the closed output needs a
// fork, the non-blocking pipe a posix_spawn, and the full device a shell redirection. The two
// tests that hold a pipe themselves follow one order: close the parent's write end, read until the
// end, then wait for the child. Input files lie in a scratch directory made for the test.
extern char** environ;

namespace quombix::test {
namespace {

using namespace std::string_literals;

// The child starts in the scratch directory, so bare names such as QUOMBIX.HLP are found there and
// come back in messages without a directory before them.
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
  EXPECT_EQ(version.Output, "qhelp (QUOMBIX) " QUOMBIX_VERSION "\n");

  RunResult show = RunBinary({"show", "QUOMBIX.HLP", "usage"}, dir);
  EXPECT_EQ(show.ExitCode, 0) << show.Errors;
  EXPECT_EQ(show.Output.rfind("Topic 2: Usage\n", 0), 0u);
  EXPECT_EQ(show.Output.find('\x1b'), std::string::npos);  // a pipe gets no terminal sequences

  // A problem found by check is its result and arrives on standard output, while the mistyped
  // command below leaves that stream empty and is reported on standard error. Both end with status
  // 2.
  RunResult missing = RunBinary({"check", "QUOMBIX.HLP", "nothing.tph"}, dir);
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_EQ(missing.Output, "nothing.tph: error: no such file\n");

  RunResult wrong = RunBinary({"shwo"}, dir);
  EXPECT_EQ(wrong.ExitCode, 2);
  EXPECT_EQ(wrong.Output, "");
  EXPECT_EQ(wrong.Errors, "qhelp: unknown command 'shwo'\nTry 'qhelp --help'.\n");
}

// A closed standard output is a failed write, not a silent success.
TEST(QhelpBinary, AClosedStandardOutputIsReported) {
  ScratchDir dir;
  std::filesystem::copy_file(std::filesystem::path(QUOMBIX_SOURCE_DIR) / "examples" / "QUOMBIX.HLP",
                             dir / "QUOMBIX.HLP");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"show", "QUOMBIX.HLP", "usage"},
        std::vector<std::string>{"export", "--to", "json", "-o", "-", "QUOMBIX.HLP"}}) {
    SCOPED_TRACE(arguments.front());
    int errors[2];
    ASSERT_EQ(::pipe(errors), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      // 125 and 126 differ from the expected 2, so a failed chdir or execv cannot pass for the
      // reported write error. _exit leaves without running the exit handlers or flushing the
      // stream buffers copied from the test process.
      if (::chdir(dir.Path().c_str()) != 0) ::_exit(125);
      ::dup2(errors[1], 2);
      ::close(errors[0]);
      ::close(errors[1]);
      ::close(1);
      std::vector<char*> argv{const_cast<char*>(QHELP_BINARY)};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(QHELP_BINARY, argv.data());
      ::_exit(126);
    }
    ::close(errors[1]);
    std::string err;
    char buffer[4096];
    // The pipe is drained before waitpid: a child blocked on a full pipe would not end. read
    // returns 0 once the last write end is closed, which is why the parent has closed its own.
    for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<std::size_t>(n));
    ::close(errors[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(err.find("qhelp: cannot write to standard output"), std::string::npos) << err;
  }
}

// Standard output left non-blocking by whoever shares it (a full pipe then
// refuses writes for a while) still gets every byte.
TEST(QhelpBinary, ANonBlockingPipeGetsTheWholeOutput) {
  ScratchDir dir;
  TphBytes b;
  for (std::uint16_t t = 2; t < 3000; ++t) b.Topics[t] = {"Some text for the topic list.\0"s, {}};
  b.Keywords = {{"Some", 2}};
  std::string path = WriteFile(dir, "MANY.TPH", b.Build());
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // O_NONBLOCK belongs to the open pipe end, not to the descriptor number, so the child's standard
  // output, a duplicate of this end, has it too.
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, ends[0]);
  std::string program = QHELP_BINARY;
  std::string command = "topics";
  char* argv[] = {program.data(), command.data(), path.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  ::usleep(300 * 1000);  // the pipe fills and stays full for a while
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Topics 2 to 2999 make 2998 lines, and the heading is the 2999th.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2999);  // the heading and a line per topic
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
  // exec replaces the shell with qhelp, so the status is qhelp's own.
  RunResult full =
      RunProgram({"-c", std::string("exec '") + QHELP_BINARY + "' topics QUOMBIX.HLP >/dev/full"}, options);
  EXPECT_EQ(full.ExitCode, 2);
  EXPECT_EQ(full.Errors, "qhelp: cannot write to standard output: No space left on device\n");
}

}  // namespace
}  // namespace quombix::test
