/*
 * Opens one help file, runs the checker over it and prints a report of aligned label and value
 * lines. CheckDocument gives the totals and reports problems to WarningList, which keeps the text
 * of the first warnings; the other figures come from Info() and from the format's own document
 * class. The report is built whole in one string and written at the end, and problems found in the
 * file do not change the exit code.
 */
#include "qhelp/InfoCommand.h"

#include "pophelp/OphDocument.h"
#include "qhelp/Checker.h"
#include "tph/TphDocument.h"

namespace quombix::qhelp {
namespace {

constexpr std::size_t ShownWarnings = 20;

// Keeps the first warnings for the listing, counts the rest.
class WarningList final : public ProblemSink {
 public:
  // Errors are passed over, since the report shows only their number, from CheckSummary. Warnings
  // past the limit are dropped here too, and RunInfo works out how many from the same summary.
  void Report(const Problem& problem) override {
    if (problem.Error) return;
    if (lines_.size() < ShownWarnings) {
      std::string line = "  ";
      if (problem.InTopic) line += "topic " + std::to_string(problem.Topic) + ": ";
      lines_.push_back(line + problem.Message + "\n");
    }
  }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

std::string Field(const char* name, const std::string& value) {
  std::string line = name;
  line += ':';
  // Pads label and colon to 16 columns: "Size:" gets 11 blanks. The name may have at most 15
  // characters, as the unsigned subtraction would wrap round for a longer one.
  line.append(16 - line.size(), ' ');
  return line + value + "\n";
}

}  // namespace

int RunInfo(Context& context, const std::vector<std::string>& arguments) {
  ParsedArguments parsed;
  int exit = ExitOk;
  if (!StartCommand(context, "info", arguments, {}, 1, 1, "name one file", parsed, exit))
    return exit;
  const std::string& path = parsed.Positional.front();
  std::unique_ptr<document::HelpDocument> document = OpenForCommand(context, path);
  if (!document) return ExitFailure;
  WarningList warnings;
  CheckSummary summary = CheckDocument(*document, context.Page, warnings);
  const document::DocumentInfo& info = document->Info();
  const bool tph = info.Kind == document::Format::Tph;

  std::string out = Field("File", SafeName(path));
  out += Field("Format", tph ? "TPH (Turbo Pascal help)" : "POPHELP (OPH1)");
  out += Field("Size", std::to_string(info.FileSize) + " bytes");
  out += Field("Code page", DescribeCodePage(context));
  std::string topics = std::to_string(info.Topics.size());
  // An empty list has no front or back to name. Topics 1, 2 and 5 give "3 (numbers 1 to 5)", which
  // takes the list as ascending.
  if (!info.Topics.empty()) {
    topics += " (numbers " + std::to_string(info.Topics.front()) + " to " + std::to_string(info.Topics.back()) + ")";
  }
  out += Field("Topics", topics);
  if (tph) {
    out += Field("Keywords", std::to_string(info.Index.size()));
  } else {
    // The cast rests on Kind alone: whatever is not Tph is taken for an OphDocument, so a third
    // format would need its own branch here and below.
    auto& oph = static_cast<pophelp::OphDocument&>(*document);
    std::uint32_t names = 0;
    for (std::uint16_t t : info.Topics) names += oph.Source().TopicIndexed(t) ? 1 : 0;
    out += Field("Index entries", std::to_string(info.Index.size()));
    out += Field("Index names", std::to_string(names));
  }
  if (tph) {
    std::string main = std::to_string(info.MainTopic);
    // The first index entry that leads to the main topic lends its name; with none, the number
    // stands alone.
    for (const document::IndexEntry& entry : info.Index) {
      if (entry.Target == info.MainTopic) {
        main += " \"" + Display(context, entry.Name) + "\"";
        break;
      }
    }
    out += Field("Main topic", main);
    out += Field("Window width", std::to_string(info.Width) + " columns");
    auto& file = static_cast<tph::TphDocument&>(*document).File();
    std::uint8_t kind = file.CompressionKind();
    out += Field("Compression", kind == 2 ? "nibble code (kind 2)" : kind == 0 ? "none (kind 0)"
                                                                             : "kind " + std::to_string(kind) + " (unknown)");
  } else {
    out += Field("Main topic", info.Index.empty() ? "none (converted: the first topic)"
                                                 : "none (converted: the generated index topic)");
    out += Field("Text width", std::to_string(info.Width) + " columns");
    out += Field("Compression", "4-bit code table");
  }
  if (summary.TopicsRead > 0) {
    out += Field("Longest topic", std::to_string(summary.LongestTopic) + " (" +
                                      std::to_string(summary.LongestLength) + " bytes)");
  }
  std::string text = std::to_string(summary.TextBytes) + " bytes in ";
  // Topics can share a record: 8 records read for 10 topics give "in 8 records for 10 topics",
  // equal counts just "in 10 topics".
  if (summary.RecordsRead != summary.TopicsRead) {
    text += std::to_string(summary.RecordsRead) + (summary.RecordsRead == 1 ? " record" : " records") + " for ";
  }
  text += std::to_string(summary.TopicsRead) + " topics";
  out += Field("Text", text + ", " + std::to_string(summary.Links) + " links");
  if (summary.SharedRecords > 0) {
    out += Field("Shared", std::to_string(summary.SharedTopics) + " topics share " +
                               std::to_string(summary.SharedRecords) +
                               (summary.SharedRecords == 1 ? " record" : " records") +
                               (tph ? " (aliases)" : " (the same text in the file)"));
  }
  out += Field("Check", std::to_string(summary.Errors) + " error(s), " + std::to_string(summary.Warnings) +
                            " warning(s)");
  if (summary.Warnings == 0) {
    out += "Viewer warnings: none\n";
  } else {
    out += "Viewer warnings:\n";
    for (const std::string& line : warnings.Lines()) out += line;
    // With 23 warnings and 20 lines kept, the last line says 3 more.
    if (summary.Warnings > warnings.Lines().size()) {
      out += "  ... and " + std::to_string(summary.Warnings - warnings.Lines().size()) +
             " more (qhelp check lists them all)\n";
    }
  }
  context.Out.Write(out);
  return ExitOk;
}

}  // namespace quombix::qhelp
