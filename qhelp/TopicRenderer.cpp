/*
 * Renders a topic as text in three parts: a heading, the body in one of two layouts, and a
 * numbered list of its links. Both layouts turn the topic's text into cells, one per file byte
 * with its look, and hand them to Emit, which adds colour codes and converts the bytes to UTF-8.
 * The flowed layout therefore counts its width in file bytes, before conversion. It also puts a
 * number after each link that matches the list at the end.
 */
#include "qhelp/TopicRenderer.h"

#include <string_view>
#include <vector>

#include "qhelp/ViewerLayout.h"

namespace quombix::qhelp {
namespace {

using document::Row;

// One column of output: a file byte with its look, or a character of a link's number.
struct Cell {
  char Byte;
  std::uint8_t Emphasis;
  // Zero-based, and negative for text outside a link; the printed number is one higher.
  std::int32_t Link;
  bool Marker;
};

void AddMarker(std::vector<Cell>& cells, std::int32_t link) {
  std::string marker = "[" + std::to_string(link + 1) + "]";
  for (char c : marker) cells.push_back({c, 0, link, true});
}

// The cells of count rows from first, joined by a space;
// each link's number follows its last character.
std::vector<Cell> Cells(const std::vector<Row>& lines, std::size_t first, std::size_t count) {
  std::vector<Cell> cells;
  std::int32_t open = -1;
  for (std::size_t i = first; i < first + count; ++i) {
    if (i > first) {
      if (open >= 0) {
        // A link is closed before the joining space, so one that runs on into the next row gets
        // its number in both rows.
        AddMarker(cells, open);
        open = -1;
      }
      cells.push_back({' ', 0, -1, false});
    }
    for (const document::TextRun& run : lines[i].Runs) {
      // The number goes in as soon as the link changes: link 0 over "Open", then plain " file",
      // gives "Open[1] file".
      if (open >= 0 && run.Link != open) AddMarker(cells, open);
      open = run.Link;
      for (char c : run.Text) cells.push_back({c, run.Emphasis, run.Link, false});
    }
  }
  if (open >= 0) AddMarker(cells, open);
  return cells;
}

std::string Sgr(const Cell& cell) {
  std::string codes;
  auto add = [&](const char* code) {
    if (!codes.empty()) codes += ';';
    codes += code;
  };
  if (cell.Marker) {
    add("36");
  } else {
    if ((cell.Emphasis & 1) != 0) add("1");
    if ((cell.Emphasis & 2) != 0) add("32");
    if ((cell.Emphasis & 4) != 0) add("35");
    // Later codes override earlier ones, so the cyan of a link replaces the colour of an emphasis,
    // while bold stays.
    if (cell.Link >= 0) add("4;36");
  }
  return codes;
}

void Emit(std::string& out, const Cell* cells, std::size_t count, const RenderStyle& style) {
  std::string current;
  std::size_t i = 0;
  while (i < count) {
    std::size_t j = i + 1;
    std::string sgr = style.Color ? Sgr(cells[i]) : std::string();
    while (j < count && (!style.Color || Sgr(cells[j]) == sgr)) ++j;
    if (sgr != current) {
      // Looks add up in a terminal, so the old one is reset first; otherwise bold would carry on
      // into the next stretch.
      out += "\x1b[0m";
      if (!sgr.empty()) out += "\x1b[" + sgr + "m";
      current = sgr;
    }
    std::string bytes;
    for (std::size_t k = i; k < j; ++k) bytes += cells[k].Byte;
    document::AppendUtf8(out, bytes, style.Page);
    i = j;
  }
  if (!current.empty()) out += "\x1b[0m";
}

void EmitWrapped(std::string& out, const std::vector<Cell>& cells, const RenderStyle& style) {
  // Words are the stretches between spaces of file text; a line takes words
  // while they fit, a longer word stands alone.
  std::vector<std::pair<std::size_t, std::size_t>> words;
  for (std::size_t i = 0; i < cells.size();) {
    if (cells[i].Byte == ' ' && !cells[i].Marker) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < cells.size() && !(cells[j].Byte == ' ' && !cells[j].Marker)) ++j;
    words.emplace_back(i, j);
    i = j;
  }
  const std::size_t width = style.Width > 0 ? static_cast<std::size_t>(style.Width) : 80;
  std::size_t used = 0;
  std::size_t previousEnd = 0;
  for (auto [begin, end] : words) {
    std::size_t length = end - begin;
    // With width 10 and 5 columns used, a word of 4 still fits (5 + 1 + 4), while one of 5 moves
    // down. At the start of a line no break is made, so a word longer than the width causes no
    // empty line.
    if (used > 0 && used + 1 + length > width) {
      out += '\n';
      used = 0;
    }
    if (used > 0) {
      // The space between two words of one link or one emphasis keeps its look.
      const Cell& before = cells[previousEnd - 1];
      const Cell& after = cells[begin];
      // After a marker the link has ended, so the space is not underlined even when the next word
      // carries the same link.
      Cell space{' ', static_cast<std::uint8_t>(before.Emphasis & after.Emphasis),
                 before.Link == after.Link && !before.Marker ? before.Link : -1, false};
      Emit(out, &space, 1, style);
      ++used;
    }
    Emit(out, cells.data() + begin, length, style);
    used += length;
    previousEnd = end;
  }
  out += '\n';
}

void EmitFlowed(std::string& out, const document::Topic& topic, const RenderStyle& style) {
  for (const document::Block& block : document::Blocks(topic)) {
    switch (block.Kind) {
      case document::BlockKind::Wrapped:
        EmitWrapped(out, Cells(topic.Rows, block.First, block.Count), style);
        break;
      case document::BlockKind::Fixed:
        for (std::size_t r = block.First; r < block.First + block.Count; ++r) {
          std::vector<Cell> cells = Cells(topic.Rows, r, 1);
          Emit(out, cells.data(), cells.size(), style);
          out += '\n';
        }
        break;
      case document::BlockKind::Blank:
        out.append(block.Count, '\n');
        break;
    }
  }
}

void EmitAsViewer(std::string& out, const document::Topic& topic, const RenderStyle& style) {
  std::vector<Cell> cells;
  for (const ViewerLine& line : LayOutAsViewer(topic, style.Width)) {
    cells.clear();
    for (const ViewerCell& cell : line.Cells) cells.push_back({cell.Byte, cell.Emphasis, cell.Link, false});
    // The indent is written outside Emit, so it takes no colour codes. No link number is added to
    // the cells here.
    out.append(line.Indent, ' ');
    Emit(out, cells.data(), cells.size(), style);
    out += '\n';
  }
}

}  // namespace

