/*
 * Turns the topics of a help file into readable text, appended to the one Buffer() that the three
 * overrides share. Begin writes the opening line, Topic adds a block for the topic it is given,
 * and End closes the output. Within a topic the runs of a row supply the text, and the link index
 * each run carries leads to the target in topic.Links. Out().Ready() follows every finished row.
 */
#include "export/TextExporter.h"

#include "export/Escape.h"

namespace quombix::exporting {

void TextExporter::Begin() {
  if (!Out().Begin({})) return;
  std::string& out = Buffer();
  AppendLineText(out, FileBaseName());
  out += Info().Kind == document::Format::Pophelp ? ": POPHELP help file, " : ": TPH help file, ";
  AppendNumber(out, static_cast<std::uint32_t>(Info().Topics.size()));
  out += Info().Topics.size() == 1 ? " topic" : " topics";
  // The main topic is named only when it is present, so the line can end at the count, as in "1
  // topic".
  if (Present(Info().MainTopic)) {
    out += ", main topic ";
    AppendNumber(out, Info().MainTopic);
  }
  out += '\n';
}

void TextExporter::Topic(const document::Topic& topic, std::size_t, const std::string& title,
                         const std::string& reason) {
  std::string& out = Buffer();
  out += "\n=== Topic ";
  AppendNumber(out, topic.Number);
  out += ": ";
  out += title;
  out += " ===\n";
  if (!topic.Keywords.empty()) {
    out += "Keywords: ";
    for (std::size_t k = 0; k < topic.Keywords.size(); ++k) {
      if (k > 0) out += "; ";
      AppendText(out, topic.Keywords[k]);
    }
    out += '\n';
  }
  out += '\n';
  if (!reason.empty()) {
    out += "(This topic cannot be read: ";
    AppendLineText(out, reason);
    out += ")\n";
  }
  for (const document::Row& row : topic.Rows) {
    const std::size_t runs = row.Runs.size();
    for (std::size_t r = 0; r < runs; ++r) {
      const document::TextRun& run = row.Runs[r];
      AppendText(out, run.Text);  // the code page tables give valid UTF-8
      // After the last run of a link's text on this row: its target.
      if (run.Link >= 0 && static_cast<std::size_t>(run.Link) < topic.Links.size() &&
          (r + 1 == runs || row.Runs[r + 1].Link != run.Link)) {
        // Emphasis can split a link's text into several runs, so the target waits for the last of
        // them. An index outside Links leaves the text without a target.
        const document::Link& link = topic.Links[static_cast<std::size_t>(run.Link)];
        out += " [";
        AppendNumber(out, link.Target);
        // Gives " [3]" for a target that resolves and " [9: not in this file]" for one that does
        // not.
        out += Resolves(link) ? "]" : ": not in this file]";
      }
    }
    out += '\n';
    Out().Ready();
  }
}

void TextExporter::End() { (void)Out().End(); }

}  // namespace quombix::exporting
