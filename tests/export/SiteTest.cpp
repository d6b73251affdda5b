// Several help files as one HTML site, exported with the built qhelp: a
// folder for each, every link and #id resolving, a top index that is the
// union of the files' indexes, folder names safe and unique, and one search
// over all of them in headless Chromium.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "document/HelpDocument.h"
#include "qhelp/OpenDocument.h"
#include "tests/export/ExportFixture.h"
#include "tests/support/ExampleHelp.h"
#include "tests/support/RunProgram.h"

namespace quombix::test {
namespace {

namespace fs = std::filesystem;

// Reads the bytes unchanged; the empty braces stand for the end-of-stream iterator. A file that
// cannot be opened gives an empty string.
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the parent folders first, which names such as "a/X.HLP" need. The stream is a temporary,
// so the file is closed before the next statement, and a program started then reads it complete.
void WriteFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Sets no working directory, so callers pass full paths.
RunResult Qhelp(const std::vector<std::string>& arguments) {
  RunOptions options;
  options.Program = QHELP_BINARY;
  return RunProgram(arguments, options);
}

// Each test gets a fresh site made from the example and its own conversion to TPH, so the same
// topics exist in both folders and a search has matches in each. A failed ASSERT in SetUp keeps
// the test body from running.
class MergedSite : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "QUOMBIX.HLP", BuildExampleHelp());
    RunOptions options;
    options.Program = QUOMBIX_BINARY;
    RunResult convert = RunProgram({(dir_ / "QUOMBIX.HLP").string(), (dir_ / "LIB.TPH").string()}, options);
    ASSERT_EQ(convert.ExitCode, 0) << convert.Output << convert.Errors;
    site_ = dir_ / "lib-help";
    RunResult run = Qhelp({"export", "--to", "html", "--quiet", "-o", site_.string(),
                           (dir_ / "QUOMBIX.HLP").string(), (dir_ / "LIB.TPH").string()});
    ASSERT_EQ(run.ExitCode, 0) << run.Errors;
  }

  ScratchDir dir_;
  fs::path site_;
};

TEST_F(MergedSite, EveryLinkResolvesAndTheTopIndexIsTheUnion) {
  EXPECT_TRUE(fs::is_regular_file(site_ / "QUOMBIX.HLP" / "topic-7.html"));
  EXPECT_TRUE(fs::is_regular_file(site_ / "LIB.TPH" / "index.html"));
  for (const char* shared : {"index.html", "style.css", "search.html", "search.js", "search-index.js"})
    EXPECT_TRUE(fs::is_regular_file(site_ / shared)) << shared;
  EXPECT_FALSE(fs::exists(site_ / "QUOMBIX.HLP" / "style.css")) << "one stylesheet for the site";

  // Only this part depends on html5lib; the comparison of the indexes below runs without it.
  if (!PythonWithHtml5lib().empty()) {
    int status = 0;
    std::string report = RunChecker({"html", site_.string()}, status);
    EXPECT_EQ(status, 0) << report.substr(0, 4000);
    // Pages of a file lie one folder below the shared ones, so their links to the top index and
    // the search start with "../".
    EXPECT_NE(report.find("link QUOMBIX.HLP/topic-7.html ../index.html All files"), std::string::npos);
    EXPECT_NE(report.find("form LIB.TPH/index.html ../search.html"), std::string::npos);
  }

  // The entries listed: (page, name, file) for every index entry of both files.
  std::vector<std::string> expected;
  // Reads the entries from the help files themselves, independently of the page. An entry "Exit
  // codes" for topic 7 would give "QUOMBIX.HLP/topic-7.html|Exit codes|QUOMBIX.HLP". The names are
  // compared with page source, so this works for names that HTML does not escape.
  for (const char* name : {"QUOMBIX.HLP", "LIB.TPH"}) {
    std::string why;
    auto document = qhelp::OpenDocument((dir_ / name).string(), why);
    ASSERT_NE(document, nullptr) << why;
    for (const document::IndexEntry& entry : document->Info().Index)
      expected.push_back(std::string(name) + "/topic-" + std::to_string(entry.Target) + ".html|" + entry.Name +
                         "|" + name);
  }
  std::string top = ReadText(site_ / "index.html");
  std::vector<std::string> listed;
  std::regex entry("<li><a href=\"([^\"]+)\">([^<]*)</a> <span class=\"file\">([^<]*)</span></li>");
  for (auto it = std::sregex_iterator(top.begin(), top.end(), entry); it != std::sregex_iterator(); ++it)
    listed.push_back((*it)[1].str() + "|" + (*it)[2].str() + "|" + (*it)[3].str());
  // Sorting leaves the page's own order unchecked, but duplicates stay in the lists, so an entry
  // missing or listed twice still shows.
  std::sort(expected.begin(), expected.end());
  std::sort(listed.begin(), listed.end());
  // Two empty lists would compare equal, so there must be entries to compare.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(listed, expected) << top;
  EXPECT_NE(top.find("<title>lib-help</title>"), std::string::npos) << "named after OUT";
  EXPECT_NE(top.find("<a href=\"LIB.TPH/index.html\">LIB.TPH</a>"), std::string::npos) << top;
}

