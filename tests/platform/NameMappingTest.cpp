#include "platform/NameMapping.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/FileSystem.h"
#include "tests/support/RunProgram.h"

namespace quombix::platform {
namespace {

namespace fs = std::filesystem;

class NameMappingTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "Sub"); }
  void Touch(const std::string& relative) const { std::ofstream(dir_ / relative) << "x"; }
  // The host path MapName gives for a name below the scratch directory,
  // relative to it.
  std::string Mapped(const std::string& relative) const {
    char path[MaxHostPath];
    std::string base = dir_.Path().string() + "/";
    if (!MapName(base + relative, path)) return "<does not fit>";
    std::string result(path);
    return result.compare(0, base.size(), base) == 0 ? result.substr(base.size()) : result;
  }
  test::ScratchDir dir_;
};

TEST_F(NameMappingTest, MatchesComponentsWithoutRegardToCase) {
  Touch("Sub/demo.hlp");
  // Either separator, any case; the directory part is matched as well.
  EXPECT_EQ(Mapped("SUB\\DEMO.HLP"), "Sub/demo.hlp");
  EXPECT_TRUE(IsExistingFile(PString((dir_ / "SUB\\DEMO.HLP").string())));
  EXPECT_FALSE(IsExistingFile(PString((dir_ / "SUB").string())));  // a directory is not a file
  // A name to be created keeps its spelling where nothing matches it.
  EXPECT_EQ(Mapped("sub/New.TPH"), "Sub/New.TPH");
  EXPECT_EQ(Mapped("SUB/../sub/./Demo.hlp"), "Sub/../Sub/./demo.hlp");
}

TEST_F(NameMappingTest, ExactSpellingWinsThenFirstInByteOrder) {
  Touch("abc");
  Touch("ABC");
  Touch("aBc");
  EXPECT_EQ(Mapped("aBc"), "aBc");
  EXPECT_EQ(Mapped("Abc"), "ABC");
}

// Host names are UTF-8: only ASCII letters fold, so a byte of a multi-byte
// character never matches another character's byte.
TEST_F(NameMappingTest, OnlyAsciiLettersFold) {
  Touch("K\xC3\xA5se.tph");   // Kåse.tph
  Touch("\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.tph");  // тест.tph
  EXPECT_EQ(Mapped("K\xC3\xA4se.tph"), "K\xC3\xA4se.tph");  // Käse.tph is another name
  EXPECT_EQ(Mapped("k\xC3\xA5SE.TPH"), "K\xC3\xA5se.tph");
  EXPECT_EQ(Mapped("\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.TPH"), "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.tph");
  EXPECT_EQ(UpperCaseName("k\xC3\xA4se.\x84pfel"), "K\xC3\xA4SE.\x84PFEL");
  EXPECT_TRUE(SameNameIgnoringCase("Demo.Tph", "DEMO.TPH"));
  EXPECT_FALSE(SameNameIgnoringCase("\xC3\xA4", "\xC3\xA5"));
  EXPECT_FALSE(SameNameIgnoringCase("demo", "demo."));
}

TEST(BaseName, IsTheLastComponentBeforeItsFirstDot) {
  EXPECT_EQ(BaseName("C:\\HELP\\MY.TPH"), "MY");
  EXPECT_EQ(BaseName("out/dir.x/DEMO.TPH"), "DEMO");
  EXPECT_EQ(BaseName("A:B.C.D"), "B");
  EXPECT_EQ(BaseName("dir/"), "");
}

TEST_F(NameMappingTest, PathThatDoesNotFitIsRefused) {
  char path[MaxHostPath];
  EXPECT_FALSE(MapName(std::string(MaxHostPath, 'a'), path));
  EXPECT_TRUE(MapName(std::string(MaxHostPath - 1, 'a'), path));
}

}  // namespace
}  // namespace quombix::platform
