#include "export/SourceExporter.h"

#include "export/Escape.h"

#include <cstdint>

namespace quombix::exporting {
namespace {

using document::Mark;
using document::MarkKind;
using document::Row;

std::string RowText(const Row& row) {
  std::string text;
  for (const document::TextRun& run : row.Runs) text += run.Text;
  return text;
}

bool Alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool Punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// An empty row: what the builder puts between blocks.
bool Parting(const Row& row) { return !row.Fixed && row.Blank() && row.Marks.empty(); }

// The marks a Markdown paragraph line gives for these runs: a switch where
// emphasis goes on or off, a link's delimiters around its one run, none open
// at either end of the row.
bool MarksAsMarkdownGives(const Row& row) {
  std::vector<Mark> expected;
  std::uint32_t at = 0;
  bool emphasis = false;
  std::int32_t link = -1;
  for (const document::TextRun& run : row.Runs) {
    const bool on = run.Emphasis != 0;
    if (run.Link != link && link >= 0) expected.push_back({at, MarkKind::LinkClose});
    if (on != emphasis) expected.push_back({at, MarkKind::Emphasis});
    if (run.Link != link && run.Link >= 0) expected.push_back({at, MarkKind::LinkOpen});
    // Emphasis inside a link, and emphasis or a link that starts or ends
    // with anything but a letter or digit, do not read back the same.
    if (run.Link >= 0 && (on || run.Text.front() == ' ' || run.Text.back() == ' ')) return false;
    if (on && run.Link < 0) {
      // "*" opens before a letter or digit, or before punctuation where
      // a blank or punctuation stands before it, and closes alike.
      const std::size_t k = static_cast<std::size_t>(&run - row.Runs.data());
      const char before = k > 0 ? row.Runs[k - 1].Text.back() : ' ';
      const char after = k + 1 < row.Runs.size() ? row.Runs[k + 1].Text.front() : ' ';
      auto side = [](char c) { return c == ' ' || (Punctuation(c) && c != '*' && c != '_' && c != '\\'); };
      auto inner = [&](char c, char outside) { return Alnum(c) || (Punctuation(c) && c != '*' && c != '_' && side(outside)); };
      if (!inner(run.Text.front(), before) || !inner(run.Text.back(), after)) return false;
    }
    link = run.Link;
    emphasis = on;
    at += static_cast<std::uint32_t>(run.Text.size());
  }
  if (link >= 0) expected.push_back({at, MarkKind::LinkClose});
  if (emphasis) expected.push_back({at, MarkKind::Emphasis});
  if (expected.size() != row.Marks.size()) return false;
  for (std::size_t k = 0; k < expected.size(); ++k)
    if (expected[k].At != row.Marks[k].At || expected[k].Kind != row.Marks[k].Kind) return false;
  return true;
}

void AppendEscapedHeading(std::string& out, std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    if (c == ' ' && (i == 0 || i + 1 == utf8.size())) {
      out += "&#32;";  // kept: blanks at either end of a heading are not its text
    } else {
      if (Punctuation(c)) out += '\\';
      out += c;
    }
  }
}

}  // namespace

void SourceExporter::Begin() {
  if (!Out().Begin({})) return;
  const document::DocumentInfo& info = Info();
  unsigned width = info.Width + (info.Kind == document::Format::Pophelp ? 1u : 0u);
  width_ = static_cast<std::uint8_t>(width > 255 ? 255 : width);
  std::string& out = Buffer();
  out += "---\n";
  if (!info.Title.empty()) {
    out += "title: \"";
    for (char c : Utf8(info.Title)) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\"\n";
  }
  out += "width: ";
  AppendNumber(out, width_);
  // The rows are written as the file has them: a title the topic shows is
  // one of its rows already.
  out += "\ntitle-rows: no";
  out += "\ncodepage: ";
  AppendNumber(out, static_cast<std::uint32_t>(Page()));
  out += '\n';
  if (StartTopic() != 0 || Present(0)) {
    out += "main: topic-";
    AppendNumber(out, StartTopic());
    out += '\n';
  }
  out += "---\n";
  Out().Ready();
}

void SourceExporter::End() { (void)Out().End(); }

SourceExporter::RowForm SourceExporter::FormOf(const Row& row) const {
  if (row.Fixed) return row.Marks.empty() ? RowForm::Code : RowForm::Pre;
  if (row.Blank()) return RowForm::Rows;
  const std::string text = RowText(row);
  if (text.size() > width_ || text.front() == ' ' || text.back() == ' ') return RowForm::Rows;
  return MarksAsMarkdownGives(row) ? RowForm::Paragraph : RowForm::Rows;
}

