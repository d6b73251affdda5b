/*
 * Picks the exporter for a format and runs the loop the formats share. Run first prepares the
 * presence bits, the start topic and the titles, then calls Begin, Topic for the topics in order,
 * and End; a failed writer stops the loop and skips End. info_ and writer_ are set only while Run
 * lasts, so helpers that read them, such as StartTopic and FileBaseName, must be called within it.
 */
#include "export/Exporter.h"

#include "export/Escape.h"
#include "export/HtmlExporter.h"
#include "export/JsonExporter.h"
#include "export/MarkdownExporter.h"
#include "export/SourceExporter.h"
#include "export/TextExporter.h"

namespace quombix::exporting {

bool ParseExportFormat(std::string_view name, ExportFormat& format) {
  // Names match exactly, case included; format is left untouched when none does.
  if (name == "html") format = ExportFormat::Html;
  else if (name == "markdown") format = ExportFormat::Markdown;
  else if (name == "text") format = ExportFormat::Text;
  else if (name == "json") format = ExportFormat::Json;
  else if (name == "source") format = ExportFormat::Source;
  else return false;
  return true;
}

bool WritesDirectory(ExportFormat format) {
  return format == ExportFormat::Html || format == ExportFormat::Markdown;
}

ExportResult Export(ExportFormat format, document::HelpDocument& document, ExportTarget& target,
                    const ExportOptions& options) {
  switch (format) {
    case ExportFormat::Html: {
      HtmlExporter exporter(options.Site);
      return exporter.Run(document, target, options);
    }
    case ExportFormat::Markdown: {
      MarkdownExporter exporter;
      return exporter.Run(document, target, options);
    }
    case ExportFormat::Text: {
      TextExporter exporter;
      return exporter.Run(document, target, options);
    }
    case ExportFormat::Json: {
      JsonExporter exporter;
      return exporter.Run(document, target, options);
    }
    case ExportFormat::Source: {
      SourceExporter exporter;
      return exporter.Run(document, target, options);
    }
  }
  return {};
}

ExportResult Exporter::Run(document::HelpDocument& document, ExportTarget& target,
                           const ExportOptions& options) {
  ExportResult result;
  ExportWriter writer(target);
  info_ = &document.Info();
  writer_ = &writer;
  page_ = options.Page;

  const std::vector<std::uint16_t>& topics = info_->Topics;
  // One bit for each 16-bit topic number, so Present needs no range check. Topic 70 is bit 6 of
  // word 1.
  present_.assign(65536 / 64, 0);
  for (std::uint16_t number : topics) present_[number >> 6] |= std::uint64_t{1} << (number & 63);
  startTitle_.clear();
  titles_.clear();
  if (info_->Index.empty()) titles_.reserve(topics.size());
  // Must follow the filling of present_, which StartTopic consults.
  const std::uint16_t start = StartTopic();
  Begin();
  document::Topic topic;
  std::string reason, title;
  for (std::size_t k = 0; k < topics.size() && !writer.Failed(); ++k) {
    reason.clear();
    if (!document.ReadTopic(topics[k], topic)) {
      reason = document.LastError();
      // An empty reason stands for a topic that was read, so a failure must never leave it empty.
      if (reason.empty()) reason = "cannot be read";
      // topic is reused from one pass to the next; a blank one keeps earlier content out. The
      // unreadable topic still goes through Topic(), so k and titles_ stay in step with the topic
      // list.
      topic = document::Topic();
      topic.Number = topics[k];
      ++result.Unreadable;
      if (options.Unreadable) options.Unreadable(topics[k], reason);
    }
    ShowTitle(topic, title);
    // ShowTitle never yields an empty title, so the test keeps the first match.
    if (topics[k] == start && startTitle_.empty()) startTitle_ = title;
    if (info_->Index.empty()) titles_.push_back(title);
    Topic(topic, k, title, reason);
    if (options.Progress) options.Progress(k + 1, topics.size(), writer.Produced());
  }
  if (!writer.Failed()) End();
  // The index and whatever else ends the export count too.
  if (options.Progress && !writer.Failed()) options.Progress(topics.size(), topics.size(), writer.Produced());

  result.Written = !writer.Failed();
  if (!result.Written) result.Error = target.Error();
  // writer is a local of this call, so its pointer must not outlive it.
  info_ = nullptr;
  writer_ = nullptr;
  return result;
}

void Exporter::AppendText(std::string& out, std::string_view bytes) const {
  // Printable ASCII is the same in every code page, and most of a help
  // text: copied in stretches, the code page table only for the rest.
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // One unsigned comparison checks both ends of the range: 0x20 to 0x7E become 0 to 0x5E, while
    // a control wraps to a huge value.
    std::size_t start = i;
    while (i < n && static_cast<unsigned char>(bytes[i]) - 0x20u < 0x5Fu) ++i;
    out.append(bytes.data() + start, i - start);
    start = i;
    while (i < n && static_cast<unsigned char>(bytes[i]) - 0x20u >= 0x5Fu) ++i;
    if (i > start) document::AppendUtf8(out, bytes.substr(start, i - start), page_);
  }
}

// The view points into scratch_ and lasts only until the next call of Utf8, ShownName or
// ShowTitle; keep a copy to hold it longer.
std::string_view Exporter::Utf8(std::string_view bytes) {
  scratch_.clear();
  AppendText(scratch_, bytes);
  return scratch_;
}

bool Exporter::Present(std::uint16_t number) const {
  return (present_[number >> 6] >> (number & 63) & 1) != 0;
}

// The extension brings its own dot: 12 and ".html" give "topic-12.html".
std::string Exporter::TopicFileName(std::uint16_t number, std::string_view extension) {
  std::string name = "topic-";
  AppendNumber(name, number);
  name += extension;
  return name;
}

std::string_view Exporter::ShownName(const document::IndexEntry& entry) {
  std::string_view utf8 = Utf8(entry.Name);
  if (utf8.find_first_not_of(' ') != std::string_view::npos) return utf8;
  // This overwrites what utf8 points to, so utf8 must not be used from here on.
  scratch_ = "Topic ";
  AppendNumber(scratch_, entry.Target);
  return scratch_;
}

std::uint16_t Exporter::StartTopic() const {
  // The main topic the file names may be absent from its topic list; then the first listed one
  // serves, or 0 when there are none.
  if (Present(info_->MainTopic)) return info_->MainTopic;
  return info_->Topics.empty() ? 0 : info_->Topics.front();
}

void Exporter::ShowTitle(const document::Topic& topic, std::string& title) {
  title.clear();
  if (!topic.Title.empty()) {
    std::string_view utf8 = Utf8(topic.Title);
    if (utf8.find_first_not_of(' ') != std::string_view::npos) {
      title.assign(utf8);
      return;
    }
  }
  title = "Topic ";
  AppendNumber(title, topic.Number);
}

std::string Exporter::FileBaseName() const {
  // "docs/help.hlp//" gives "help.hlp". A lone "/" is kept, so a name that is not empty never
  // becomes empty.
  std::string_view name = info_->FileName;
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos && slash + 1 < name.size()) name.remove_prefix(slash + 1);
  std::string out;
  AppendValidUtf8(out, name);
  return out;
}

const char* Exporter::FormatName(document::Format format) {
  return format == document::Format::Pophelp ? "pophelp" : "tph";
}

}  // namespace quombix::exporting
