// Inputs found by fuzz/fuzz_convert, replayed as in-process conversions.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "driver/Converter.h"
#include "platform/Heap.h"
#include "platform/Program.h"
#include "tests/support/OphBuilder.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/RunProgram.h"

namespace quombix {
namespace {

namespace fs = std::filesystem;

// Runs the converter in `dir` (names that begin with "/" read as options),
// with TEMP in dir/tmp, and returns its exit code.
int ConvertIn(const test::ScratchDir& dir, const std::vector<std::string>& arguments) {
  const fs::path previous = fs::current_path();
  fs::create_directory(dir / "tmp");
  const std::string temp = (dir / "tmp").string();
  fs::current_path(dir.Path());
  platform::SetEnvironmentOverride("TEMP", temp.c_str());
  test::SetArguments(arguments);
  int code = test::RunUntilExit([] { RunConverter(); });
  platform::ClearEnvironmentOverrides();
  fs::current_path(previous);
  return code;
}

// A stop after the builder exists, whose work stream is a temporary file
// (no expanded memory): the stop deleted the file, the unwinding builder's
// destructor found it gone and stopped again inside the destructor.
TEST(ConverterFuzzRegression, AnErrorStopWithATemporaryFileUnwindsCleanly) {
  struct Case {
    const char* Why;
    std::string Text;  // decoded text of topic 1
  };
  const Case cases[] = {
      {"cross reference cut off after its 4", std::string("\x04", 1)},
      {"cross reference without its closing 5 bytes", std::string("ab\x04\x01", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    test::ScratchDir dir;
    ASSERT_TRUE(test::OphBuilder().Topic(1, "One", c.Text).Write(dir / "IN.HLP"));
    const std::size_t before = platform::HeapStatistics().LiveBlocks;
    test::ConsoleCapture console;
    EXPECT_EQ(ConvertIn(dir, {"IN.HLP", "OUT.TPH"}), 99);
    EXPECT_NE(console.Text().find("Internal logic error!!"), std::string::npos) << console.Text();
    EXPECT_EQ(platform::HeapStatistics().LiveBlocks, before);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"IN.HLP", "tmp"}));
  }
}

}  // namespace
}  // namespace quombix