std::string RenderTopic(const document::Topic& topic, const RenderStyle& style,
                        const std::function<std::string(std::uint16_t)>& title) {
  std::string out;
  std::string heading = "Topic " + std::to_string(topic.Number);
  if (!topic.Title.empty()) {
    heading += ": ";
    document::AppendUtf8(heading, topic.Title, style.Page);
  }
  out += style.Color ? "\x1b[1m" + heading + "\x1b[0m\n" : heading + "\n";
  out += '\n';
  if (style.Kind == Layout::Viewer) {
    EmitAsViewer(out, topic, style);
  } else {
    EmitFlowed(out, topic, style);
  }
  if (!topic.Links.empty()) {
    out += style.Color ? "\n\x1b[1mLinks:\x1b[0m\n" : "\nLinks:\n";
    for (std::size_t k = 0; k < topic.Links.size(); ++k) {
      const document::Link& link = topic.Links[k];
      std::string line = "  [" + std::to_string(k + 1) + "] ";
      document::AppendUtf8(line, link.Text, style.Page);
      line += " -> topic " + std::to_string(link.Target);
      if (!link.TargetPresent) {
        line += " (not in the file)";
      } else {
        // title must return file bytes, not UTF-8, because the name is converted with the page
        // here; an empty result leaves out the quotes. It is not asked about a target that is
        // missing from the file.
        std::string name = title(link.Target);
        if (!name.empty()) {
          line += " \"";
          document::AppendUtf8(line, name, style.Page);
          line += '"';
        }
      }
      out += line + "\n";
    }
  }
  return out;
}

}  // namespace quombix::qhelp
