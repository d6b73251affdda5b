#include "driver/CommandLine.h"

#include <gtest/gtest.h>

#include "tests/support/ProgramHarness.h"
#include "tests/support/ProgramTexts.h"

namespace quombix {
namespace {

using test::kBanner;
using test::kUsage;

struct Parsed {
  int Exit;
  std::string Console;
};

Parsed Parse(const std::vector<std::string>& arguments) {
  SourceName.Clear();
  TargetName.Clear();
  WordWrap = true;
  test::SetArguments(arguments);
  test::ConsoleCapture console;
  int code = test::RunUntilExit(ParseCommandLine);
  return {code, console.Text()};
}

TEST(CommandLine, BannerAndUsageTextsAreExact) {
  test::ConsoleCapture console;
  ShowBanner();
  EXPECT_EQ(console.Text(), kBanner);
  console.Clear();
  EXPECT_EQ(test::RunUntilExit([] { ShowUsage("Bad thing"); }), 99);
  EXPECT_EQ(console.Text(), std::string("Error:  Bad thing\n\n") + kUsage);
}

struct NameCase {
  std::vector<std::string> Arguments;
  const char* Source;
  const char* Target;
  bool Wrap;
};

TEST(CommandLine, NamesAndOptions) {
  const NameCase cases[] = {
      {{"help"}, "HELP.HLP", "HELP.TPH", true},
      {{"help.txt"}, "HELP.TXT", "HELP.TPH", true},
      {{"dir.x\\help"}, "DIR.X\\HELP.HLP", "DIR.X\\HELP.TPH", true},
      {{"dir.x/help"}, "DIR.X/HELP.HLP", "DIR.X/HELP.TPH", true},
      {{"a", "b"}, "A.HLP", "B.TPH", true},
      {{"a.hlp", "out/b.x"}, "A.HLP", "OUT/B.X", true},
      {{"/f", "a"}, "A.HLP", "A.TPH", false},
      {{"a", "-F"}, "A.HLP", "A.TPH", false},
      {{"a", "/F", "/F"}, "A.HLP", "A.TPH", true},
      {{"\x84pfel"}, "\x8EPFEL.HLP", "\x8EPFEL.TPH", true},  // code page 437 upper case
  };
  for (const auto& c : cases) {
    Parsed p = Parse(c.Arguments);
    SCOPED_TRACE(c.Arguments[0]);
    EXPECT_EQ(p.Exit, -1);
    EXPECT_EQ(SourceName, c.Source);
    EXPECT_EQ(TargetName, c.Target);
    EXPECT_EQ(WordWrap, c.Wrap);
    EXPECT_EQ(p.Console, "");
  }
}

struct ErrorCase {
  std::vector<std::string> Arguments;
  const char* Message;  // empty: usage text only
};

TEST(CommandLine, EveryUsageErrorExitsWith99) {
  const ErrorCase cases[] = {
      {{}, ""},
      {{"/F"}, ""},
      {{"a", "/x"}, "Unrecognized option /x"},
      {{"a", "/"}, "Unrecognized option /"},
      {{"a", "/FF"}, "Unrecognized option /FF"},
      {{"-", "a"}, "Unrecognized option -"},
      {{"a", "b", "c", "/x"}, "Unrecognized parameter c"},
      {{"a.tph"}, "Output filename A.TPH same as input filename."},
      {{"a.hlp", "A.HLP"}, "Output filename A.HLP same as input filename."},
  };
  for (const auto& c : cases) {
    Parsed p = Parse(c.Arguments);
    SCOPED_TRACE(c.Message);
    EXPECT_EQ(p.Exit, 99);
    std::string expected = *c.Message ? std::string("Error:  ") + c.Message + "\n\n" : "";
    EXPECT_EQ(p.Console, expected + kUsage);
  }
}

TEST(CommandLine, FileNameHelpers) {
  EXPECT_EQ(DefaultExtension("", "HLP"), "");
  EXPECT_EQ(ForceExtension("", "TPH"), "");
  EXPECT_EQ(ForceExtension("a.b.c", "TPH"), "a.b.TPH");
  EXPECT_EQ(ForceExtension("d.x/f", "TPH"), "d.x/f.TPH");
  EXPECT_EQ(BaseName("C:\\HELP\\MY.TPH"), "MY");
  EXPECT_EQ(BaseName("out/dir.x/DEMO.TPH"), "DEMO");
  EXPECT_EQ(BaseName("A:B.C.D"), "B");
  EXPECT_EQ(BaseName("dir/"), "");
  // A name of 255 characters keeps 255 when an extension would overflow it.
  std::string longName(254, 'A');
  EXPECT_EQ(DefaultExtension(PString(longName), "HLP").size(), 255u);
}

}  // namespace
}  // namespace quombix
