#pragma once
// The document model that both help file readers fill and every output of
// qhelp renders: one topic at a time, with its rows, runs of text with their
// emphasis, and links to other topics of the same file.
//
// Text is kept as the file's own bytes (a DOS code page) with every mark-up
// byte taken out; CodePage turns it into UTF-8 only for display and export.
// Nothing here knows either file format.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quombix::document {

// A stretch of one row with one look.
struct TextRun {
  std::string Text;            // the file's bytes, no mark-up
  std::uint8_t Emphasis = 0;   // bit k set: emphasis kind k + 1 is on (POPHELP has 3 kinds, TPH 1)
  std::int32_t Link = -1;      // index into Topic::Links when the run is part of a link's text, else -1
};

// One row of the topic's text: the bytes between two line ends (0x00) of
// the text, one Row for each, in order, none merged, dropped or added.
//
//   " " then text   a fixed row: Fixed, Runs hold the text after the space
//   text            a wrapped row: not Fixed, Runs hold the text
//   (nothing)       a blank row: not Fixed, no Runs
//   " " alone       a blank fixed row: Fixed, no Runs
//
// The fixed-line mark is the row's first byte only: a row that opens with a
// mark-up byte is wrapped even when a space follows it (that space is then
// text). Runs hold no empty text, so a row is blank exactly when it has no
// Runs, whatever mark-up bytes (emphasis switches, an empty link) it held.
// A mark-up byte of a row: an emphasis switch or a link delimiter, and
// where it stands among the row's text bytes. The runs say how the text
// looks; the marks say where each switch was, also where it changed nothing
// that shows (two switches in a row, a switch at the end of a row, an empty
// link), so that the text can be written again byte for byte.
enum class MarkKind : std::uint8_t { Emphasis, LinkOpen, LinkClose };

struct Mark {
  std::uint32_t At = 0;  // text bytes of the row before it (the fixed-line mark not counted)
  MarkKind Kind = MarkKind::Emphasis;
};

struct Row {
  bool Fixed = false;
  std::vector<TextRun> Runs;   // in order; adjacent runs differ in Emphasis or Link
  std::vector<Mark> Marks;     // in the order of the text

  bool Blank() const { return Runs.empty(); }
};

struct Link {
  std::string Text;            // the visible text, as in the runs that carry this link
  std::uint16_t Target = 0;    // topic number in the same file
  bool TargetPresent = false;  // the file has a topic of that number with text
};

struct Topic {
  std::uint16_t Number = 0;            // the topic's number in its file
  std::string Title;                   // the first name or keyword that leads here; may be empty
  std::vector<std::string> Keywords;   // every index name or keyword of this topic, in file order
  // The own title of each keyword entry, by Keywords' order (empty: none;
  // all empty for a file whose entries have no titles).
  std::vector<std::string> KeywordTitles;
  // Every row of the text. A text that ends in a line end has as many rows
  // as line ends ("A\0\0" is "A" and a blank row); one that does not gives
  // its tail as a last row, and LastRowOpen says so. An empty text has none.
  std::vector<Row> Rows;
  bool LastRowOpen = false;            // the last row has no line end after it
  std::vector<Link> Links;             // in the order of their text
  std::uint32_t Size = 0;              // bytes of the topic's decoded text in the file
};

// How a reader groups the rows: a wrapped paragraph is a run of wrapped rows
// that are not blank (the viewer flows them to its window's width), a fixed
// paragraph a run of fixed rows, blank fixed rows included (each shown as it
// stands), and a run of blank rows stands between them or at either end.
// Every row is in exactly one block; two blocks of one kind never touch.
enum class BlockKind : std::uint8_t { Wrapped, Fixed, Blank };

struct Block {
  BlockKind Kind = BlockKind::Wrapped;
  std::size_t First = 0;   // index of its first row in Topic::Rows
  std::size_t Count = 0;   // rows, at least one
};

std::vector<Block> Blocks(const Topic& topic);

// The topic's text without look: every row's text, joined by "\n" (a blank
// row is an empty line, the fixed-line mark is not text).
std::string PlainText(const Topic& topic);

}  // namespace quombix::document