void SourceExporter::Heading(const document::Topic& topic) {
  std::string& out = Buffer();
  std::string shown = topic.Title;  // the file's bytes
  if (shown.find_first_not_of(' ') == std::string::npos) {
    shown = "Topic ";
    AppendNumber(shown, topic.Number);
  }
  out += "\n# ";
  AppendEscapedHeading(out, Utf8(shown));
  out += " {#topic-";
  AppendNumber(out, topic.Number);
  if (topic.Keywords.empty()) {
    out += " .unlisted";
  } else if (!(topic.Keywords.size() == 1 && topic.Keywords.front() == shown)) {
    out += " keywords=\"";
    for (std::size_t k = 0; k < topic.Keywords.size(); ++k) {
      if (k > 0) out += "; ";
      out += QuoteListItem(Utf8(topic.Keywords[k]));
    }
    out += '"';
  }
  bool ownTitles = false;
  for (std::size_t k = 0; k < topic.KeywordTitles.size(); ++k) ownTitles = ownTitles || topic.KeywordTitles[k] != shown;
  if (ownTitles && topic.KeywordTitles.size() == topic.Keywords.size()) {
    out += " titles=\"";
    for (std::size_t k = 0; k < topic.KeywordTitles.size(); ++k) {
      if (k > 0) out += "; ";
      out += QuoteListItem(Utf8(topic.KeywordTitles[k]));
    }
    out += '"';
  }
  out += "}\n";
}

std::string SourceExporter::QuoteListItem(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool edgeBlank = c == ' ' && (i == 0 || i + 1 == text.size());
    if (c == '\\' || c == '"' || c == ';' || c == '{' || c == '}' || edgeBlank) out += '\\';
    out += c;
  }
  return out;
}

void SourceExporter::LinkHref(std::string& out, const document::Topic& topic) {
  std::uint16_t target = nextLink_ < topic.Links.size() ? topic.Links[nextLink_].Target : 0;
  ++nextLink_;
  out += "#topic-";
  AppendNumber(out, target);
}

void SourceExporter::Paragraph(const document::Topic& topic, std::size_t first, std::size_t count) {
  std::string& out = Buffer();
  out += '\n';
  for (std::size_t r = first; r < first + count; ++r) {
    bool lineStart = true;
    std::int32_t link = -1;
    bool emphasis = false;
    for (const document::TextRun& run : topic.Rows[r].Runs) {
      const bool on = run.Emphasis != 0;
      if (run.Link != link && link >= 0) {
        out += "](";
        LinkHref(out, topic);
        out += ')';
      }
      if (on != emphasis) out += '*';
      if (run.Link != link && run.Link >= 0) out += '[';
      if (out.back() != '\n') lineStart = false;
      AppendMarkdown(out, Utf8(run.Text), lineStart);
      link = run.Link;
      emphasis = on;
    }
    if (link >= 0) {
      out += "](";
      LinkHref(out, topic);
      out += ')';
    }
    if (emphasis) out += '*';
    out += '\n';
  }
  Out().Ready();
}

void SourceExporter::Code(const document::Topic& topic, std::size_t first, std::size_t count) {
  std::size_t longest = 0;
  bool hash = false;
  for (std::size_t r = first; r < first + count; ++r) {
    const std::string text = RowText(topic.Rows[r]);
    std::size_t run = 0;
    for (char c : text) {
      run = c == '`' ? run + 1 : 0;
      if (run > longest) longest = run;
    }
    hash = hash || text.front() == '#' || text.front() == '[';
  }
  // A row that starts like a heading or a reference would start a line of
  // the source like one: then the block is indented by one blank, which
  // the parser takes off again.
  const std::string indent = hash ? " " : "";
  const std::string fence(longest < 3 ? 3 : longest + 1, '`');
  std::string& out = Buffer();
  out += '\n' + indent + fence + '\n';
  for (std::size_t r = first; r < first + count; ++r) {
    out += indent;
    AppendText(out, RowText(topic.Rows[r]));
    out += '\n';
  }
  out += indent + fence + '\n';
  Out().Ready();
}

void SourceExporter::Pre(const document::Topic& topic, std::size_t first, std::size_t count, bool exact) {
  std::string& out = Buffer();
  out += exact ? "\n<pre class=\"rows\">\n" : "\n<pre>\n";
  for (std::size_t r = first; r < first + count; ++r) {
    const Row& row = topic.Rows[r];
    const std::string text = RowText(row);
    const std::size_t lineBegin = out.size();
    if (exact && row.Fixed) out += ' ';
    std::size_t mark = 0;
    auto marksAt = [&](std::size_t at) {
      for (; mark < row.Marks.size() && row.Marks[mark].At == at; ++mark) {
        switch (row.Marks[mark].Kind) {
          case MarkKind::Emphasis:
            out += emphasis_ ? "</em>" : "<em>";
            emphasis_ = !emphasis_;
            break;
          case MarkKind::LinkOpen:
            out += "<a href=\"";
            LinkHref(out, topic);
            out += "\">";
            break;
          case MarkKind::LinkClose:
            out += "</a>";
            break;
        }
      }
    };
    std::size_t at = 0;
    while (at <= text.size()) {
      marksAt(at);
      if (at == text.size()) break;
      std::size_t next = mark < row.Marks.size() ? row.Marks[mark].At : text.size();
      if (next > text.size()) next = text.size();
      std::string_view piece = std::string_view(text).substr(at, next - at);
      // A line that starts like a heading or a reference is escaped there,
      // so that nothing reads it as one.
      if (out.size() == lineBegin && !piece.empty() && (piece.front() == '#' || piece.front() == '[')) {
        out += piece.front() == '#' ? "&#35;" : "&#91;";
        piece.remove_prefix(1);
      }
      AppendHtml(out, Utf8(piece));
      at = next;
    }
    out += '\n';
  }
  out += "</pre>\n";
  Out().Ready();
}

