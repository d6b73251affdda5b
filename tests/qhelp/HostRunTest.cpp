// The built qhelp on a host that is not kind to it: a file-size limit, stop
// signals at any moment of an export, and files of other users. Whatever
// happens, an export into a directory that was new or empty leaves nothing
// behind unless it finished, and no temporary file stays anywhere.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "tests/qhelp/QhelpFixture.h"
#include "tests/support/LargeHelp.h"

namespace quombix::test {
namespace {

namespace fs = std::filesystem;

const std::vector<unsigned char> kOld = {'o', 'l', 'd'};

RunResult RunQhelpBinary(const ScratchDir& dir, const std::vector<std::string>& arguments, long fileSizeLimit = -1) {
  RunOptions options;
  options.WorkingDirectory = dir.Path();
  options.Program = QHELP_BINARY;
  options.FileSizeLimit = fileSizeLimit;
  options.TimeLimit = 60;
  return RunProgram(arguments, options);
}

void CopyExample(const ScratchDir& dir) {
  fs::copy_file(fs::path(QUOMBIX_SOURCE_DIR) / "examples" / "QUOMBIX.HLP", dir / "QUOMBIX.HLP");
}

TEST(HostRun, AWriteOverTheFileSizeLimitFailsAndTheExportIsTakenBack) {
  // Limits below a file each export writes (`ulimit -f 2` is 2048 bytes),
  // reached after other files were written.
  ScratchDir dir;
  CopyExample(dir);
  fs::create_directory(dir / "empty");
  WriteBytes(dir / "old.txt", kOld);
  struct Case {
    std::vector<std::string> Arguments;
    std::string Named;  // the file the message names
    long Limit;
  };
  const Case cases[] = {
      {{"--to", "html", "-o", "site"}, "site/", 2048},
      {{"--to", "markdown", "-o", "empty"}, "empty/", 512},
      {{"--to", "json", "-o", "out.json"}, "out.json", 2048},
      {{"--to", "text", "--force", "-o", "old.txt"}, "old.txt", 2048},
  };
  const std::vector<std::string> before = dir.Entries();
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"export"};
    arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
    arguments.push_back("QUOMBIX.HLP");
    SCOPED_TRACE(c.Arguments[1]);
    RunResult r = RunQhelpBinary(dir, arguments, c.Limit);
    EXPECT_EQ(r.ExitCode, 2) << r.Errors;
    EXPECT_NE(r.Errors.find("qhelp export: cannot write " + c.Named), std::string::npos) << r.Errors;
    EXPECT_NE(r.Errors.find("File too large (over the file-size limit"), std::string::npos) << r.Errors;
    EXPECT_EQ(dir.Entries(), before);
    EXPECT_EQ(ReadBytes(dir / "old.txt"), kOld);
  }
  // Nothing was left in the way of the run again.
  RunResult again = RunQhelpBinary(dir, {"export", "--to", "html", "-o", "site", "QUOMBIX.HLP"});
  EXPECT_EQ(again.ExitCode, 0) << again.Errors;
  EXPECT_TRUE(fs::exists(dir / "site" / "index.html"));

  // Standard output redirected to a file meets the limit as well.
  RunOptions shell;
  shell.WorkingDirectory = dir.Path();
  shell.Program = "/bin/sh";
  shell.FileSizeLimit = 1024;
  std::string command = std::string("exec '") + QHELP_BINARY + "' check --json";
  for (int i = 0; i < 20; ++i) command += " QUOMBIX.HLP";
  RunResult check = RunProgram({"-c", command + " > check.json"}, shell);
  EXPECT_EQ(check.ExitCode, 2);
  EXPECT_EQ(check.Errors.rfind("qhelp: cannot write to standard output: File too large", 0), 0u) << check.Errors;
}

