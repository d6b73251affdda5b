// The built program's usage and source errors, byte for byte.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "tests/support/ProgramTexts.h"
#include "tests/support/RunProgram.h"

namespace quombix::test {
namespace {

// Starts the built program with bad arguments or unusable sources and compares its whole output
// with the expected error text. Each case must end with exit code 99. The fixture's Run hides
// PATH, while the last test sets its own PATH to prove that an absolute name is not searched for
// along it.
class ErrorRun : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& arguments) {
    RunOptions options;
    options.WorkingDirectory = dir_.Path();
    options.Environment["PATH"] = "/nonexistent";
    return RunProgram(arguments, options);
  }
  ScratchDir dir_;
};

TEST_F(ErrorRun, UsageErrors) {
  struct Case {
    std::vector<std::string> Arguments;
    std::string Message;
  };
  // An empty message stands for runs that name no source. In the last case the given extension
  // makes the source name equal to the default output name.
  const Case cases[] = {
      {{}, ""},
      {{"/F"}, ""},
      {{"a", "/x"}, "Unrecognized option /x"},
      {{"a", "b", "c"}, "Unrecognized parameter c"},
      {{"a.tph"}, "Output filename A.TPH same as input filename."},
  };
  for (const Case& c : cases) {
    RunResult r = Run(c.Arguments);
    EXPECT_EQ(r.ExitCode, 99) << c.Message;
    EXPECT_EQ(r.Output, ErrorOutput(c.Message));
    EXPECT_EQ(r.Errors, "");
  }
  // No refused command line may leave a file behind.
  EXPECT_TRUE(dir_.Entries().empty());
}

TEST_F(ErrorRun, SourceErrors) {
  std::filesystem::create_directory(dir_ / "folder.hlp");
  WriteBytes(dir_ / "notoph.hlp", std::vector<unsigned char>(40, 'x'));
  // Starts like an OPH file but ends after four bytes, so it gets a different message from the 40
  // wrong bytes above.
  WriteBytes(dir_ / "short.hlp", {'O', 'P', 'H', '1'});
  struct Case {
    std::string Argument;
    std::string Message;
  };
  const Case cases[] = {
      {"missing", "File MISSING.HLP not found."},
      {"folder", "File FOLDER.HLP not found."},
      {"notoph", "File NOTOPH.HLP is not OPH format."},
      {"short", "Unable to open input file SHORT.HLP."},
  };
  for (const Case& c : cases) {
    RunResult r = Run({c.Argument});
    EXPECT_EQ(r.ExitCode, 99) << c.Argument;
    EXPECT_EQ(r.Output, ErrorOutput(c.Message));
  }
}

TEST_F(ErrorRun, AnAbsoluteNameIsLookedForOnlyWhereItSays) {
  // Joined to a PATH directory, the missing absolute name would name some
  // other file, which would then be converted in its place.
  std::filesystem::path absent = dir_ / "absent" / "x.hlp";
  // Dropping the root lets the absolute path be appended below bin, exactly where a careless join
  // would look.
  std::filesystem::path elsewhere = dir_ / "bin" / absent.relative_path();
  std::filesystem::create_directories(elsewhere.parent_path());
  // The directory exists and only the file is missing, so the final check can show that no output
  // was written there.
  std::filesystem::create_directory(dir_ / "absent");
  std::filesystem::copy_file(std::filesystem::path(QUOMBIX_SOURCE_DIR) / "examples" / "QUOMBIX.HLP",
                             elsewhere);
  RunOptions options;
  options.WorkingDirectory = dir_.Path();
  options.Environment["PATH"] = (dir_ / "bin").string();
  std::string name = absent.string();
  RunResult r = RunProgram({name}, options);
  EXPECT_EQ(r.ExitCode, 99);
  // Messages show names in upper case. The cast is needed because toupper is undefined for
  // negative values other than EOF.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(r.Output, ErrorOutput("File " + name + " not found."));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "absent"));
}

}  // namespace
}  // namespace quombix::test
