// qhelp on arbitrary bytes as a help file: open it through the document
// model, check it (as lines and as JSON), run info and topics, and show every
// topic as a colour terminal would get it. Nothing may crash or leak; every
// command ends with status 0, 1 or 2; the JSON is well-formed; and no byte of
// the file reaches the terminal as a control character. Every topic is also
// exported in every format, in memory.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "document/HelpDocument.h"
#include "export/Escape.h"
#include "export/ExportTarget.h"
#include "export/Exporter.h"
#include "fuzz/FuzzScratch.h"
#include "platform/Heap.h"
#include "qhelp/OpenDocument.h"
#include "qhelp/Program.h"
#include "qhelp/TopicRenderer.h"

using namespace quombix;

namespace {

class Collect final : public qhelp::Output {
 public:
  void Write(std::string_view bytes) override { Text.append(bytes); }
  std::string Text;
};

// Every control byte is a line end or part of an SGR sequence "ESC [ digits ; m".
void CheckTerminalSafe(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') continue;
    if (c == 0x1B) {
      FUZZ_CHECK(i + 1 < text.size() && text[i + 1] == '[');
      std::size_t j = i + 2;
      while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) ++j;
      FUZZ_CHECK(j < text.size() && text[j] == 'm');
      i = j;
      continue;
    }
    FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    // No C1 control as UTF-8 (U+0080..U+009F).
    if (c == 0xC2 && i + 1 < text.size()) {
      FUZZ_CHECK(!(static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F));
    }
  }
}

// A small JSON syntax check: one value and nothing after it.
class JsonCheck {
 public:
  explicit JsonCheck(std::string_view text) : t_(text) {}
  bool Valid() {
    Space();
    if (!Value()) return false;
    Space();
    return at_ == t_.size();
  }

