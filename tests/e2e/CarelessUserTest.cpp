// The program as a careless user or another user of a shared machine meets
// it: shell wildcards, special files, planted links, damaged or changing
// sources and extreme counts. No run may destroy data, hang, or leave a file
// that links to topics it does not hold.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "driver/Converter.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/Program.h"
#include "tests/support/LargeHelp.h"
#include "tests/support/OphBuilder.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/ProgramTexts.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TphReader.h"

namespace quombix::test {
namespace {

namespace fs = std::filesystem;

const std::vector<unsigned char> kOld = {'o', 'l', 'd'};

// A name as the messages show it (ASCII letters upper-cased).
std::string UpperName(std::string name) {
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

class CarelessUser : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "tmp");
    OphBuilder b;
    b.Topic(1, "One", Line("one, see " + Xref(2, "two"))).Topic(2, "Two", Line("two")).Index({1, 2});
    source_ = b.Build();
    Write("a.hlp", source_);
  }

  RunResult Run(const std::vector<std::string>& arguments) {
    RunOptions options;
    options.WorkingDirectory = dir_.Path();
    options.Environment["PATH"] = "/nonexistent";
    options.Environment["TEMP"] = (dir_ / "tmp").string();
    options.TimeLimit = 60;  // a blocked open or an endless loop ends as SIGALRM
    return RunProgram(arguments, options);
  }

  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    WriteBytes(dir_ / name, std::vector<unsigned char>(bytes.begin(), bytes.end()));
  }

  // No temporary file and no new file beside the target is left.
  void ExpectNoWorkFiles() {
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    for (const auto& entry : fs::directory_iterator(dir_.Path()))
      EXPECT_NE(entry.path().filename().string().rfind("QX", 0), 0u) << entry.path();
  }

  ScratchDir dir_;
  std::vector<std::uint8_t> source_;
};

TEST_F(CarelessUser, AnOphFileAsTargetIsNeverReplaced) {
  // `quombix *.hlp` passes the second help file as the target.
  Write("b.hlp", source_);
  fs::create_symlink("b.hlp", dir_ / "link.tph");
  for (const char* target : {"b.hlp", "link.tph"}) {
    RunResult r = Run({"a.hlp", target});
    EXPECT_EQ(r.ExitCode, 99);
    EXPECT_EQ(r.Output, ErrorOutput("Output file " + UpperName(target) + " is an OPH format file."));
  }
  EXPECT_EQ(ReadBytes(dir_ / "b.hlp"), std::vector<unsigned char>(source_.begin(), source_.end()));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.tph"));

  // Nor is a help file of another format under the same extension, which the
  // wildcard meets as well (a Windows help file, for one).
  const std::vector<unsigned char> windows = {0x3F, 0x5F, 0x03, 0x00, 'w', 'i', 'n'};
  WriteBytes(dir_ / "Win.HLP", windows);
  RunResult r = Run({"a.hlp", "Win.HLP"});
  EXPECT_EQ(r.ExitCode, 99);
  EXPECT_EQ(r.Output, ErrorOutput("Unable to open output file WIN.HLP."));
  EXPECT_EQ(ReadBytes(dir_ / "Win.HLP"), windows);
  EXPECT_EQ(Run({"a.hlp", "new.hlp"}).ExitCode, 0);  // a new file of that name is made
  ExpectNoWorkFiles();
}

