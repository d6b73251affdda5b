#pragma once
// The exporters: a help document, whatever its file format, written as an
// HTML site, Markdown pages, one text file or one JSON file. An export reads
// the topics one at a time in ascending order and writes each before the
// next is read, so memory does not grow with the file.
//
// A topic the reader cannot read still gets its page or entry, saying so, so
// that links to it resolve; the export goes on and counts it. Links and
// index entries whose topic is not in the file are written as plain text.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "document/CodePage.h"
#include "document/HelpDocument.h"
#include "export/ExportTarget.h"
#include "export/ExportWriter.h"

namespace quombix::exporting {

enum class ExportFormat : std::uint8_t { Html, Markdown, Text, Json, Source };

// "html", "markdown", "text", "json" or "source" (a help source for
// `qhelp build`); false for anything else.
[[nodiscard]] bool ParseExportFormat(std::string_view name, ExportFormat& format);
// Html and Markdown write a directory of files, the others one file.
bool WritesDirectory(ExportFormat format);

class HtmlSite;

struct ExportOptions {
  document::CodePage Page = document::CodePage::Cp437;
  // After each topic: topics done, topics in all, bytes written so far.
  std::function<void(std::size_t done, std::size_t total, std::uint64_t bytes)> Progress;
  // A topic that could not be read, and the reader's reason.
  std::function<void(std::uint16_t number, const std::string& reason)> Unreadable;
  // HTML: the site of several files this export is one folder of (see
  // HtmlSite); null for a site of its own.
  HtmlSite* Site = nullptr;
};

struct ExportResult {
  bool Written = false;          // every file whole and in place
  std::string Error;             // why not, from the target
  std::uint32_t Unreadable = 0;  // topics written as "cannot be read"
};

ExportResult Export(ExportFormat format, document::HelpDocument& document, ExportTarget& target,
                    const ExportOptions& options);

// The shared walk over the document; each format fills in the hooks.
class Exporter {
 public:
  virtual ~Exporter() = default;
  Exporter(const Exporter&) = delete;
  Exporter& operator=(const Exporter&) = delete;

  ExportResult Run(document::HelpDocument& document, ExportTarget& target, const ExportOptions& options);

 protected:
  Exporter() = default;

  // Hooks, in this order: Begin, one Topic per topic of Info().Topics, End.
  // `position` is the topic's place in Info().Topics; `title` is the one to
  // show (UTF-8, "Topic N" when it has none); `reason` is empty for a topic
  // read, else why it could not be (the topic then has only its number).
  virtual void Begin() = 0;
  virtual void Topic(const document::Topic& topic, std::size_t position, const std::string& title,
                     const std::string& reason) = 0;
  virtual void End() = 0;

  const document::DocumentInfo& Info() const { return *info_; }
  ExportWriter& Out() { return *writer_; }
  std::string& Buffer() { return writer_->Buffer(); }
  // The file's bytes as UTF-8 (in the chosen code page), in a scratch string
  // valid until the next call.
  std::string_view Utf8(std::string_view bytes);
  // Appends them to out.
  void AppendText(std::string& out, std::string_view bytes) const;
  document::CodePage Page() const { return page_; }
  // The file has a topic of that number (a page or entry is written for it).
  bool Present(std::uint16_t number) const;
  // A link resolves when its topic is in the file, whatever the reader said.
  bool Resolves(const document::Link& link) const { return Present(link.Target); }
  // "topic-N" and the extension: the one name of a topic's file, and of every
  // link to it.
  static std::string TopicFileName(std::uint16_t number, std::string_view extension);
  // An index entry's name as UTF-8, "Topic N" when it is blank (valid until
  // the next call).
  std::string_view ShownName(const document::IndexEntry& entry);
  // The topic a reader starts at: the main topic, else the first; 0 for none.
  std::uint16_t StartTopic() const;
  // Its title once its Topic hook has run.
  const std::string& StartTitle() const { return startTitle_; }
  // When the file has no index: the shown title of every topic so far, in
  // the order of Info().Topics, for a contents list. Else empty.
  const std::vector<std::string>& Titles() const { return titles_; }
  // The input's name without its directories, as valid UTF-8.
  std::string FileBaseName() const;
  static const char* FormatName(document::Format format);

 private:
  const document::DocumentInfo* info_ = nullptr;
  ExportWriter* writer_ = nullptr;
  document::CodePage page_ = document::CodePage::Cp437;
  std::string scratch_;
  std::vector<std::uint64_t> present_;  // bit n: topic n is in Info().Topics
  std::string startTitle_;
  std::vector<std::string> titles_;

  void ShowTitle(const document::Topic& topic, std::string& title);
};

}  // namespace quombix::exporting
