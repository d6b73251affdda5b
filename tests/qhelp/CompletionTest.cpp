// The bash completions of both programs, run in bash as the shell runs them
// on Tab: COMP_WORDS and COMP_CWORD set, the function called, COMPREPLY read.

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/qhelp/QhelpFixture.h"

namespace quombix::test {
namespace {

namespace fs = std::filesystem;

struct Line {
  std::vector<std::string> Words;  // the command line up to the cursor; the last is the word being completed
  std::set<std::string> Offered;   // what COMPREPLY must hold
  bool Exact = true;               // false: Offered is only part of what it holds
};

// Completes each line with `function` from the completion file `name` in a
// directory of help files and others; one set of offers per line.
std::vector<std::set<std::string>> Complete(const std::string& name, const std::string& function,
                                            const std::vector<Line>& lines) {
  ScratchDir dir;
  for (const char* file : {"A.HLP", "b.hlp", "c.TPH", "d.tph", "notes.txt", "help.md"}) WriteBytes(dir / file, {'x'});
  fs::create_directory(dir / "sub");
  std::string script = "source \"$1\" || exit 3\n";
  for (const Line& line : lines) {
    script += "COMP_WORDS=(";
    for (const std::string& word : line.Words) script += " '" + word + "'";
    script += ")\nCOMP_CWORD=" + std::to_string(line.Words.size() - 1) + "\nCOMPREPLY=()\n" + function +
              "\nprintf '%s\\n' \"${COMPREPLY[@]}\"\necho '--end--'\n";
  }
  RunOptions options;
  options.Program = "/bin/bash";
  options.WorkingDirectory = dir.Path();
  RunResult run = RunProgram({"-c", script, "bash", std::string(QUOMBIX_SOURCE_DIR) + "/completions/" + name},
                             options);
  EXPECT_EQ(run.ExitCode, 0) << run.Errors;
  EXPECT_EQ(run.Errors, "");
  std::vector<std::set<std::string>> offers(1);
  std::istringstream out(run.Output);
  for (std::string word; std::getline(out, word);) {
    if (word == "--end--") {
      offers.emplace_back();
    } else if (!word.empty()) {
      offers.back().insert(word);
    }
  }
  offers.pop_back();
  return offers;
}

void ExpectOffers(const std::string& name, const std::string& function, const std::vector<Line>& lines) {
  std::vector<std::set<std::string>> offers = Complete(name, function, lines);
  ASSERT_EQ(offers.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string shown;
    for (const std::string& word : lines[i].Words) shown += "[" + word + "]";
    if (lines[i].Exact) {
      EXPECT_EQ(offers[i], lines[i].Offered) << shown;
    } else {
      for (const std::string& word : lines[i].Offered) EXPECT_EQ(offers[i].count(word), 1u) << shown << " " << word;
    }
  }
}

TEST(Completion, QhelpOffersCommandsOptionsValuesAndHelpFiles) {
  const std::string q = QHELP_BINARY;  // the completion reads the commands and options from the program
  const std::set<std::string> helpFiles = {"A.HLP", "b.hlp", "c.TPH", "d.tph", "sub"};
  ExpectOffers("qhelp", "_qhelp",
               {
                   {{q, ""}, {"info", "topics", "show", "check", "export", "--help", "--version"}, false},
                   {{q, "t"}, {"topics"}},
                   {{q, "--v"}, {"--version"}},
                   {{q, "check", ""}, helpFiles},
                   {{q, "check", "--json", "s"}, {"sub"}},
                   {{q, "check", "--j"}, {"--json"}},
                   {{q, "check", "--reserved", ""}, {"A.HLP", "b.hlp", "c.TPH", "d.tph", "help.md", "notes.txt", "sub"}},
                   {{q, "build", "-o", "OUT.TPH", ""}, {"help.md", "sub"}},
                   {{q, "build", "--r"}, {"--replace"}},
                   {{q, "export", "--"}, {"--to", "--codepage", "--force", "--quiet", "--output", "--help"}, false},
                   {{q, "export", "--to", ""}, {"html", "markdown", "text", "json", "source"}},
                   {{q, "export", "--to", "=", "m"}, {"markdown"}},
                   {{q, "info", "--codepage", "85"}, {"850", "852"}},
                   {{q, "show", "--as", ""}, {"flowed", "fp"}},
                   {{q, "export", "--to", "html", "-o", "no"}, {"notes.txt"}},
                   {{q, "show", "--", ""}, helpFiles},
                   {{q, "nosuchcommand", ""}, {}},
               });
}

TEST(Completion, QuombixOffersTheSourceThenTheTarget) {
  ExpectOffers("quombix", "_quombix",
               {
                   {{"quombix", ""}, {"A.HLP", "b.hlp", "sub"}},
                   {{"quombix", "A.HLP", ""}, {"c.TPH", "d.tph", "sub"}},
                   {{"quombix", "A.HLP", "/F", "d"}, {"d.tph"}},
                   {{"quombix", "A.HLP", "c.TPH", ""}, {}},
                   {{"quombix", "--v"}, {"--version"}},
                   {{"quombix", "b.hlp", "/f"}, {"/f"}},
               });
}

}  // namespace
}  // namespace quombix::test
