// The built program under signals and the file-size limit: a stop signal
// deletes the temporary files and the unfinished output and ends the run by
// that signal; a signal ignored at start stays ignored; a write over the size
// limit is a write failure like any other.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/LargeHelp.h"
#include "tests/support/ProgramTexts.h"
#include "tests/support/RunProgram.h"

namespace quombix::test {
namespace {

namespace fs = std::filesystem;

const std::vector<unsigned char> kOld = {'o', 'l', 'd'};

class SignalRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::uint8_t> bytes = BuildLargeHelp(4 << 20, 11);
    source_ = new std::vector<unsigned char>(bytes.begin(), bytes.end());
  }
  static void TearDownTestSuite() { delete source_; }

  void SetUp() override {
    fs::create_directory(dir_ / "tmp");
    WriteBytes(dir_ / "big.hlp", *source_);
    WriteBytes(dir_ / "BIG.TPH", kOld);
  }

  // Starts `quombix big` with the given signals ignored, as nohup does;
  // closedPipe: its output goes to a pipe nobody reads, as in `| head -1`.
  pid_t Start(const std::vector<int>& ignored = {}, bool closedPipe = false) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int out = ::open("/dev/null", O_WRONLY);
      int ends[2];
      if (closedPipe && ::pipe(ends) == 0) {
        ::close(ends[0]);
        out = ends[1];
      }
      ::dup2(out, 1);
      if (::chdir(dir_.Path().c_str()) != 0) ::_exit(125);
      ::setenv("TEMP", (dir_ / "tmp").c_str(), 1);
      // As a terminal's shell starts it, whatever started this test.
      for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(signal, SIG_DFL);
      for (int signal : ignored) ::signal(signal, SIG_IGN);
      ::alarm(60);
      ::execl(QUOMBIX_BINARY, QUOMBIX_BINARY, "big", nullptr);
      ::_exit(126);
    }
    return pid;
  }

  // Waits until the run holds both its work store and the new output file.
  void AwaitFiles() {
    auto made = [this] {
      if (fs::is_empty(dir_ / "tmp")) return false;
      std::vector<std::string> names = dir_.Entries();
      return std::any_of(names.begin(), names.end(),
                         [](const std::string& n) { return n.rfind("QX", 0) == 0; });
    };
    for (int i = 0; i < 20000 && !made(); ++i) ::usleep(100);
    ASSERT_TRUE(made());
  }

  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  // The source and the untouched earlier target, nothing else.
  void ExpectNothingLeft() {
    EXPECT_EQ(ReadBytes(dir_ / "BIG.TPH"), kOld);
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"BIG.TPH", "big.hlp", "tmp"}));
  }

  static std::vector<unsigned char>* source_;
  ScratchDir dir_;
};

std::vector<unsigned char>* SignalRun::source_ = nullptr;

TEST_F(SignalRun, StopSignalsCleanUpAndEndTheRunByTheSignal) {
  struct Case {
    int First;
    int Second;  // 0: none; else sent right after the first, during its clean-up
  };
  const Case cases[] = {
      {SIGINT, 0},  {SIGTERM, 0}, {SIGHUP, 0},      {SIGQUIT, 0},
      {SIGPIPE, 0}, {SIGINT, SIGTERM}, {SIGTERM, SIGINT}, {SIGHUP, SIGQUIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.First)) + (c.Second ? " then another" : ""));
    pid_t pid = Start();
    ASSERT_NO_FATAL_FAILURE(AwaitFiles());
    ::kill(pid, c.First);
    if (c.Second != 0) ::kill(pid, c.Second);
    int status = Wait(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    if (c.Second == 0) {
      EXPECT_EQ(WTERMSIG(status), c.First);
    } else {
      EXPECT_TRUE(WTERMSIG(status) == c.First || WTERMSIG(status) == c.Second) << WTERMSIG(status);
    }
    ExpectNothingLeft();
  }
}

TEST_F(SignalRun, OutputToAPipeNobodyReadsEndsTheRunCleanly) {
  // The console's first flush, a few hundred topics in, meets the closed pipe.
  int status = Wait(Start({}, true));
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  ExpectNothingLeft();
}

TEST_F(SignalRun, SignalsIgnoredAtStartStayIgnored) {
  pid_t pid = Start({SIGHUP, SIGPIPE});
  ASSERT_NO_FATAL_FAILURE(AwaitFiles());
  ::kill(pid, SIGHUP);
  ::kill(pid, SIGPIPE);
  int status = Wait(pid);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(ReadBytes(dir_ / "BIG.TPH"), kOld);
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"BIG.TPH", "big.hlp", "tmp"}));
}

TEST_F(SignalRun, AWriteOverTheFileSizeLimitIsAnError) {
  RunOptions options;
  options.WorkingDirectory = dir_.Path();
  options.Environment["PATH"] = "/nonexistent";
  options.Environment["TEMP"] = (dir_ / "tmp").string();
  options.TimeLimit = 60;
  for (long limit : {1024L, 40000L, 1L << 20}) {
    SCOPED_TRACE(limit);
    options.FileSizeLimit = limit;
    RunResult r = RunProgram({"big"}, options);
    EXPECT_EQ(r.ExitCode, 99) << r.Output;
    std::size_t error = r.Output.find("Error:  Unable to ");
    ASSERT_NE(error, std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.substr(r.Output.find("\n\n", error) + 2), kUsage);
    ExpectNothingLeft();
  }
}

}  // namespace
}  // namespace quombix::test