TEST_F(CarelessUser, TargetsThatAreNoRegularFileAreRefused) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo.tph").c_str(), 0644), 0);
  fs::create_directory(dir_ / "dir.tph");
  fs::create_directory(dir_ / "sub");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string sockPath = (dir_ / "sock.tph").string();
  ASSERT_LT(sockPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sockPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    const char* Target;
    const char* Shown;
  };
  std::vector<Case> cases = {
      {"fifo.tph", "FIFO.TPH"}, {"sock.tph", "SOCK.TPH"}, {"dir.tph", "DIR.TPH"},
      // Names of no file at all.
      {".", "."}, {"..", ".."}, {"sub/", "SUB/.TPH"}, {".tph", ".TPH"},
  };
  // A device node, where the host lets us make one.
  if (::mknod((dir_ / "null.tph").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    cases.push_back({"null.tph", "NULL.TPH"});
  for (const Case& c : cases) {
    RunResult r = Run({"a.hlp", c.Target});
    EXPECT_EQ(r.ExitCode, 99) << c.Target;
    EXPECT_EQ(r.Output, ErrorOutput(std::string("Unable to open output file ") + c.Shown + "."));
  }
  ::close(sock);
  EXPECT_EQ(fs::status(dir_ / "fifo.tph").type(), fs::file_type::fifo);
  EXPECT_EQ(fs::status(dir_ / "sock.tph").type(), fs::file_type::socket);
  EXPECT_TRUE(fs::is_empty(dir_ / "sub"));
  ExpectNoWorkFiles();
}

TEST_F(CarelessUser, TheSourceMustBeARegularFile) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe.hlp").c_str(), 0644), 0);  // no writer: an open would wait
  fs::create_symlink("/dev/zero", dir_ / "dev.hlp");
  for (const char* name : {"pipe", "dev"}) {
    RunResult r = Run({name});
    EXPECT_EQ(r.ExitCode, 99) << name;
    EXPECT_EQ(r.Output, ErrorOutput("Unable to open input file " + UpperName(name) + ".HLP."));
  }
  fs::create_symlink("a.hlp", dir_ / "link.hlp");  // a link to a help file is one
  EXPECT_EQ(Run({"link.hlp", "out.tph"}).ExitCode, 0);
  ExpectNoWorkFiles();
}

TEST_F(CarelessUser, OnlyTheReplacedFilesOwnPermissionBitsAreKept) {
  mode_t mask = ::umask(022);
  WriteBytes(dir_ / "evil", {'e', 'v', 'i', 'l'});
  ::chmod((dir_ / "evil").c_str(), 06777);
  fs::create_symlink("evil", dir_ / "link.tph");
  struct Case {
    const char* Target;
    mode_t Before;  // mode of a regular file there, 0: leave what is there
    mode_t After;
  };
  const Case cases[] = {
      {"setuid.tph", 04755, 0755},
      {"all.tph", 06777, 0777},
      {"link.tph", 0, 0644},  // replaced as a new file; its target is not looked at
      {"NEW.TPH", 0, 0644},
  };
  for (const Case& c : cases) {
    if (c.Before != 0) {
      WriteBytes(dir_ / c.Target, kOld);
      ::chmod((dir_ / c.Target).c_str(), c.Before);
    }
    RunResult r = Run({"a.hlp", c.Target});
    EXPECT_EQ(r.ExitCode, 0) << c.Target << r.Output;
    struct stat st;
    ASSERT_EQ(::lstat((dir_ / c.Target).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.Target;
    EXPECT_EQ(st.st_mode & 07777, c.After) << c.Target;
  }
  ::umask(mask);
  EXPECT_EQ(ReadBytes(dir_ / "evil"), (std::vector<unsigned char>{'e', 'v', 'i', 'l'}));
  EXPECT_EQ(fs::status(dir_ / "evil").permissions() & fs::perms::mask, fs::perms(06777));
}

TEST_F(CarelessUser, ExtremeCountsEndInTheDesignedResult) {
  // 65535 index entries naming no topic; then 65500 topics, more than the
  // topic set holds.
  OphBuilder index;
  index.Topic(1, "One", Line("one")).Index(std::vector<std::uint16_t>(65535, 0));
  Write("index.hlp", index.Build());
  RunResult r = Run({"index"});
  EXPECT_EQ(r.ExitCode, 0) << r.Output.substr(0, 500);
  EXPECT_NE(r.Output.find("\rDone.\n"), std::string::npos);

  OphBuilder topics;
  for (std::uint32_t t = 1; t <= 65500; ++t) topics.Text(static_cast<std::uint16_t>(t), "x");
  Write("many.hlp", topics.Build());
  r = Run({"many"});
  EXPECT_EQ(r.ExitCode, 99);
  EXPECT_EQ(r.Output, ErrorOutput("Too many topics for a TPH file."));
  ExpectNoWorkFiles();
}

TEST_F(CarelessUser, ClosedStandardStreamsReceiveNoFile) {
  // Big enough that the work store spills into its file and the console's
  // buffer fills during the run: with standard input and output closed, the
  // source and that file would take their numbers, and the console would
  // write into the work store.
  Write("many.hlp", BuildLargeHelp(4 << 20, 5));
  ASSERT_EQ(Run({"many"}).ExitCode, 0);
  fs::rename(dir_ / "many.tph", dir_ / "reference");
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir_.Path().c_str()) != 0) ::_exit(125);
    ::setenv("TEMP", (dir_ / "tmp").c_str(), 1);
    ::close(0);
    ::close(1);
    ::alarm(60);
    ::execl(QUOMBIX_BINARY, QUOMBIX_BINARY, "many", nullptr);
    ::_exit(126);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(dir_ / "many.tph"), ReadBytes(dir_ / "reference"));
  ExpectNoWorkFiles();
}