 private:
  void Space() {
    while (at_ < t_.size() && (t_[at_] == ' ' || t_[at_] == '\n' || t_[at_] == '\t' || t_[at_] == '\r')) ++at_;
  }
  bool Literal(std::string_view word) {
    if (t_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  bool String() {
    if (at_ >= t_.size() || t_[at_] != '"') return false;
    for (++at_; at_ < t_.size(); ++at_) {
      auto c = static_cast<unsigned char>(t_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++at_ >= t_.size()) return false;
        char e = t_[at_];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k) {
            if (++at_ >= t_.size() || !std::isxdigit(static_cast<unsigned char>(t_[at_]))) return false;
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
    }
    return false;
  }
  bool Number() {
    std::size_t start = at_;
    if (at_ < t_.size() && t_[at_] == '-') ++at_;
    while (at_ < t_.size() && t_[at_] >= '0' && t_[at_] <= '9') ++at_;
    return at_ > start;
  }
  bool Value() {
    if (at_ >= t_.size()) return false;
    char c = t_[at_];
    if (c == '{' || c == '[') {
      char close = c == '{' ? '}' : ']';
      ++at_;
      Space();
      if (at_ < t_.size() && t_[at_] == close) {
        ++at_;
        return true;
      }
      for (;;) {
        Space();
        if (c == '{') {
          if (!String()) return false;
          Space();
          if (at_ >= t_.size() || t_[at_++] != ':') return false;
          Space();
        }
        if (!Value()) return false;
        Space();
        if (at_ >= t_.size()) return false;
        if (t_[at_] == ',') {
          ++at_;
          continue;
        }
        if (t_[at_] != close) return false;
        ++at_;
        return true;
      }
    }
    if (c == '"') return String();
    if (c == 't') return Literal("true");
    if (c == 'f') return Literal("false");
    if (c == 'n') return Literal("null");
    return Number();
  }
  std::string_view t_;
  std::size_t at_ = 0;
};

// Keeps an export's files in memory.
class ExportFiles final : public exporting::ExportTarget {
 public:
  bool Begin(std::string_view name) override {
    Names.emplace_back(name);
    Texts.emplace_back();
    return true;
  }
  bool Write(std::string_view bytes) override {
    Texts.back().append(bytes);
    return true;
  }
  bool End() override { return true; }
  const std::string& Error() const override { return error_; }
  std::vector<std::string> Names, Texts;

 private:
  std::string error_;
};

// Every format: valid UTF-8 throughout, JSON well-formed, and every page's
// link to a topic names a topic of the file, so it resolves.
void CheckExports(document::HelpDocument& document) {
  const std::vector<std::uint16_t>& topics = document.Info().Topics;
  for (exporting::ExportFormat format : {exporting::ExportFormat::Html, exporting::ExportFormat::Markdown,
                                         exporting::ExportFormat::Text, exporting::ExportFormat::Json}) {
    ExportFiles files;
    exporting::ExportResult result = exporting::Export(format, document, files, {});
    FUZZ_CHECK(result.Written);
    for (std::size_t f = 0; f < files.Texts.size(); ++f) {
      const std::string& text = files.Texts[f];
      std::string valid;
      exporting::AppendValidUtf8(valid, text);
      FUZZ_CHECK(valid == text);
      if (format == exporting::ExportFormat::Json) FUZZ_CHECK(JsonCheck(text).Valid());
      if (format == exporting::ExportFormat::Html) {
        // The search page loads the exporter's own scripts; no other script
        // may appear anywhere.
        std::string rest = text;
        for (std::string_view own : {"<script src=\"search-index.js\"></script>", "<script src=\"search.js\"></script>"}) {
          for (std::size_t at = rest.find(own); at != std::string::npos; at = rest.find(own)) rest.erase(at, own.size());
        }
        FUZZ_CHECK(rest.find("<script") == std::string::npos);
      }
      if (!exporting::WritesDirectory(format)) continue;
      // Links of pages: in HTML every href="topic-; in Markdown every
      // "](topic-" that no backslash escapes (text there may hold href=").
      const bool html = format == exporting::ExportFormat::Html;
      for (std::string_view link : {html ? "href=\"topic-" : "](topic-"}) {
        for (std::size_t at = text.find(link); at != std::string::npos; at = text.find(link, at + 1)) {
          if (!html && at > 0 && text[at - 1] == '\\') continue;
          unsigned long number = std::strtoul(text.c_str() + at + link.size(), nullptr, 10);
          FUZZ_CHECK(std::binary_search(topics.begin(), topics.end(), number));
        }
      }
    }
  }
}

int Run(const std::vector<std::string>& arguments, bool terminal, std::string& out) {
  Collect o;
  Collect e;
  qhelp::Context context{o, e};
  context.Terminal = terminal;
  context.Color = terminal;
  context.Columns = 40;
  int code = qhelp::RunQhelp(arguments, context);
  FUZZ_CHECK(code == 0 || code == 1 || code == 2);
  CheckTerminalSafe(o.Text);
  CheckTerminalSafe(e.Text);
  out = o.Text;
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t live = platform::HeapStatistics().LiveBlocks;
  const std::string path = fuzz::WriteScratchFile("input.hlp", data, size);
  {
    std::string out;
    int lines = Run({"check", path}, true, out);
    int json = Run({"check", "--json", path}, false, out);
    FUZZ_CHECK(lines == json);
    FUZZ_CHECK(JsonCheck(out).Valid());
    (void)Run({"info", path}, true, out);
    (void)Run({"topics", path}, true, out);
    (void)Run({"show", path, "a"}, true, out);

    std::string error;
    std::unique_ptr<document::HelpDocument> document = qhelp::OpenDocument(path, error);
    if (document) {
      qhelp::RenderStyle style;
      style.Color = true;
      style.Width = 30;
      document::Topic topic;
      for (std::uint16_t number : document->Info().Topics) {
        if (!document->ReadTopic(number, topic)) continue;
        FUZZ_CHECK(topic.Number == number);
        for (const document::Row& row : topic.Rows) {
          for (const document::TextRun& run : row.Runs) {
            FUZZ_CHECK(!run.Text.empty());
            FUZZ_CHECK(run.Link < static_cast<std::int32_t>(topic.Links.size()));
          }
        }
        CheckTerminalSafe(qhelp::RenderTopic(topic, style, [](std::uint16_t) { return std::string("t"); }));
        (void)document::PlainText(topic);
      }
      CheckExports(*document);
    }
  }
  FUZZ_CHECK(platform::HeapStatistics().LiveBlocks == live);
  return 0;
}
