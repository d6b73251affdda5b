// Temporary files: the TEMP list on a POSIX host, the space proof with the
// clean-up of refused directories, and deletion when the stream goes.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "platform/Console.h"
#include "streams/TempFileStream.h"
#include "tests/streams/StreamDoubles.h"

namespace quombix {
namespace {

using test::Pattern;
using test::ScratchTemp;

// Ends in exactly one slash: one is added only when missing, so the root stays "/" instead of
// turning into "//" and the expected paths can be built by plain joining.
std::string Cwd() {
  PString current;
  EXPECT_TRUE(platform::CurrentDirectory(current));
  std::string s(current.view());
  return s.back() == '/' ? s : s + "/";
}

// Runs the list code under the two given variables, null leaving one unset, and collects what each
// entry turned into.
std::vector<std::string> Dirs(const char* temp, const char* tmpdir) {
  platform::SetEnvironmentOverride("TEMP", temp);
  platform::SetEnvironmentOverride("TMPDIR", tmpdir);
  // A string_view owns no characters, so the environment is left alone until the whole list has
  // been walked.
  std::string_view list = TempDirList();
  std::vector<std::string> dirs;
  // NextTempDir takes its entry off the front of list, which is what ends the loop. The test comes
  // last, so even an empty list gives one result.
  do {
    PString dir;
    dirs.emplace_back(NextTempDir(list, dir) ? dir.view() : "(skipped)");
  } while (!list.empty());
  // The list test has no ScratchTemp to do this for it; without the call the last case's variables
  // would reach later tests.
  platform::ClearEnvironmentOverrides();
  return dirs;
}

TEST(TempDirList, FollowsTempThenTmpdirThenTheCurrentDirectory) {
  using V = std::vector<std::string>;
  std::string cwd = Cwd();
  struct Case {
    const char* Temp;
    const char* Tmpdir;
    V Dirs;
  };
  // A non-empty TEMP wins as a whole, an empty one counts as unset, and TMPDIR is never appended
  // to it. Relative entries are completed with the current directory: "rel/b" becomes cwd +
  // "rel/b/".
  const Case cases[] = {
      {nullptr, nullptr, {cwd + "./"}},
      {"", "", {cwd + "./"}},
      {nullptr, "/var/tmp", {"/var/tmp/"}},
      {"", "/var/tmp/", {"/var/tmp/"}},
      {"/a:rel/b:/c/", "/ignored", {"/a/", cwd + "rel/b/", "/c/"}},
      {":/a", nullptr, {"/", "/a/"}},      // an empty entry names the root
      {"/a::/b", nullptr, {"/a/", "/", "/b/"}},
      {"/a:", nullptr, {"/a/"}},           // a trailing separator adds no entry
  };
  for (const Case& c : cases) {
    // A null char pointer must not be streamed, hence the word for the unset case.
    EXPECT_EQ(Dirs(c.Temp, c.Tmpdir), c.Dirs) << (c.Temp ? c.Temp : "(unset)");
  }
}

TEST(TempDiskFree, IsTheLargestFreeSpaceAmongTheDirectories) {
  ScratchTemp temp;
  // The missing directory comes first, so a search that gave up at the first failure would report
  // 0 here.
  std::string list = "/no/such/dir:" + temp.Temp();
  platform::SetEnvironmentOverride("TEMP", list.c_str());
  EXPECT_GT(TempDiskFree(), 0);
  platform::SetEnvironmentOverride("TEMP", "/no/such/dir");
  EXPECT_EQ(TempDiskFree(), 0);
}

TEST(TempFileStream, LivesInTheTempDirectoryAndIsGoneAfterDestruction) {
  ScratchTemp temp;
  TempFileStream* s = TempFileStream::Create(2048, 0, 32768);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Status, 0);
  EXPECT_EQ(s->Size(), 0);
  EXPECT_EQ(s->Position(), 0);
  // Copied out of the stream because the name is needed again after the delete.
  std::string name(s->FileName.view());
  // rfind with start 0 can match only at the very beginning, so 0 means "starts with" and anything
  // else gives npos.
  EXPECT_EQ(name.rfind(temp.Temp(), 0), 0u) << name;
  EXPECT_EQ(std::filesystem::file_size(name), 0u);  // the proof did not lengthen it
  auto bytes = Pattern(10000);
  // Fourteen pieces of 700 and one of 200, read back as 4096, 4096 and 1808, so the transfers of
  // the two directions do not line up.
  test::WriteAll(*s, bytes, 700);
  EXPECT_EQ(test::ReadAll(*s, 0, bytes.size()), bytes);
  delete s;
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_TRUE(temp.Files().empty());
}

TEST(TempFileStream, WithTempUnsetUsesTheCurrentDirectory) {
  ScratchTemp temp;
  auto saved = std::filesystem::current_path();
  // With both variables unset the file goes to the current directory; moving that into the scratch
  // directory lets Files() see it.
  std::filesystem::current_path(temp.Dir().Path());
  platform::SetEnvironmentOverride("TEMP", nullptr);
  platform::SetEnvironmentOverride("TMPDIR", nullptr);
  TempFileStream* s = TempFileStream::Create(2048, 0, 1000);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s->FileName.view()).rfind(Cwd() + "./", 0), 0u);
  EXPECT_EQ(temp.Files().size(), 1u);
  delete s;
  // The current directory belongs to the whole process, so it is put back before the scratch
  // directory goes away.
  std::filesystem::current_path(saved);
  EXPECT_TRUE(temp.Files().empty());
}