TEST_F(CarelessUser, AnotherUsersFileIsReplacedOnlyWhereTheUserMayWriteIt) {
  // In a directory everyone may write, a file its owner keeps read-only to
  // others is no more replaced than it would be overwritten; in a sticky one
  // (/tmp) another user's file cannot be replaced at all, which the user
  // learns before the run, not after it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const uid_t nobody = 65534;
  ::chmod(dir_.Path().c_str(), 0755);
  ::chmod((dir_ / "tmp").c_str(), 0777);
  fs::create_directory(dir_ / "open");
  fs::create_directory(dir_ / "sticky");
  ::chmod((dir_ / "open").c_str(), 0777);
  ::chmod((dir_ / "sticky").c_str(), 01777);
  WriteBytes(dir_ / "open/HELP.TPH", kOld);
  WriteBytes(dir_ / "sticky/HELP.TPH", kOld);
  ::chmod((dir_ / "open/HELP.TPH").c_str(), 0644);
  ::chmod((dir_ / "sticky/HELP.TPH").c_str(), 0666);
  for (const char* target : {"open/HELP", "sticky/HELP"}) {
    SCOPED_TRACE(target);
    fs::path log = dir_ / "log";
    pid_t pid = ::fork();
    if (pid == 0) {
      int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || ::dup2(out, 1) < 0) ::_exit(124);
      ::setenv("TEMP", (dir_ / "tmp").c_str(), 1);
      if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(124);
      if (::chdir(dir_.Path().c_str()) != 0) ::_exit(125);
      ::alarm(60);
      ::execl(QUOMBIX_BINARY, QUOMBIX_BINARY, "a.hlp", target, nullptr);
      ::_exit(126);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 125) GTEST_SKIP() << "the scratch directory is closed to other users";
    EXPECT_EQ(WEXITSTATUS(status), 99);
    std::vector<unsigned char> output = ReadBytes(log);
    EXPECT_EQ(std::string(output.begin(), output.end()),
              ErrorOutput("Unable to open output file " + UpperName(target) + ".TPH."));
    fs::remove(log);
  }
  EXPECT_EQ(ReadBytes(dir_ / "open/HELP.TPH"), kOld);
  EXPECT_EQ(ReadBytes(dir_ / "sticky/HELP.TPH"), kOld);
  EXPECT_EQ(dir_.Entries(), (std::vector<std::string>{"a.hlp", "open", "open/HELP.TPH", "sticky",
                                                      "sticky/HELP.TPH", "tmp"}));
}

// Every link of every topic and every keyword leads to a topic in the file.
void ExpectNoDanglingLinks(const TphFile& file, const std::string& trace) {
  std::set<std::uint16_t> present;
  for (std::size_t t = 0; t < file.Slots.size(); ++t)
    if (file.TopicAt(static_cast<std::uint16_t>(t)) != nullptr) present.insert(static_cast<std::uint16_t>(t));
  for (std::uint16_t t : present)
    for (std::uint16_t x : file.TopicAt(t)->Xrefs)
      EXPECT_TRUE(present.count(x)) << trace << ": topic " << t << " links to missing topic " << x;
  for (const TphIndexEntry& e : file.Index)
    EXPECT_TRUE(present.count(e.Topic)) << trace << ": keyword " << e.Keyword;
}

TEST_F(CarelessUser, ATruncatedSourceLinksOnlyToTopicsItHolds) {
  std::vector<unsigned char> whole =
      ReadBytes(fs::path(QUOMBIX_SOURCE_DIR) / "examples" / "QUOMBIX.HLP");
  ASSERT_GT(whole.size(), 2000u);
  int converted = 0;
  for (std::size_t cut : {whole.size() * 1 / 10, whole.size() * 2 / 10, whole.size() * 4 / 10,
                          whole.size() * 6 / 10, whole.size() * 8 / 10, whole.size() - 1}) {
    const std::string trace = "cut at " + std::to_string(cut);
    WriteBytes(dir_ / "t.hlp", std::vector<unsigned char>(whole.begin(), whole.begin() + cut));
    RunResult r = Run({"t.hlp"});
    if (r.ExitCode == 99) {  // the cut reaches into the tables
      EXPECT_EQ(r.Output, ErrorOutput("Unable to open input file T.HLP.")) << trace;
      continue;
    }
    ASSERT_EQ(r.ExitCode, 0) << trace << r.Output;
    ++converted;
    TphFile file;
    ASSERT_EQ(ReadTphFile((dir_ / "t.tph").string(), file), "") << trace;
    ExpectNoDanglingLinks(file, trace);
  }
  EXPECT_GE(converted, 4);
  ExpectNoWorkFiles();
}

