/*
 * Runs the document checker over each file named on the command line and reports its problems as
 * text lines or as one JSON document. For each path RunCheck opens the document, makes a sink for
 * the chosen output form and lets checkAll push problems into it. The sinks write to context.Out
 * as problems arrive, so the JSON is put together in pieces whose order matters: file head,
 * problems, then the counts. Two flags gathered over the files decide the exit code.
 */
#include "qhelp/CheckCommand.h"

#include "qhelp/Checker.h"
#include "qhelp/Json.h"
#include "qhelp/LinkReport.h"
#include "qhelp/OpenDocument.h"

namespace quombix::qhelp {
namespace {

// Keeps a reference to the output, which must outlive the sink; the name is printed as given, so
// the caller passes it through SafeName first.
class LineSink final : public ProblemSink {
 public:
  LineSink(Output& out, std::string name) : out_(out), name_(std::move(name)) {}
  void Report(const Problem& problem) override {
    std::string line = name_ + ": ";
    if (problem.InTopic) line += "topic " + std::to_string(problem.Topic) + ": ";
    line += problem.Error ? "error: " : "warning: ";
    line += problem.Message;
    line += '\n';
    out_.Write(line);
  }

 private:
  Output& out_;
  std::string name_;
};

// Needs a new instance per file: first_ decides whether a comma goes before an item, so a reused
// sink would start the next array with one.
class JsonSink final : public ProblemSink {
 public:
  explicit JsonSink(Output& out) : out_(out) {}
  void Report(const Problem& problem) override {
    std::string item = first_ ? "\n      " : ",\n      ";
    first_ = false;
    item += "{\"topic\": ";
    item += problem.InTopic ? std::to_string(problem.Topic) : "null";
    item += ", \"severity\": ";
    item += problem.Error ? "\"error\"" : "\"warning\"";
    item += ", \"message\": ";
    AppendJsonString(item, problem.Message);
    item += '}';
    out_.Write(item);
  }
  bool Empty() const { return first_; }

 private:
  Output& out_;
  bool first_ = true;
};

}  // namespace

int RunCheck(Context& context, const std::vector<std::string>& arguments) {
  ParsedArguments parsed;
  int exit = ExitOk;
  if (!StartCommand(context, "check", arguments, {"--json", "--links"}, 1, SIZE_MAX, "no file named", parsed, exit,
                    {"--reserved"}))
    return exit;
  const bool json = parsed.Has("--json");
  // --reserved asks for the link report too.
  const std::string* reservedFile = parsed.Value("--reserved");
  const bool links = parsed.Has("--links") || reservedFile != nullptr;
  std::vector<std::string> reserved;
  if (reservedFile != nullptr) {
    std::string error;
    // Done before the JSON opening is written, so a failure here leaves no half-finished document
    // on Out.
    if (!ReadReservedWords(*reservedFile, reserved, error)) {
      context.Err.Write("qhelp check: " + SafeName(*reservedFile) + ": " + error + "\n");
      return ExitFailure;
    }
  }
  // The checker's rules, then the link report's when asked for.
  auto checkAll = [&](document::HelpDocument& document, ProblemSink& sink) {
    // Must come first, as both calls below read context.Page.
    ChooseCodePage(context, document);
    CheckSummary summary = CheckDocument(document, context.Page, sink);
    // Link findings count as warnings, so they can turn ExitOk into ExitWarnings but not into
    // ExitFailure.
    if (links) summary.Warnings += ReportLinks(document, context.Page, reserved, sink);
    return summary;
  };
  bool errors = false;
  bool warnings = false;
  if (json) context.Out.Write("{\"version\": 1, \"files\": [");
  bool firstFile = true;
  for (const std::string& path : parsed.Positional) {
    std::string error;
    std::unique_ptr<document::HelpDocument> document = OpenDocument(path, error);
    if (json) {
      std::string head = firstFile ? "\n  {\"file\": " : ",\n  {\"file\": ";
      firstFile = false;
      AppendJsonString(head, path);
      // An unreadable file still gets a complete entry, counted as one error, and the remaining
      // files are checked.
      if (!document) {
        head += ", \"format\": null, \"readable\": false, \"error\": ";
        AppendJsonString(head, error);
        head += ", \"errors\": 1, \"warnings\": 0, \"problems\": []}";
        context.Out.Write(head);
        errors = true;
        continue;
      }
      head += document->Info().Kind == document::Format::Tph ? ", \"format\": \"tph\"" : ", \"format\": \"pophelp\"";
      head += ", \"readable\": true, \"problems\": [";
      context.Out.Write(head);
      JsonSink sink(context.Out);
      CheckSummary summary = checkAll(*document, sink);
      // With no problems the array closes on the same line as "[]".
      context.Out.Write(std::string(sink.Empty() ? "" : "\n    ") + "], \"errors\": " +
                        std::to_string(summary.Errors) + ", \"warnings\": " + std::to_string(summary.Warnings) + "}");
      errors = errors || summary.Errors > 0;
      warnings = warnings || summary.Warnings > 0;
      continue;
    }
    if (!document) {
      context.Out.Write(SafeName(path) + ": error: " + error + "\n");
      errors = true;
      continue;
    }
    LineSink sink(context.Out, SafeName(path));
    CheckSummary summary = checkAll(*document, sink);
    errors = errors || summary.Errors > 0;
    warnings = warnings || summary.Warnings > 0;
  }
  if (json) context.Out.Write("\n]}\n");
  // Errors outrank warnings: one unreadable file and one with two warnings give ExitFailure.
  return errors ? ExitFailure : warnings ? ExitWarnings : ExitOk;
}

}  // namespace quombix::qhelp
