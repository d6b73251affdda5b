/*
 * Builds help documents in memory, exports them into a map of strings, and starts Python and
 * Chromium for the checks that need them. A test fills a FakeDocument through Add, AddLink and
 * AddParagraph, or takes the ready one from RichDocument, and passes it to ExportToMemory, which
 * collects the finished files in a MemoryTarget. Links have to be added before the runs that show
 * them, because a run holds the index that AddLink returned.
 */
#include "tests/export/ExportFixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "tests/support/RunProgram.h"

namespace quombix::test {

// The directory part is there to be dropped: the tests expect FAKE.HLP alone in titles and
// headings.
FakeDocument::FakeDocument() {
  info_.Kind = document::Format::Pophelp;
  info_.FileName = "dir/FAKE.HLP";
  info_.Width = 78;
}

// The returned reference stays valid while more topics are added, since a std::map does not move
// its elements. Adding a number again replaces its title but appends to its keywords.
document::Topic& FakeDocument::Add(std::uint16_t number, std::string title) {
  document::Topic& topic = topics_[number];
  topic.Number = number;
  topic.Title = title;
  if (!title.empty()) topic.Keywords.push_back(title);
  info_.Topics.clear();
  for (const auto& [n, t] : topics_) info_.Topics.push_back(n);
  return topic;
}

bool FakeDocument::ReadTopic(std::uint16_t number, document::Topic& topic) {
  // Counted before the checks, so failed reads count too.
  ++Reads;
  for (std::uint16_t bad : Unreadable) {
    if (bad == number) {
      // The angle brackets show whether a format escapes the message: HTML must, JSON keeps them.
      error_ = "topic text <damaged>";
      return false;
    }
  }
  auto found = topics_.find(number);
  if (found == topics_.end()) {
    error_ = "no such topic";
    return false;
  }
  topic = found->second;
  return true;
}

document::TextRun Piece(std::string text, std::uint8_t emphasis, std::int32_t link) {
  document::TextRun run;
  run.Text = std::move(text);
  run.Emphasis = emphasis;
  run.Link = link;
  return run;
}

void AddParagraph(document::Topic& topic, bool wrapped, std::vector<std::vector<document::TextRun>> lines) {
  // The separator is a row without runs. An empty list inside lines also gives such a row, but one
  // that belongs to the paragraph.
  if (!topic.Rows.empty()) topic.Rows.emplace_back();
  for (auto& runs : lines) {
    document::Row row;
    row.Fixed = !wrapped;
    row.Runs = std::move(runs);
    topic.Rows.push_back(std::move(row));
  }
}

std::int32_t AddLink(document::Topic& topic, std::string text, std::uint16_t target, bool present) {
  document::Link link;
  link.Text = std::move(text);
  link.Target = target;
  link.TargetPresent = present;
  topic.Links.push_back(std::move(link));
  return static_cast<std::int32_t>(topic.Links.size() - 1);
}

FakeDocument RichDocument() {
  FakeDocument doc;
  document::Topic& overview = doc.Add(1, "Overview");
  AddParagraph(overview, true, {{Piece("QUOMBIX converts "), Piece("help files", 1), Piece(".")},
                                {Piece("It keeps "), Piece("emphasis", 2), Piece(" and "), Piece("both", 3)}});
  std::int32_t usage = AddLink(overview, "Usage", 2);
  // Topic 9 is never added, which makes this link dead; the index entry "1 more" points there as
  // well.
  std::int32_t gone = AddLink(overview, "Gone", 9, false);
  AddParagraph(overview, false, {{Piece("See also:")},
                                 {Piece("  > "), Piece("Usage", 0, usage)},
                                 {Piece("  > "), Piece("Gone", 0, gone)}});
  document::Topic& usageTopic = doc.Add(2, "Usage");
  std::int32_t back = AddLink(usageTopic, "the overview", 1);
  AddParagraph(usageTopic, false, {{Piece("  QUOMBIX "), Piece("popfile", 1), Piece("[.HLP]")}, {}, {Piece("    /F")}});
  // Two runs share one link index but differ in emphasis, so a format has to put both inside a
  // single link.
  AddParagraph(usageTopic, true, {{Piece("Back to "), Piece("the ", 0, back), Piece("overview", 1, back), Piece(".")}});
  document::Topic& codes = doc.Add(7, "Exit codes");
  AddParagraph(codes, true, {{Piece("0 done, 99 error")}});
  doc.MutableInfo().MainTopic = 1;
  doc.MutableInfo().Index = {{"Usage", 2}, {"Overview", 1}, {"exit codes", 7}, {"1 more", 9}, {"usage again", 2}};
  return doc;
}

bool MemoryTarget::Begin(std::string_view name) {
  if (!error_.empty()) return false;
  // The name alone cannot tell that a file is open, because a single file has the name "".
  EXPECT_TRUE(name_.empty() && Open.empty()) << "a file begun before the last one ended";
  name_ = name;
  Open.clear();
  return true;
}

bool MemoryTarget::Write(std::string_view bytes) {
  if (!error_.empty()) return false;
  // The count runs on across files. It starts at 0, so a FailAtWrite of -1 matches no write. Once
  // error_ is set, Begin, Write and End all refuse.
  if (writes_++ == FailAtWrite) {
    error_ = "no room";
    return false;
  }
  Open += bytes;
  return true;
}

bool MemoryTarget::End() {
  if (!error_.empty()) return false;
  Files[name_] = std::move(Open);
  // A moved-from string has no specified content, and Begin expects an empty one.
  Open.clear();
  name_.clear();
  return true;
}

std::map<std::string, std::string> ExportToMemory(document::HelpDocument& document,
                                                  exporting::ExportFormat format) {
  MemoryTarget target;
  exporting::ExportResult result = exporting::Export(format, document, target, {});
  // A failed export is reported but does not stop the test; the caller gets the files finished
  // until then.
  EXPECT_TRUE(result.Written) << result.Error;
  return target.Files;
}

std::string PythonWithHtml5lib() {
  for (const char* python : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
    if (::access(python, X_OK) != 0) continue;
    RunOptions options;
    options.Program = python;
    if (RunProgram({"-c", "import html5lib"}, options).ExitCode == 0) return python;
  }
  return {};
}

bool HaveProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string candidate = list.substr(start, end - start) + "/" + name;
    // Empty entries are skipped: "/a::/b" tries /a and /b, and the pass with end equal to start
    // tests nothing.
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string BrowserDom(const std::filesystem::path& profile, const std::string& url) {
  RunOptions options;
  options.Program = "/usr/bin/timeout";
  std::vector<std::string> arguments{"90", "chromium", "--headless", "--disable-gpu", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--user-data-dir=" + profile.string(), "--dump-dom", url};
  // Chromium does not start as root with its sandbox. The option goes in behind "90", "chromium"
  // and "--headless", since timeout takes the first two for itself.
  if (::geteuid() == 0) arguments.insert(arguments.begin() + 3, "--no-sandbox");
  RunResult result = RunProgram(arguments, options);
  EXPECT_EQ(result.ExitCode, 0) << result.Errors;
  return result.Output;
}

std::string FileUrl(const std::filesystem::path& path) {
  // Percent-encodes what a URL path cannot carry as it is.
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // Unsigned, so that bytes from 0x80 up are valid for isalnum and give a kHex index of 0 to 15. A
  // space (0x20) becomes %20.
  for (unsigned char c : std::filesystem::absolute(path).string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::string RunChecker(const std::vector<std::string>& arguments, int& status) {
  RunOptions options;
  options.Program = PythonWithHtml5lib();
  std::vector<std::string> all{QUOMBIX_SOURCE_DIR "/tests/export/check_export.py"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  RunResult result = RunProgram(all, options);
  status = result.ExitCode;
  // Error output follows the standard output, so a failing test can show both.
  return result.Output + result.Errors;
}

}  // namespace quombix::test