TEST_F(MergedSite, OneSearchFindsTopicsOfEveryFile) {
  if (!HaveProgram("chromium")) GTEST_SKIP() << "chromium is not installed";
  std::string dom = BrowserDom(dir_ / "profile", FileUrl(site_ / "search.html") + "?q=exit+codes");
  std::vector<std::string> pages;
  std::regex item("<li><a href=\"([^\"]+)\">");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), item); it != std::sregex_iterator(); ++it)
    pages.push_back((*it)[1].str());
  // One match from each file is the least to expect, and pages[0] below needs a result to exist.
  ASSERT_GE(pages.size(), 2u) << dom;
  EXPECT_NE(std::find(pages.begin(), pages.end(), "QUOMBIX.HLP/topic-7.html"), pages.end()) << dom;
  EXPECT_TRUE(std::any_of(pages.begin(), pages.end(), [](const std::string& p) { return p.rfind("LIB.TPH/", 0) == 0; }))
      << dom;
  EXPECT_NE(dom.find("<span class=\"file\">LIB.TPH</span>"), std::string::npos) << "results name their file";

  // The first result may come from either file: both have this topic, and both lie one folder
  // deep.
  std::string page = BrowserDom(dir_ / "profile", FileUrl(site_ / pages[0]));
  EXPECT_NE(page.find("<h1>Exit codes</h1>"), std::string::npos) << page;
  EXPECT_NE(page.find("action=\"../search.html\""), std::string::npos) << page;
}

TEST(SiteFolders, SafeAndUniqueWithoutRegardToCase) {
  ScratchDir dir;
  // The order matters: "X.HLP" comes first and keeps its name, so "x.hlp", equal but for case,
  // becomes "x.hlp-2". "index.html" gets a number as well, because the top page has that name. A
  // leading dot gets "_" before it, and blank, "#", "?" and "%" each turn into "_", as does each
  // of the two UTF-8 bytes of the accented letter, giving "caf__.HLP".
  const std::vector<std::string> names = {"a/X.HLP", "b/x.hlp", ".hidden", "we ird#?%.HLP", "index.html",
                                          "caf\xC3\xA9.HLP"};
  std::vector<std::string> arguments = {"export", "--to", "html", "--quiet", "-o", (dir / "site").string()};
  for (const std::string& name : names) {
    WriteFile(dir / name, BuildExampleHelp());
    arguments.push_back((dir / name).string());
  }
  RunResult run = Qhelp(arguments);
  ASSERT_EQ(run.ExitCode, 0) << run.Errors;
  std::vector<std::string> folders;
  // Directory iteration has no fixed order, hence the sort below; the shared files of the site are
  // passed over.
  for (const auto& entry : fs::directory_iterator(dir / "site"))
    if (entry.is_directory()) folders.push_back(entry.path().filename().string());
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"X.HLP", "_.hidden", "caf__.HLP", "index.html-2", "we_ird___.HLP",
                                               "x.hlp-2"}));
  std::string top = ReadText(dir / "site" / "index.html");
  // Files of the same name are told apart by their paths; others by name.
  EXPECT_NE(top.find("<a href=\"x.hlp-2/index.html\">" + (dir / "b/x.hlp").string() + "</a>"), std::string::npos)
      << top;
  // Only the folder name is altered; the link text keeps the file's real name.
  EXPECT_NE(top.find("<a href=\"caf__.HLP/index.html\">caf\xC3\xA9.HLP</a>"), std::string::npos) << top;
  EXPECT_NE(top.find("<a href=\"index.html-2/index.html\">index.html</a>"), std::string::npos) << top;
}

}  // namespace
}  // namespace quombix::test
