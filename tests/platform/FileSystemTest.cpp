/*
 * Exercises the platform's file calls on real files in a scratch directory, with std::filesystem
 * as the independent witness of the outcome. The fixture makes that directory before a test and
 * removes it afterwards. Write faults and doomed files are state that outlasts a single call, so
 * the fault test resets its limit and the unique-file test unregisters its files. Tests of the
 * program's end call Exit inside RunUntilExit, which hands back the exit code so that the disk can
 * be examined afterwards. The last two tests use no directory and cover console text and
 * environment overrides.
 */
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Console.h"
#include "platform/Program.h"
#include "platform/JobPool.h"
#include "tests/support/ProgramHarness.h"

namespace quombix::platform {
namespace {

namespace fs = std::filesystem;

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart; clearing first removes what
    // an earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("qx-fs-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Sub");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // An empty name gives the scratch directory itself, with a trailing separator.
  PString Name(const std::string& relative) const { return PString((dir_ / relative).string()); }
  void Touch(const std::string& relative, const std::string& text = "x") const {
    std::ofstream(dir_ / relative) << text;
  }
  fs::path dir_;
};

TEST_F(FileSystemTest, CreateReplacesACaseInsensitiveMatch) {
  Touch("demo.tph", "old");
  FileHandle h;
  ASSERT_EQ(CreateFile(Name("DEMO.TPH"), h), 0);
  ASSERT_EQ(WriteFile(h, "new", 3), 0);
  ASSERT_EQ(CloseFile(h), 0);
  // On a file system that ignores case both spellings exist but denote one file, so only two
  // distinct files count as a failure.
  EXPECT_FALSE(fs::exists(dir_ / "DEMO.TPH") && fs::exists(dir_ / "demo.tph") &&
               !fs::equivalent(dir_ / "DEMO.TPH", dir_ / "demo.tph"));
  std::ifstream in(dir_ / "demo.tph");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");
  ASSERT_EQ(CreateFile(Name("Fresh.TPH"), h), 0);  // no match: spelled as asked
  EXPECT_EQ(CloseFile(h), 0);
  EXPECT_TRUE(fs::exists(dir_ / "Fresh.TPH"));
}

TEST_F(FileSystemTest, ErrorCodesAreDosStyle) {
  FileHandle h;
  EXPECT_EQ(OpenRead(Name("missing"), h), 2);
  EXPECT_EQ(OpenRead(Name("missing/x"), h), 2);
  Touch("plain");
  // A plain file used as a directory gives 3, while a missing directory above gives 2 like a
  // missing file.
  EXPECT_EQ(OpenRead(Name("plain/x"), h), 3);
  EXPECT_EQ(CreateFile(Name("Sub"), h), 5);
  std::uint32_t done;
  char buffer[4];
  EXPECT_EQ(ReadFile(-1, buffer, 4, done), 6);
  EXPECT_EQ(DosError(ENOSPC), 101);
  EXPECT_EQ(DosError(EIO, true), 101);
  EXPECT_EQ(DosError(ELOOP), 31);
}

TEST_F(FileSystemTest, InjectedWriteFaultsLookLikeAFullDisk) {
  FileHandle h;
  ASSERT_EQ(CreateFile(Name("out"), h), 0);
  // The limit counts bytes, not calls: the first 3 fit within 5, the next 3 would make 6 and are
  // refused.
  FileWriteFailAfter(5);
  EXPECT_EQ(WriteFile(h, "abc", 3), 0);
  EXPECT_EQ(WriteFile(h, "abc", 3), 101);
  FileResetControl();
  EXPECT_EQ(WriteFile(h, "abc", 3), 0);
  EXPECT_EQ(CloseFile(h), 0);
}

TEST_F(FileSystemTest, UniqueFilesAndSameFile) {
  PString dir = Name("");
  FileHandle a, b;
  char pathA[MaxHostPath], pathB[MaxHostPath];
  ASSERT_EQ(CreateUniqueFile(dir, pathA, a), 0);
  ASSERT_EQ(CreateUniqueFile(dir, pathB, b), 0);
  PString nameA(pathA), nameB(pathB);
  EXPECT_FALSE(nameA == nameB);
  EXPECT_EQ(fs::status(pathA).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(CloseFile(a), 0);
  EXPECT_EQ(CloseFile(b), 0);
  // Unique files start out doomed, so both are taken off the list before the test leaves them to
  // the fixture.
  UnregisterDoomedPath(pathA);
  UnregisterDoomedPath(pathB);
  fs::create_symlink(pathA, dir_ / "link");
  EXPECT_TRUE(SameFile(nameA, Name("link")));
  EXPECT_FALSE(SameFile(nameA, nameB));
  EXPECT_EQ(DiskFree(Name("nodir")), -1);
  EXPECT_GT(DiskFree(dir), 0);
}

TEST_F(FileSystemTest, UniqueFilesAreDoomedFromTheStart) {
  FileHandle h;
  char path[MaxHostPath];
  ASSERT_EQ(CreateUniqueFile(Name(""), path, h), 0);
  EXPECT_EQ(CloseFile(h), 0);
  ASSERT_TRUE(fs::exists(path));
  test::ConsoleCapture console;
  // Nothing registers the file here: its removal shows that CreateUniqueFile did.
  EXPECT_EQ(test::RunUntilExit([] { Exit(99); }), 99);
  EXPECT_FALSE(fs::exists(path));
}

// A deleted file is closed at once, or (a large one) by another thread
// before the program's end; either way its descriptor is closed then.
TEST_F(FileSystemTest, DeletedFilesAreClosedByTheEnd) {
  for (bool large : {false, true}) {
    SCOPED_TRACE(large);
    FileHandle h;
    char path[MaxHostPath];
    ASSERT_EQ(CreateUniqueFile(Name(""), path, h), 0);
    ASSERT_EQ(WriteFile(h, "data", 4), 0);
    ASSERT_EQ(DeleteOwnFile(path), 0);
    // The flag alone picks the way of closing; the file holds 4 bytes in both rounds.
    CloseDeletedFile(h, large);
    // The close may still be under way on another thread, so the descriptor can be tested only
    // after this.
    FinishJobs();
    EXPECT_EQ(::fcntl(h, F_GETFD), -1);
    EXPECT_FALSE(fs::exists(path));
  }
}

// Dropping a file's cached pages leaves its contents and no open file,
// whatever the name denotes.
TEST_F(FileSystemTest, ForgettingCachedPagesKeepsTheFile) {
  const std::string large(3u << 20, 'q');
  Touch("large", large);
  Touch("small");
  fs::create_symlink("large", dir_ / "link");
  fs::create_directory(dir_ / "dir");
  // POSIX open returns the lowest free descriptor, so one left open below it would raise the
  // number: if 5 was free before and is now held, the result is 6 or more.
  auto lowestFreeHandle = [] {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
  };
  const int before = lowestFreeHandle();
  for (const char* name : {"large", "small", "link", "dir", "missing"}) ForgetCachedPages(Name(name));
  FinishJobs();
  EXPECT_EQ(lowestFreeHandle(), before);
  std::ifstream in(dir_ / "large");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), large);
}

