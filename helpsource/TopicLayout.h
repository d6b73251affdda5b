#pragma once
// Lays out the blocks of one topic of a help source as TPH rows: paragraphs
// as wrapped rows (the author's line breaks kept, a line longer than the
// width broken at blanks), lower headings as an emphasised row, code blocks
// as fixed rows as written, list items as fixed rows with a bullet or number
// and a hanging indent, block quotes as indented fixed rows, and <pre>
// blocks as fixed rows with their emphasis and links (or, with
// class="rows", as rows exactly as written). Top-level blocks are parted by
// one empty row, but for a block that ends in a blank row; a rows block is
// parted from nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "helpsource/HelpSource.h"

struct cmark_node;

namespace quombix::helpsource {

class SourceReader;

class TopicLayout {
 public:
  explicit TopicLayout(SourceReader& reader) : reader_(reader) {}

  // The blocks from `first` up to (not including) `end`, siblings in a
  // document whose line 1 is the source's line `firstLine`, after the
  // topic's title as an emphasised row when `title` is given.
  void LayOutTopic(cmark_node* first, cmark_node* end, std::uint32_t firstLine, const std::string* title,
                   TopicText& text);

 private:
  struct Piece;
  struct Prefix {
    std::string First;  // before the block's first row (after the fixed mark)
    std::string Rest;   // before every later row
  };

  // A block as rows; false for a block that gives none (a comment).
  bool Block(cmark_node* node, bool fixed, Prefix& prefix, bool& rows);
  void Paragraph(cmark_node* node, bool fixed, Prefix& prefix, bool heading);
  void Inlines(cmark_node* node, std::string& line, std::vector<std::string>& lines);
  void CodeBlock(cmark_node* node, Prefix& prefix);
  void List(cmark_node* node, Prefix& prefix);
  void Quote(cmark_node* node, Prefix& prefix);
  bool Html(cmark_node* node, bool fixed, Prefix& prefix, bool& rows);
  void PreLine(std::string_view line, std::uint32_t lineNumber, std::uint32_t column, std::string& out);
  // Appends a row (its bytes without the line end); fixed rows get the mark.
  void Row(bool fixed, std::string_view prefix, std::string_view bytes);
  void Wrap(std::string_view line, bool fixed, Prefix& prefix);
  std::uint32_t LineOf(cmark_node* node) const;
  std::uint32_t ColumnOf(cmark_node* node) const;
  void Error(cmark_node* node, std::string text);
  void Warning(cmark_node* node, std::string text);

  SourceReader& reader_;
  TopicText* text_ = nullptr;
  std::uint32_t firstLine_ = 1;
  int linkDepth_ = 0;  // links open around the inline being laid out
  int emphasisDepth_ = 0;  // emphasis (or a heading) around it
  // Blocks and inline mark-up open around the node being laid out: each is a
  // call deeper, so past MaxNesting the layout stops with an error.
  std::size_t depth_ = 0;
  bool Deeper(cmark_node* node);
};

}  // namespace quombix::helpsource
