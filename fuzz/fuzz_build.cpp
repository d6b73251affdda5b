// qhelp build on arbitrary bytes as a help source: the source is either
// refused with at least one error message, or built into a file that qhelp
// check reads without an error; and the built file's exported source builds
// the same bytes again. Nothing may crash, hang or leak.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "export/ExportTarget.h"
#include "export/Exporter.h"
#include "fuzz/FuzzScratch.h"
#include "helpsource/SourceBuilder.h"
#include "qhelp/Checker.h"
#include "qhelp/OpenDocument.h"

using namespace quombix;

namespace {

class Collect final : public exporting::ExportTarget {
 public:
  bool Begin(std::string_view) override { return true; }
  bool Write(std::string_view bytes) override {
    Text.append(bytes);
    return true;
  }
  bool End() override { return true; }
  const std::string& Error() const override { return error_; }
  std::string Text;

 private:
  std::string error_;
};

class CountErrors final : public qhelp::ProblemSink {
 public:
  void Report(const qhelp::Problem& problem) override { Errors += problem.Error ? 1 : 0; }
  std::size_t Errors = 0;
};

// Builds the source; its file's bytes, or empty when it was refused.
std::string Build(std::string_view source) {
  helpsource::BuildOptions options;
  options.DefaultTitle = "FUZZ.TPH";
  helpsource::BuildResult result = helpsource::BuildHelpFile(source, options);
  // A message's place is on the source's lines: at most one column past a line's end.
  std::vector<std::size_t> lengths;
  for (std::size_t at = 0;;) {
    std::size_t end = source.find('\n', at);
    lengths.push_back((end == std::string_view::npos ? source.size() : end) - at);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  for (const helpsource::SourceMessage& m : result.Messages) {
    if (m.Line == 0) continue;
    FUZZ_CHECK(m.Line <= lengths.size() && m.Column >= 1 && m.Column <= lengths[m.Line - 1] + 1);
  }
  if (result.File == nullptr) {
    bool error = false;
    for (const helpsource::SourceMessage& m : result.Messages) error = error || (m.Error && !m.Text.empty());
    FUZZ_CHECK(error && result.Errors > 0);
    return {};
  }
  FUZZ_CHECK(result.Errors == 0);
  return std::string(reinterpret_cast<const char*>(result.File->Data()),
                     static_cast<std::size_t>(result.File->Size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = Build(std::string_view(reinterpret_cast<const char*>(data), size));
  if (file.empty()) return 0;
  const std::string path = fuzz::WriteScratchFile("built.tph", reinterpret_cast<const std::uint8_t*>(file.data()),
                                                  file.size());
  std::string why;
  std::unique_ptr<document::HelpDocument> document = qhelp::OpenDocument(path, why);
  FUZZ_CHECK(document != nullptr);
  CountErrors sink;
  (void)qhelp::CheckDocument(*document, document::CodePage::Cp437, sink);
  FUZZ_CHECK(sink.Errors == 0);

  Collect source;
  exporting::ExportResult exported = exporting::Export(exporting::ExportFormat::Source, *document, source, {});
  FUZZ_CHECK(exported.Written && exported.Unreadable == 0);
  FUZZ_CHECK(Build(source.Text) == file);
  return 0;
}
