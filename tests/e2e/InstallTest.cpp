// The install rules, run into a scratch DESTDIR as a packager would, and the
// installed manual pages as man would render them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/ProgramTexts.h"
#include "tests/support/RunProgram.h"

namespace quombix::test {
namespace {

namespace fs = std::filesystem;

// The first executable of that name along PATH, or "" when there is none.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string list = path == nullptr ? "/usr/bin:/bin" : path;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    fs::path candidate = fs::path(list.substr(start, end - start)) / name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

TEST(Install, ProgramsAndManualPagesUnderDestdirAndPrefix) {
  ScratchDir root;
  RunOptions options;
  options.Program = QUOMBIX_CMAKE;
  options.Environment["DESTDIR"] = root.Path().string();
  RunResult install = RunProgram({"--install", QUOMBIX_BUILD_DIR, "--prefix", "/usr/local"}, options);
  ASSERT_EQ(install.ExitCode, 0) << install.Output << install.Errors;

  for (const char* name : {"quombix", "qhelp"}) {
    SCOPED_TRACE(name);
    fs::path page = root / "usr/local/share/man/man1" / (std::string(name) + ".1");
    ASSERT_TRUE(fs::is_regular_file(root / "usr/local/bin" / name));
    ASSERT_TRUE(fs::is_regular_file(page));
    EXPECT_EQ(ReadBytes(page), ReadBytes(fs::path(QUOMBIX_SOURCE_DIR) / "man" / (std::string(name) + ".1")));
  }
  // The completions, README and licence, as they are in the source tree.
  const std::pair<const char*, const char*> files[] = {
      {"share/bash-completion/completions/quombix", "completions/quombix"},
      {"share/bash-completion/completions/qhelp", "completions/qhelp"},
      {"share/doc/quombix/README.md", "README.md"},
      {"share/doc/quombix/LICENSE", "LICENSE"},
  };
  for (const auto& [installed, source] : files) {
    ASSERT_TRUE(fs::is_regular_file(root / "usr/local" / installed)) << installed;
    EXPECT_EQ(ReadBytes(root / "usr/local" / installed), ReadBytes(fs::path(QUOMBIX_SOURCE_DIR) / source));
  }
  fs::path program = root / "usr/local/bin/quombix";

  // The installed copy runs from a PATH that knows nothing of the build.
  RunOptions run;
  run.Program = program.string();
  run.WorkingDirectory = root.Path();
  run.Environment["PATH"] = (root / "usr/local/bin").string() + ":/usr/bin:/bin";
  RunResult version = RunProgram({"--version"}, run);
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Output, kVersionLine);
}

// The manual pages name the release that --version prints.
TEST(Install, ManualPagesCarryTheProjectVersion) {
  for (const char* page : {"man/quombix.1", "man/qhelp.1"}) {
    std::vector<unsigned char> bytes = ReadBytes(fs::path(QUOMBIX_SOURCE_DIR) / page);
    std::string text(bytes.begin(), bytes.end());
    std::string head = text.substr(0, text.find('\n'));
    EXPECT_NE(head.find("\"QUOMBIX " QUOMBIX_VERSION "\""), std::string::npos) << page << ": " << head;
  }
}

TEST(Install, ManualPagesRenderWithoutWarnings) {
  std::string groff = FindOnPath("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
  for (const char* page : {"man/quombix.1", "man/qhelp.1"}) {
    SCOPED_TRACE(page);
    RunOptions options;
    options.Program = groff;
    RunResult r = RunProgram({"-man", "-Tutf8", "-ww", "-z", (fs::path(QUOMBIX_SOURCE_DIR) / page).string()},
                             options);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Errors, "");
  }
}

}  // namespace
}  // namespace quombix::test
