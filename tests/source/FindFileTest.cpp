#include <unistd.h>

#include <fstream>

#include "tests/source/ReaderFixture.h"

namespace quombix::test {
namespace {

namespace fs = std::filesystem;

class FindFileTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    saved_ = fs::current_path();
    fs::create_directories(dir_ / "cwd");
    fs::current_path(dir_ / "cwd");
    // A name nobody else uses, so the program directory can hold a copy.
    name_ = "QXFIND" + std::to_string(::getpid()) + ".HLP";
    PString program;
    ASSERT_TRUE(platform::ProgramDirectory(program));
    programDir_ = std::string(program.view());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(fs::path(programDir_) / name_, ignored);
    fs::current_path(saved_);
    ReaderTest::TearDown();
  }

  static void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }
  void SetPath(const std::string& value) {
    path_ = value;
    platform::SetEnvironmentOverride("PATH", path_.c_str());
  }
  // The spelling FindFile chose, or "" when nothing was found.
  std::string Find(const std::string& name) {
    PString found;
    if (!FindFile(PString(name), found)) return "";
    return std::string(found.view());
  }

  fs::path saved_;
  std::string name_;
  std::string programDir_;
  std::string path_;
};

TEST_F(FindFileTest, AsNamedThenProgramDirectoryThenPath) {
  std::string a = PathOf("a");
  std::string b = PathOf("b");
  SetPath(a + ":" + b);
  Touch(dir_ / "cwd" / name_);
  Touch(fs::path(programDir_) / name_);
  Touch(fs::path(a) / name_);
  Touch(fs::path(b) / name_);

  EXPECT_EQ(Find(name_), name_);
  fs::remove(dir_ / "cwd" / name_);
  EXPECT_EQ(Find(name_), programDir_ + "/" + name_);
  fs::remove(fs::path(programDir_) / name_);
  EXPECT_EQ(Find(name_), a + "/" + name_);
  fs::remove(fs::path(a) / name_);
  EXPECT_EQ(Find(name_), b + "/" + name_);
  fs::remove(fs::path(b) / name_);
  EXPECT_EQ(Find(name_), "");
}

TEST_F(FindFileTest, PathEntries) {
  struct Case {
    const char* Path;      // PATH, with @ for the scratch directory
    const char* Expected;  // the spelling found, @ likewise; "" for none
  };
  const Case cases[] = {
      {"@/none::@/b", "@/b/"},        // empty entry skipped
      {":@/b", "@/b/"},               // separator at the start
      {"@/none:", ""},                // separator at the end, nothing else
      {"@/b/", "@/b/"},               // an entry ending in "/" gets no second one
      {"@/b\\", "@/b\\"},             // nor one ending in "\"
      {"@/none:@/b:@/c", "@/b/"},     // the first entry that has it
      {"@/none:c", "c/"},             // the last entry, a single character
      {"", ""},
  };
  Touch(dir_ / "b" / name_);
  Touch(dir_ / "cwd" / "c" / name_);
  auto expand = [&](std::string text) {
    for (std::size_t at; (at = text.find('@')) != std::string::npos;) {
      text.replace(at, 1, dir_.string());
    }
    return text;
  };
  for (const Case& c : cases) {
    SetPath(expand(c.Path));
    std::string expected = *c.Expected ? expand(c.Expected) + name_ : "";
    EXPECT_EQ(Find(name_), expected) << "PATH=" << c.Path;
  }
  platform::SetEnvironmentOverride("PATH", nullptr);
  EXPECT_EQ(Find(name_), "");
}

TEST_F(FindFileTest, DirectoryIsNotTheFile) {
  SetPath(PathOf("b"));
  fs::create_directories(dir_ / "cwd" / name_);
  EXPECT_EQ(Find(name_), "");
  Reader reader = Open(name_);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(status_, StatusNotFound);

  Touch(dir_ / "b" / name_);
  EXPECT_EQ(Find(name_), PathOf("b") + "/" + name_);
}

TEST_F(FindFileTest, EmptyNameIsNotFound) {
  SetPath(PathOf("b"));
  EXPECT_EQ(Find(""), "");
  Reader reader = Open("");
  EXPECT_EQ(status_, StatusNotFound);
}

TEST_F(FindFileTest, NameWithDirectoryIsStillAppended) {
  Touch(dir_ / "b" / "sub" / name_);
  SetPath(PathOf("b"));
  EXPECT_EQ(Find("sub/" + name_), PathOf("b") + "/sub/" + name_);
}

// A candidate that does not fit in 255 characters must not be tried cut
// short: here the cut spelling would be an existing file.
TEST_F(FindFileTest, OverlongCandidateIsSkipped) {
  std::string entry = dir_.string() + "/";
  while (entry.size() < 255) {
    std::size_t room = 255 - entry.size();
    entry += std::string(std::min<std::size_t>(room, 100), 'd');
    if (entry.size() < 255) entry += "/";
  }
  if (entry.back() == '/') entry.back() = 'f';
  ASSERT_EQ(entry.size(), 255u);
  Touch(entry);
  SetPath(entry);
  EXPECT_EQ(Find(name_), "");
}

}  // namespace
}  // namespace quombix::test