void SourceExporter::Topic(const document::Topic& topic, std::size_t, const std::string&,
                           const std::string& reason) {
  nextLink_ = 0;
  emphasis_ = false;
  Heading(topic);
  if (!reason.empty()) {
    std::string& out = Buffer();
    out += "\n<!-- this topic cannot be read: ";
    std::string why;
    AppendValidUtf8(why, reason);
    for (char c : why) out += c == '-' ? '_' : c;
    out += " -->\n";
    return;
  }
  const std::vector<Row>& rows = topic.Rows;
  if (rows.empty()) return;

  // The rows in pieces: a paragraph, a code block or a <pre> block where
  // one gives its rows back, a rows block for the rest. The builder parts
  // two blocks by one empty row and a rows block from nothing, so an empty
  // row between two blocks is left to it, one anywhere else goes into a
  // rows block, and two blocks that touch get an empty rows block between.
  struct Piece {
    RowForm Form = RowForm::Rows;
    std::vector<std::size_t> Rows;
    std::size_t Parting = SIZE_MAX;  // the empty row after it, before the next piece
  };
  std::vector<Piece> pieces;
  auto classOf = [](RowForm f) { return f == RowForm::Pre ? RowForm::Code : f; };
  std::size_t chunkStart = 0;
  for (std::size_t r = 0; r <= rows.size(); ++r) {
    if (r < rows.size() && !Parting(rows[r])) continue;
    if (chunkStart == r) pieces.push_back(Piece{});  // nothing between two parting rows
    for (std::size_t k = chunkStart; k < r;) {
      const RowForm first = FormOf(rows[k]);
      Piece piece;
      piece.Form = first;
      std::size_t end = k;
      while (end < r && classOf(FormOf(rows[end])) == classOf(first)) {
        if (FormOf(rows[end]) == RowForm::Pre) piece.Form = RowForm::Pre;
        piece.Rows.push_back(end++);
      }
      pieces.push_back(std::move(piece));
      k = end;
    }
    if (r < rows.size()) pieces.back().Parting = r;
    chunkStart = r + 1;
  }
  // Where an empty row stands between pieces: left to the builder, or in a
  // rows block beside it.
  std::vector<Piece> laid;
  std::size_t carried = SIZE_MAX;  // an empty row that opens the next rows block
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Piece piece = pieces[i];
    if (carried != SIZE_MAX) piece.Rows.insert(piece.Rows.begin(), carried);
    carried = SIZE_MAX;
    if (!laid.empty() && laid.back().Form == RowForm::Rows && piece.Form == RowForm::Rows) {
      laid.back().Rows.insert(laid.back().Rows.end(), piece.Rows.begin(), piece.Rows.end());
    } else {
      laid.push_back(piece);
    }
    Piece& last = laid.back();
    const bool more = i + 1 < pieces.size();
    const bool nextRows = more && pieces[i + 1].Form == RowForm::Rows;
    // The builder parts no block from one that ends in a blank fixed row.
    const Row* end = last.Rows.empty() ? nullptr : &rows[last.Rows.back()];
    const bool apart = last.Form != RowForm::Rows && end != nullptr && end->Fixed && end->Blank() && end->Marks.empty();
    if (piece.Parting != SIZE_MAX) {
      if (last.Form == RowForm::Rows) last.Rows.push_back(piece.Parting);
      else if (nextRows || apart) carried = piece.Parting;
      if (carried != SIZE_MAX && !nextRows) {
        laid.push_back(Piece{RowForm::Rows, {carried}, SIZE_MAX});
        carried = SIZE_MAX;
      } else if (!more && last.Form != RowForm::Rows) {
        laid.push_back(Piece{RowForm::Rows, {piece.Parting}, SIZE_MAX});
      }
    } else if (more && last.Form != RowForm::Rows && !nextRows && !apart) {
      laid.push_back(Piece{});  // two blocks that touch
    }
  }
  for (const Piece& piece : laid) {
    const std::size_t first = piece.Rows.empty() ? 0 : piece.Rows.front();
    switch (piece.Form) {
      case RowForm::Paragraph:
        Paragraph(topic, first, piece.Rows.size());
        break;
      case RowForm::Code:
        Code(topic, first, piece.Rows.size());
        break;
      case RowForm::Pre:
        Pre(topic, first, piece.Rows.size(), false);
        break;
      case RowForm::Rows:
        Pre(topic, first, piece.Rows.size(), true);
        break;
    }
  }
}

}  // namespace quombix::exporting