TEST(HostRun, AnotherUsersFileIsReplacedOnlyWhereTheUserMayWriteIt) {
  // As on a shared machine: the export runs as another user, in a directory
  // everyone may write (open) and in a sticky one (shared, as /tmp is).
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const uid_t nobody = 65534;
  ScratchDir dir;
  CopyExample(dir);
  ::chmod(dir.Path().c_str(), 0755);
  for (const char* name : {"open", "open/site", "shared"}) fs::create_directory(dir / name);
  ::chmod((dir / "open").c_str(), 0777);
  ::chmod((dir / "open/site").c_str(), 0777);
  ::chmod((dir / "shared").c_str(), 01777);
  struct Case {
    std::vector<std::string> Arguments;
    const char* File;  // root's, and what the run does with it
    mode_t Mode;
    bool Empty;
    std::string Complaint;  // "" when it is replaced
  };
  const Case cases[] = {
      {{"--force", "--to", "json", "-o", "open/other.json"}, "open/other.json", 0644, false,
       "open/other.json: cannot be replaced: you may not write it"},
      {{"--to", "json", "-o", "open/empty.json"}, "open/empty.json", 0600, true,
       "open/empty.json: cannot be replaced: you may not write it"},
      {{"--force", "--to", "text", "-o", "shared/all.txt"}, "shared/all.txt", 0666, false,
       "shared/all.txt: cannot be replaced: it belongs to another user"},
      {{"--force", "--to", "html", "-o", "open/site"}, "open/site/index.html", 0644, false,
       "cannot replace open/site/index.html: you may not write it"},
      {{"--force", "--to", "json", "-o", "open/writable.json"}, "open/writable.json", 0666, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    WriteBytes(dir / c.File, c.Empty ? std::vector<unsigned char>{} : kOld);
    ::chmod((dir / c.File).c_str(), c.Mode);
    std::vector<std::string> arguments = {"export"};
    arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
    arguments.push_back("QUOMBIX.HLP");
    fs::path log = dir / "log";
    pid_t pid = ::fork();
    if (pid == 0) {
      int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err < 0 || ::dup2(err, 2) < 0) ::_exit(124);
      if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(124);
      if (::chdir(dir.Path().c_str()) != 0) ::_exit(125);
      ::alarm(60);
      std::vector<char*> argv{const_cast<char*>(QHELP_BINARY)};
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(QHELP_BINARY, argv.data());
      ::_exit(126);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 125) GTEST_SKIP() << "the scratch directory is closed to other users";
    std::vector<unsigned char> bytes = ReadBytes(log);
    std::string errors(bytes.begin(), bytes.end());
    fs::remove(log);
    if (c.Complaint.empty()) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << errors;
      EXPECT_NE(ReadBytes(dir / c.File), kOld);
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(errors.find("qhelp export: " + c.Complaint), std::string::npos) << errors;
    EXPECT_EQ(ReadBytes(dir / c.File), c.Empty ? std::vector<unsigned char>{} : kOld);
  }
  for (const std::string& name : dir.Entries()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

// Runs of `qhelp export --to html` on a large file, stopped by signals.
class ExportStop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::uint8_t> bytes = BuildLargeHelp(1'500'000, 7);
    source_ = new std::vector<unsigned char>(bytes.begin(), bytes.end());
  }
  static void TearDownTestSuite() { delete source_; }
  void SetUp() override {
    WriteBytes(dir_ / "BIG.HLP", *source_);
    fs::create_directory(dir_ / "given");
  }

  // Starts the export into `out` with the given signals ignored, as nohup does.
  pid_t Start(const std::string& out, const std::vector<int>& ignored = {}) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (::chdir(dir_.Path().c_str()) != 0) ::_exit(125);
      rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT's own action would leave one
      // As a terminal's shell starts it, whatever started this test.
      for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(signal, SIG_DFL);
      for (int signal : ignored) ::signal(signal, SIG_IGN);
      ::alarm(60);
      ::execl(QHELP_BINARY, QHELP_BINARY, "export", "--to", "html", "-o", out.c_str(), "BIG.HLP",
              static_cast<char*>(nullptr));
      ::_exit(126);
    }
    return pid;
  }

  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  // A whole export's names, from a run that is not stopped.
  std::vector<std::string> CleanRun(std::chrono::duration<double>& took) {
    auto start = std::chrono::steady_clock::now();
    int status = Wait(Start("site"));
    took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "site")) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    fs::remove_all(dir_ / "site");
    return names;
  }

  // After a run into `out`: nothing of it when it was stopped before it was
  // whole, else the whole site; `out` is made as it was before the run again.
  void ExpectWholeOrNothing(int status, const std::string& out, bool given, const std::vector<std::string>& whole) {
    std::vector<std::string> names;
    if (fs::exists(dir_ / out))
      for (const auto& entry : fs::directory_iterator(dir_ / out)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(names, whole);
    } else if (names != whole) {
      EXPECT_EQ(names, std::vector<std::string>{}) << "of " << whole.size() << " files";
      EXPECT_EQ(fs::exists(dir_ / out), given) << "a directory given stays, one made goes";
    }
    fs::remove_all(dir_ / out);
    fs::create_directory(dir_ / "given");
    EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"BIG.HLP", "given"}));
  }

  static std::vector<unsigned char>* source_;
  ScratchDir dir_;
};

std::vector<unsigned char>* ExportStop::source_ = nullptr;

TEST_F(ExportStop, AStopAtAnyMomentTakesTheExportBack) {
  // A few runs per signal at uniformly random moments of a run (the bench
  // runs hundreds), alternately into a new directory and an empty one given,
  // and pairs of signals close together.
  std::chrono::duration<double> took{};
  const std::vector<std::string> whole = CleanRun(took);
  ASSERT_GT(whole.size(), 100u);
  std::mt19937 random(24);
  std::uniform_int_distribution<long> moment(0, static_cast<long>(took.count() * 1.1e6));
  int run = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    for (int second : {0, 0, 0, 0, 0, SIGTERM}) {
      if (second == signal) second = SIGINT;
      const bool given = ++run % 2 == 0;
      const std::string out = given ? "given" : "site";
      SCOPED_TRACE(std::string(strsignal(signal)) + (second != 0 ? " and another" : "") + " into " + out);
      pid_t pid = Start(out);
      ::usleep(static_cast<useconds_t>(moment(random)));
      ::kill(pid, signal);
      if (second != 0) ::kill(pid, second);
      int status = Wait(pid);
      if (WIFSIGNALED(status) && second == 0) {
        EXPECT_EQ(WTERMSIG(status), signal);
      }
      ExpectWholeOrNothing(status, out, given, whole);
    }
  }
}

TEST_F(ExportStop, SignalsIgnoredAtStartStayIgnored) {
  std::chrono::duration<double> took{};
  const std::vector<std::string> whole = CleanRun(took);
  pid_t pid = Start("site", {SIGHUP, SIGPIPE});
  ::usleep(static_cast<useconds_t>(took.count() * 0.3e6));
  ::kill(pid, SIGHUP);
  ::kill(pid, SIGPIPE);
  int status = Wait(pid);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  ExpectWholeOrNothing(status, "site", false, whole);
}

}  // namespace
}  // namespace quombix::test