TEST(TempFileStream, ARefusedDirectoryIsCleanedUpAndTheNextOneUsed) {
  ScratchTemp temp;
  std::filesystem::create_directory(temp.Dir() / "first");
  std::filesystem::create_directory(temp.Dir() / "second");
  std::string list = temp.Temp() + "first:" + temp.Temp() + "second";
  platform::SetEnvironmentOverride("TEMP", list.c_str());
  // The file made in "first" must be deleted again before "second" is tried; the second proof
  // passes because just one failure was ordered.
  platform::FileReserveFailAfter(0, 1);  // the first proof finds the disk full
  TempFileStream* s = TempFileStream::Create(2048, 0, 32768);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Status, 0);
  // Files() has to look into subdirectories for this count, as the third entry lies in "second".
  EXPECT_EQ(temp.Files().size(), 3u);  // the two directories and one file
  EXPECT_TRUE(std::filesystem::is_empty(temp.Dir() / "first"));
  EXPECT_EQ(std::string(s->FileName.view()).rfind(temp.Temp() + "second/", 0), 0u);
  delete s;
}

TEST(TempFileStream, ProofFailingInTheLastDirectoryReturnsAFailedStream) {
  ScratchTemp temp;
  // There is no further directory to try, so the failed stream itself comes back with its status
  // set. A null result is kept for the case where no stream could be made at all.
  platform::FileReserveFailAfter(0);
  TempFileStream* s = TempFileStream::Create(2048, 0, 32768);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Status, ErrAccess);
  EXPECT_EQ(s->StatusInfo, 101);
  EXPECT_EQ(temp.Files().size(), 1u);  // still owned, deleted with the stream
  delete s;
  EXPECT_TRUE(temp.Files().empty());
}

TEST(TempFileStream, NoFileAnywhereGivesNoStream) {
  ScratchTemp temp;
  std::size_t before = test::LiveBlocks();
  std::string list = temp.Temp() + "missing:" + temp.Temp() + "also/missing";
  platform::SetEnvironmentOverride("TEMP", list.c_str());
  EXPECT_EQ(TempFileStream::Create(2048, 0, 1000), nullptr);
  platform::HeapFailAfter(1);  // the stream, not its buffer
  // TEMP names a usable directory again, so only the heap can make this second call fail.
  platform::SetEnvironmentOverride("TEMP", temp.Temp().c_str());
  EXPECT_EQ(TempFileStream::Create(2048, 0, 1000), nullptr);
  platform::HeapResetControl();
  EXPECT_EQ(test::LiveBlocks(), before);
  EXPECT_TRUE(temp.Files().empty());
}