// In-process runs, for what a run meets between two of its steps.
class CarelessUserInProcess : public CarelessUser {
 protected:
  void SetUp() override {
    CarelessUser::SetUp();
    WriteBytes(dir_ / "A.TPH", kOld);
    previous_ = fs::current_path();
    fs::current_path(dir_.Path());
    temp_ = (dir_ / "tmp").string();
    platform::SetEnvironmentOverride("TEMP", temp_.c_str());
    platform::SetEnvironmentOverride("PATH", nullptr);
    SetArguments({"a.hlp"});
  }
  void TearDown() override {
    platform::Console::SetSink(nullptr);
    platform::FileResetControl();
    platform::ClearEnvironmentOverrides();
    fs::current_path(previous_);
  }
  fs::path previous_;
  std::string temp_;  // the TEMP override points into it
};

std::string console;
std::string shrinking;  // the file to cut once the topics are chosen

void CutSourceWhenWriting(std::string_view bytes) {
  console.append(bytes);
  if (bytes.find("Writing ") != std::string_view::npos) fs::resize_file(shrinking, 34);  // the header alone
}

TEST_F(CarelessUserInProcess, ASourceThatShrinksDuringTheRunStopsIt) {
  console.clear();
  shrinking = (dir_ / "a.hlp").string();
  platform::Console::SetSink(CutSourceWhenWriting);
  int code = RunUntilExit([] { RunConverter(); });
  EXPECT_EQ(code, 99);
  EXPECT_EQ(console, kBanner + "Writing 2 topics to temp file...\n\r1\r" +
                         ErrorOutput("Unable to read input file A.HLP.").substr(kBanner.size()));
  EXPECT_EQ(ReadBytes(dir_ / "A.TPH"), kOld);
  ExpectNoWorkFiles();
}

std::string swapped;  // the target to turn into a link once the output is open

void SwapTargetForALinkWhenCompressing(std::string_view bytes) {
  console.append(bytes);
  if (bytes.find("Compressing") == std::string_view::npos) return;
  fs::remove(swapped);
  fs::create_symlink("victim", swapped);
}

TEST_F(CarelessUserInProcess, ALinkSwappedInDuringTheRunIsReplacedNotFollowed) {
  // Another user of the directory swaps the checked target for a link to a
  // file of theirs choosing between the checks and the replacement.
  WriteBytes(dir_ / "victim", kOld);
  ::chmod((dir_ / "victim").c_str(), 06755);
  console.clear();
  swapped = (dir_ / "A.TPH").string();
  platform::Console::SetSink(SwapTargetForALinkWhenCompressing);
  EXPECT_EQ(RunUntilExit([] { RunConverter(); }), -1);
  EXPECT_NE(console.find("Done."), std::string::npos);
  EXPECT_FALSE(fs::is_symlink(dir_ / "A.TPH"));
  EXPECT_NE(ReadBytes(dir_ / "A.TPH"), kOld);
  EXPECT_EQ(ReadBytes(dir_ / "victim"), kOld);
  EXPECT_EQ(fs::status(dir_ / "victim").permissions() & fs::perms::mask, fs::perms(06755));
  ExpectNoWorkFiles();
}

TEST_F(CarelessUserInProcess, TheOutputReachesTheDiskBeforeItReplacesTheTarget) {
  ConsoleCapture capture;
  platform::FileSyncFails(true);
  EXPECT_EQ(RunUntilExit([] { RunConverter(); }), 99);
  EXPECT_NE(capture.Text().find("Error:  Unable to write output file A.TPH."), std::string::npos);
  EXPECT_EQ(ReadBytes(dir_ / "A.TPH"), kOld);
  ExpectNoWorkFiles();

  platform::FileResetControl();
  EXPECT_EQ(RunUntilExit([] { RunConverter(); }), -1);
  EXPECT_GE(platform::FileSyncCount(), 2u);  // the new file, then its directory
  EXPECT_NE(ReadBytes(dir_ / "A.TPH"), kOld);
}

}  // namespace
}  // namespace quombix::test
