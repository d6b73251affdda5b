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
  std::string Source;      // SourceName: compared, printed, written into the file
  std::string Target;      // TargetName
  std::string SourcePath;  // what the disk sees
  std::string TargetPath;
  bool Wrap;
};

TEST(CommandLine, NamesAndOptions) {
  const std::string z251(251, 'z');
  const std::string Z251(251, 'Z');
  const NameCase cases[] = {
      {{"help"}, "HELP.HLP", "HELP.TPH", "help.hlp", "help.tph", true},
      {{"help.txt"}, "HELP.TXT", "HELP.TPH", "help.txt", "help.tph", true},
      {{"dir.x\\help"}, "DIR.X\\HELP.HLP", "DIR.X\\HELP.TPH", "dir.x\\help.hlp", "dir.x\\help.tph", true},
      {{"dir.x/help"}, "DIR.X/HELP.HLP", "DIR.X/HELP.TPH", "dir.x/help.hlp", "dir.x/help.tph", true},
      // Added parts take the case of the last component: lower only when it
      // has a lower-case letter and no upper-case one.
      {{"Docs/OPLIB"}, "DOCS/OPLIB.HLP", "DOCS/OPLIB.TPH", "Docs/OPLIB.HLP", "Docs/OPLIB.TPH", true},
      {{"docs/Demo"}, "DOCS/DEMO.HLP", "DOCS/DEMO.TPH", "docs/Demo.HLP", "docs/Demo.TPH", true},
      {{"Demo.hlp"}, "DEMO.HLP", "DEMO.TPH", "Demo.hlp", "Demo.TPH", true},
      {{"DOCS/demo"}, "DOCS/DEMO.HLP", "DOCS/DEMO.TPH", "DOCS/demo.hlp", "DOCS/demo.tph", true},
      {{"2024"}, "2024.HLP", "2024.TPH", "2024.HLP", "2024.TPH", true},
      {{"a", "b"}, "A.HLP", "B.TPH", "a.hlp", "b.tph", true},
      {{"a.hlp", "out/B.x"}, "A.HLP", "OUT/B.X", "a.hlp", "out/B.x", true},
      {{"/f", "a"}, "A.HLP", "A.TPH", "a.hlp", "a.tph", false},
      {{"a", "-F"}, "A.HLP", "A.TPH", "a.hlp", "a.tph", false},
      {{"a", "/F", "/F"}, "A.HLP", "A.TPH", "a.hlp", "a.tph", true},
      // Absolute paths are names; "/" and a further separator make one.
      {{"/home/ann/OPLIB.HLP"}, "/HOME/ANN/OPLIB.HLP", "/HOME/ANN/OPLIB.TPH", "/home/ann/OPLIB.HLP",
       "/home/ann/OPLIB.TPH", true},
      {{"//NAME"}, "//NAME.HLP", "//NAME.TPH", "//NAME.HLP", "//NAME.TPH", true},
      {{"/f", "/x\\y"}, "/X\\Y.HLP", "/X\\Y.TPH", "/x\\y.hlp", "/x\\y.tph", false},
      // After "--" everything is a name.
      {{"--", "-odd.hlp"}, "-ODD.HLP", "-ODD.TPH", "-odd.hlp", "-odd.tph", true},
      {{"/F", "--", "/F"}, "/F.HLP", "/F.TPH", "/F.HLP", "/F.TPH", false},
      {{"a", "--", "--help"}, "A.HLP", "--HELP.TPH", "a.hlp", "--help.tph", true},
      // An empty argument counts as absent.
      {{"", "a", ""}, "A.HLP", "A.TPH", "a.hlp", "a.tph", true},
      // Only ASCII letters fold: other bytes may be parts of UTF-8 characters.
      {{"k\xC3\xA4se"}, "K\xC3\xA4SE.HLP", "K\xC3\xA4SE.TPH", "k\xC3\xA4se.hlp", "k\xC3\xA4se.tph", true},
      {{"\x84pfel"}, "\x84PFEL.HLP", "\x84PFEL.TPH", "\x84pfel.hlp", "\x84pfel.tph", true},
      // 251 characters and the default extension fill a name exactly; a
      // default target that would not fit is not needed when one is given.
      {{z251}, Z251 + ".HLP", Z251 + ".TPH", z251 + ".hlp", z251 + ".tph", true},
      {{z251 + "zz.h", "b"}, Z251 + "ZZ.H", "B.TPH", z251 + "zz.h", "b.tph", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments.size() > 1 ? c.Arguments[1] : c.Arguments[0]);
    Parsed p = Parse(c.Arguments);
    EXPECT_EQ(p.Exit, -1);
    EXPECT_EQ(p.Console, kBanner);
    EXPECT_EQ(WordWrap, c.Wrap);
    EXPECT_EQ(SourceName.view(), c.Source);
    EXPECT_EQ(TargetName.view(), c.Target);
    EXPECT_EQ(SourcePath.view(), c.SourcePath);
    EXPECT_EQ(TargetPath.view(), c.TargetPath);
  }
}