TEST_F(FileSystemTest, ExitDeletesDoomedFiles) {
  Touch("doomed");
  // Registered in another case than the file on disk, which must still be the one deleted.
  ASSERT_TRUE(RegisterDoomedFile(Name("DOOMED")));
  test::ConsoleCapture console;
  EXPECT_EQ(test::RunUntilExit([] { Exit(99); }), 99);
  EXPECT_FALSE(fs::exists(dir_ / "doomed"));
}

TEST(Console, LinesAfterACountBeginWithACarriageReturn) {
  test::ConsoleCapture console;
  Console::WriteLine("Writing 2 topics to temp file...");
  Console::WriteProgress(1);
  Console::WriteProgress(2);
  // This text brings its own carriage return and gets no second one; the line after the count 0
  // has none, so one is put before it.
  Console::WriteLine("\rAdding index topic...");
  Console::WriteProgress(0);
  Console::WriteLine("Internal logic error!!");
  EXPECT_EQ(console.Text(),
            "Writing 2 topics to temp file...\n\r1\r2\rAdding index topic...\n\r0\rInternal logic "
            "error!!\n");
}

TEST(Environment, OverridesReplaceAndUnset) {
  SetEnvironmentOverride("QX_TEST_VAR", "one");
  std::string_view value;
  ASSERT_TRUE(GetEnvironment("QX_TEST_VAR", value));
  EXPECT_EQ(value, "one");
  // Null makes the variable look unset, whatever the real environment holds; it does not merely
  // drop the override.
  SetEnvironmentOverride("QX_TEST_VAR", nullptr);
  EXPECT_FALSE(GetEnvironment("QX_TEST_VAR", value));
  ClearEnvironmentOverrides();
  PString dir;
  EXPECT_TRUE(ProgramDirectory(dir));
  EXPECT_FALSE(dir.empty());
}

}  // namespace
}  // namespace quombix::platform