TEST(TempFileStream, AnEarlyStopDeletesTheFile) {
  ScratchTemp temp;
  TempFileStream* s = TempFileStream::Create(2048, 0, 1000);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(temp.Files().size(), 1u);
  // The call is given no stream, so the file has to be found without the help of s, which is still
  // alive.
  platform::DeleteDoomedFiles();  // what an error stop or a signal does
  EXPECT_TRUE(temp.Files().empty());
  s->FileName.Clear();  // nothing left to delete
  delete s;
}

// Stands in for the normal program end. The code goes to stderr for the death test to match, and
// _Exit ends the process without running static destructors or exit handlers.
void ReportExit(int code) {
  std::fprintf(stderr, "exit %d\n", code);
  std::_Exit(code);
}

TEST(TempFileStreamDeathTest, AFileThatCannotBeDeletedStopsTheProgram) {
  ScratchTemp temp;
  // The block runs in a child process, so the handler set there never reaches this one. The child
  // ends in _Exit without unwinding; the scratch directory is left to the parent's ScratchTemp.
  EXPECT_EXIT(
      {
        platform::SetExitHandler(ReportExit);
        TempFileStream* s = TempFileStream::Create(2048, 0, 1000);
        // A directory in its place: unlink refuses it even for root.
        std::string name(s->FileName.view());
        std::filesystem::remove(name);
        std::filesystem::create_directory(name);
        delete s;
      },
      ::testing::ExitedWithCode(5), "exit 5");
}

TEST(TempFileStream, AFileAlreadyGoneCountsAsDeleted) {
  ScratchTemp temp;
  // Set in the test process itself: a delete that treated the missing file as an error would end
  // the whole run here.
  platform::SetExitHandler(ReportExit);
  TempFileStream* s = TempFileStream::Create(2048, 0, 1000);
  ASSERT_NE(s, nullptr);
  test::WriteAll(*s, Pattern(5000), 700);
  std::filesystem::path name(std::string(s->FileName.view()));
  std::filesystem::remove(name);  // a cleaner of the directory
  // Some other file whose name differs only in case is not the one deleted.
  std::string other = name.filename().string();
  // tolower is defined only for unsigned char values and EOF, so a plain char that may be negative
  // is converted first.
  for (char& c : other) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::FILE* f = std::fopen((name.parent_path() / other).c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  delete s;  // would stop the program with "Runtime error 2"
  platform::SetExitHandler(nullptr);
  // The lower-case file must survive: a search for the name that ignored case would have removed
  // it.
  EXPECT_EQ(temp.Files(), std::vector<std::string>{other});
}

TEST(TempDirList, EntriesLongerThanANameAreSkippedNotCut) {
  ScratchTemp temp;
  // The usable directory starts past the 255th character: a cut list loses it.
  std::string tooLong = temp.Temp() + std::string(300 - temp.Temp().size(), 'x');
  // 300 characters, a separator and the usable directory.
  std::string list = tooLong + ":" + temp.Temp();
  platform::SetEnvironmentOverride("TEMP", list.c_str());
  std::string_view rest = TempDirList();
  EXPECT_EQ(rest.size(), list.size());
  PString dir;
  // The refused entry must still be taken off rest, or the next call would meet it again.
  EXPECT_FALSE(NextTempDir(rest, dir));
  ASSERT_TRUE(NextTempDir(rest, dir));
  EXPECT_EQ(dir, temp.Temp());
  // Create walks the same list, so it too has to pass over the long entry and end up in the second
  // one.
  TempFileStream* s = TempFileStream::Create(2048, 0, 1000);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s->FileName.view()).rfind(temp.Temp(), 0), 0u);
  delete s;
  platform::ClearEnvironmentOverrides();
}

}  // namespace
}  // namespace quombix