struct ErrorCase {
  std::vector<std::string> Arguments;
  const char* Message;  // empty: usage text only
};

TEST(CommandLine, EveryUsageErrorExitsWith99) {
  const std::string tooLong = "File name too long.";
  const ErrorCase cases[] = {
      {{}, ""},
      {{"/F"}, ""},
      {{""}, ""},
      {{"--"}, ""},
      {{"a", "/x"}, "Unrecognized option /x"},
      {{"a", "/"}, "Unrecognized option /"},
      {{"a", "/FF"}, "Unrecognized option /FF"},
      {{"-", "a"}, "Unrecognized option -"},
      {{"a", "--x"}, "Unrecognized option --x"},
      {{"--HELP"}, "Unrecognized option --HELP"},
      {{"/x", "--help"}, "Unrecognized option /x"},  // in order: the error comes first
      {{"a", "b", "c", "/x"}, "Unrecognized parameter c"},
      {{"a.tph"}, "Output filename A.TPH same as input filename."},
      {{"a.hlp", "A.HLP"}, "Output filename A.HLP same as input filename."},
      {{"a", "--", "-F", "b"}, "Unrecognized parameter b"},
      // A name is never cut: one that does not fit stops the run.
      {{std::string(256, 'a')}, tooLong.c_str()},
      {{"a", std::string(300, 'b') + ".tph"}, tooLong.c_str()},
      {{std::string(252, 'a')}, tooLong.c_str()},         // with ".hlp" it would not fit
      {{std::string(253, 'a') + ".h"}, tooLong.c_str()},  // nor would the default target
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments.empty() ? "" : c.Arguments.back().substr(0, 20));
    Parsed p = Parse(c.Arguments);
    EXPECT_EQ(p.Exit, 99);
    std::string expected = *c.Message ? std::string("Error:  ") + c.Message + "\n\n" : "";
    EXPECT_EQ(p.Console, kBanner + expected + kUsage);
  }
}

TEST(CommandLine, HelpAndVersionEndWithExitCode0) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h"}, {"-?"}, {"/?"}, {"a", "/F", "--help"}}) {
    Parsed p = Parse(arguments);
    EXPECT_EQ(p.Exit, 0) << arguments.back();
    EXPECT_EQ(p.Console, kBanner + kUsage);
  }
  Parsed p = Parse({"--version"});
  EXPECT_EQ(p.Exit, 0);
  EXPECT_EQ(p.Console, test::kVersionLine);
}

TEST(CommandLine, FileNameHelpers) {
  EXPECT_EQ(DefaultExtension("", "HLP"), "");
  EXPECT_EQ(ForceExtension("", "TPH"), "");
  EXPECT_EQ(ForceExtension("a.b.c", "TPH"), "a.b.TPH");
  EXPECT_EQ(ForceExtension("d.x/f", "TPH"), "d.x/f.TPH");
  // A name of 255 characters keeps 255 when an extension would overflow it.
  std::string longName(254, 'A');
  EXPECT_EQ(DefaultExtension(PString(longName), "HLP").size(), 255u);
}

}  // namespace
}  // namespace quombix
