#pragma once
// Shared pieces of the export tests: an in-memory help document, a target
// that keeps the files in memory, and the external checkers (Python with
// html5lib, cmark, chromium) that tests skip without.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "document/HelpDocument.h"
#include "export/ExportTarget.h"
#include "export/Exporter.h"

namespace quombix::test {

// Topics described in code; ReadTopic copies them and fails for numbers in
// `Unreadable`. It counts the reads so that tests can see one read per topic.
class FakeDocument : public document::HelpDocument {
 public:
  FakeDocument();
  const document::DocumentInfo& Info() const override { return info_; }
  bool ReadTopic(std::uint16_t number, document::Topic& topic) override;
  const std::string& LastError() const override { return error_; }

  // Adds a topic (kept in ascending order in Info().Topics).
  document::Topic& Add(std::uint16_t number, std::string title);
  document::DocumentInfo& MutableInfo() { return info_; }
  std::vector<std::uint16_t> Unreadable;
  int Reads = 0;

 private:
  document::DocumentInfo info_;
  std::map<std::uint16_t, document::Topic> topics_;
  std::string error_;
};

// Building a topic's rows: a paragraph's rows, after a blank row when the
// topic has rows already.
document::TextRun Piece(std::string text, std::uint8_t emphasis = 0, std::int32_t link = -1);
void AddParagraph(document::Topic& topic, bool wrapped, std::vector<std::vector<document::TextRun>> lines);
// A link to `target`; the runs that show it refer to the returned index.
std::int32_t AddLink(document::Topic& topic, std::string text, std::uint16_t target, bool present = true);

// A document with every feature: wrapped and fixed paragraphs, the three
// emphasis kinds, links inside fixed lines and across emphasis, a dead link,
// an index with names in several letters, and a main topic.
FakeDocument RichDocument();

class MemoryTarget : public exporting::ExportTarget {
 public:
  bool Begin(std::string_view name) override;
  bool Write(std::string_view bytes) override;
  bool End() override;
  const std::string& Error() const override { return error_; }

  std::map<std::string, std::string> Files;  // finished files by name ("" for a single file)
  std::string Open;                          // the file being written
  int FailAtWrite = -1;                      // the write (0-based) that fails, -1 none

 private:
  std::string name_;
  int writes_ = 0;
  std::string error_;
};

// Exports into memory; expects the export to succeed.
std::map<std::string, std::string> ExportToMemory(document::HelpDocument& document,
                                                  exporting::ExportFormat format);

// The Python interpreter that has html5lib, or "" when there is none.
std::string PythonWithHtml5lib();
bool HaveProgram(const char* name);
// The DOM that headless Chromium builds for `url` (scripts run), with a
// fresh profile in `profile`; "" after a test failure when it cannot run.
std::string BrowserDom(const std::filesystem::path& profile, const std::string& url);
// The file:// URL of a path.
std::string FileUrl(const std::filesystem::path& path);
// Runs check_export.py with arguments; its standard output, and its status in `status`.
std::string RunChecker(const std::vector<std::string>& arguments, int& status);

}  // namespace quombix::test
