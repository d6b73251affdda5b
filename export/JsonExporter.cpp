#include "export/JsonExporter.h"

#include "export/Escape.h"

namespace quombix::exporting {

// Adds the quotes itself, so callers write only the key. Text from the help file comes through
// here with Page(); the base name and the error reason go through AppendJson instead.
void JsonExporter::String(std::string_view bytes) {
  std::string& out = Buffer();
  out += '"';
  AppendJsonFrom(out, bytes, Page());
  out += '"';
}

void JsonExporter::Begin() {
  if (!Out().Begin({})) return;
  std::string& out = Buffer();
  out += "{\"version\": ";
  AppendNumber(out, Version);
  out += ", \"format\": \"";
  out += FormatName(Info().Kind);
  out += "\", \"file\": \"";
  AppendJson(out, FileBaseName());
  out += "\", \"main_topic\": ";
  AppendNumber(out, Info().MainTopic);
  // 0 is both "no main topic" and a TPH file's topic 0: this tells them apart.
  out += Present(Info().MainTopic) ? ", \"main_topic_present\": true" : ", \"main_topic_present\": false";
  out += ", \"width\": ";
  AppendNumber(out, Info().Width);
  out += ",\n\"topics\": [";
}

void JsonExporter::Topic(const document::Topic& topic, std::size_t position, const std::string&,
                         const std::string& reason) {
  std::string& out = Buffer();
  out += position == 0 ? "\n{\"number\": " : ",\n{\"number\": ";
  AppendNumber(out, topic.Number);
  out += ", \"title\": ";
  String(topic.Title);
  out += ", \"keywords\": [";
  for (std::size_t k = 0; k < topic.Keywords.size(); ++k) {
    if (k > 0) out += ", ";
    String(topic.Keywords[k]);
  }
  out += "], \"size\": ";
  AppendNumber(out, topic.Size);
  if (!reason.empty()) {
    out += ", \"error\": \"";
    AppendJson(out, reason);
    out += '"';
  }
  // The plain text as document::PlainText joins it. Each run's text is
  // escaped once, here, and the runs below copy their piece from it:
  // escaping keeps pieces apart, so the joined pieces are the escaped join.
  // The buffer is not passed on before the runs are written, so the pieces
  // stay where they are.
  out += ",\n \"text\": \"";
  ends_.clear();
  for (std::size_t r = 0; r < topic.Rows.size(); ++r) {
    if (r > 0) out += "\\n";
    for (const document::TextRun& run : topic.Rows[r].Runs) {
      ends_.push_back(out.size());
      AppendJsonFrom(out, run.Text, Page());
      ends_.push_back(out.size());
    }
  }
  out += '"';
  std::size_t next = 0;  // the next run's piece
  auto piece = [&] {
    std::size_t begin = ends_[2 * next], end = ends_[2 * next + 1];
    ++next;
    out.append(out, begin, end - begin);
  };
  // Paragraphs are the wrapped and fixed blocks; the blank rows before each
  // and after the last are counted, so that every row can be told.
  out += ",\n \"paragraphs\": [";
  std::uint32_t blank = 0;
  bool firstParagraph = true;
  for (const document::Block& block : document::Blocks(topic)) {
    if (block.Kind == document::BlockKind::Blank) {
      blank = static_cast<std::uint32_t>(block.Count);
      continue;
    }
    out += firstParagraph ? "{\"wrapped\": " : ", {\"wrapped\": ";
    firstParagraph = false;
    out += block.Kind == document::BlockKind::Wrapped ? "true" : "false";
    out += ", \"blank_before\": ";
    AppendNumber(out, blank);
    blank = 0;
    out += ", \"lines\": [";
    for (std::size_t l = block.First; l < block.First + block.Count; ++l) {
      if (l > block.First) out += ", ";
      out += '[';
      const std::vector<document::TextRun>& runs = topic.Rows[l].Runs;
      for (std::size_t r = 0; r < runs.size(); ++r) {
        if (r > 0) out += ", ";
        const bool link = runs[r].Link >= 0 && static_cast<std::size_t>(runs[r].Link) < topic.Links.size();
        // A plain run is its text alone; one with a look or a link an object.
        if (runs[r].Emphasis == 0 && !link) {
          out += '"';
          piece();
          out += '"';
          continue;
        }
        out += "{\"text\": \"";
        piece();
        out += '"';
        if (runs[r].Emphasis != 0) {
          out += ", \"emphasis\": [";
          bool first = true;
          for (int kind = 0; kind < 8; ++kind) {
            if ((runs[r].Emphasis & (1u << kind)) == 0) continue;
            if (!first) out += ", ";
            first = false;
            AppendNumber(out, static_cast<std::uint32_t>(kind + 1));
          }
          out += ']';
        }
        if (link) {
          out += ", \"link\": ";
          AppendNumber(out, static_cast<std::uint32_t>(runs[r].Link));
        }
        out += '}';
      }
      out += ']';
    }
    out += "]}";
  }
  out += "], \"blank_after\": ";
  AppendNumber(out, blank);
  out += ",\n \"links\": [";
  for (std::size_t k = 0; k < topic.Links.size(); ++k) {
    out += k == 0 ? "{\"text\": " : ", {\"text\": ";
    String(topic.Links[k].Text);
    out += ", \"target\": ";
    AppendNumber(out, topic.Links[k].Target);
    out += ", \"present\": ";
    out += Resolves(topic.Links[k]) ? "true}" : "false}";
  }
  out += "]}";
  Out().Ready();
}

void JsonExporter::End() {
  std::string& out = Buffer();
  out += "\n],\n\"index\": [";
  const std::vector<document::IndexEntry>& index = Info().Index;
  for (std::size_t k = 0; k < index.size(); ++k) {
    out += k == 0 ? "\n{\"name\": " : ",\n{\"name\": ";
    String(index[k].Name);
    out += ", \"target\": ";
    AppendNumber(out, index[k].Target);
    out += ", \"present\": ";
    out += Present(index[k].Target) ? "true}" : "false}";
    Out().Ready();
  }
  out += "\n]}\n";
  (void)Out().End();
}

}  // namespace quombix::exporting
