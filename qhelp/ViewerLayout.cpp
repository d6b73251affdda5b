#include "qhelp/ViewerLayout.h"

#include <algorithm>

#include "qhelp/ViewerLineMeter.h"

namespace quombix::qhelp {
namespace {

using document::Row;
using document::TextRun;

// The viewer's walk over the characters and codes of one row (or of rows a
// link's text joins), putting words on lines as its window allows.
class Walker {
 public:
  Walker(std::uint32_t window, std::vector<ViewerLine>& lines) : window_(window), lines_(lines) {}

  void Run(const TextRun& run) {
    current_ = ViewerCell{' ', run.Emphasis, run.Link};
    const bool emphasis = (Parity(run.Emphasis) & 1u) != 0;
    // Closing emphasis or a link ends the word, as a blank would, but adds none.
    if ((emphasis_ && !emphasis) || (link_ >= 0 && run.Link != link_)) AddWord();
    emphasis_ = emphasis;
    link_ = run.Link;
    for (char byte : run.Text) Byte(byte, run);
  }

  // A line end inside a link's text: a blank of that text.
  void LinkLineEnd() { Character(' ', true); }

  void RowEnd() {
    nextIndent_ = 0;
    AddWord();
    NextLine();
    emphasis_ = false;
    link_ = -1;
  }

  // A 0x06, 0x0D or 0x0E just before a line end takes the line end as its
  // byte, so the row goes on with the next: true then.
  bool TakesLineEnd() {
    if (next_ == Next::Normal) return false;
    if (next_ == Next::Shown) Character(' ', false);
    next_ = Next::Normal;
    return true;
  }

  // The end of a text whose last row has no line end.
  void Finish() {
    if (line_.empty() && word_.empty()) return;
    AddWord();
    NextLine();
  }

 private:
  enum class Align : std::uint8_t { Left, Centre, Right };
  enum class Next : std::uint8_t { Normal, Shown, Swallowed };

  static unsigned Parity(std::uint8_t bits) {
    // Every switch of any kind is one emphasis switch of the converted text.
    unsigned n = 0;
    for (; bits != 0; bits &= static_cast<std::uint8_t>(bits - 1)) ++n;
    return n;
  }

  void Byte(char byte, const TextRun& run) {
    auto c = static_cast<unsigned char>(byte);
    if (next_ != Next::Normal) {
      if (next_ == Next::Shown) Character(byte, c == ' ');
      next_ = Next::Normal;
      return;
    }
    switch (c) {
      case 0x01:
      case 0x0C:
        break;
      case 0x0A:
        align_ = Align::Centre;
        break;
      case 0x0B:
        align_ = Align::Right;
        break;
      case 0x03:
        nextIndent_ = static_cast<std::uint32_t>(line_.size() + word_.size());
        break;
      case 0x06:
        next_ = Next::Shown;
        break;
      case 0x0D:
      case 0x0E:
        if (colour_) AddWord();
        colour_ = true;
        next_ = Next::Swallowed;
        break;
      case 0x0F:
        if (colour_) AddWord();
        colour_ = false;
        break;
      case 0x10:
        unwrapped_ = !unwrapped_;
        break;
      case ' ':
        Character(' ', true);
        if (run.Link < 0) AddWord();  // a link's blanks stay inside its one word
        break;
      default:
        Character(byte, false);
        break;
    }
  }

  void Character(char byte, bool blank) {
    if (word_.empty()) wordBlankFirst_ = blank;
    word_.push_back(ViewerCell{byte, current_.Emphasis, current_.Link});
    if (!blank) wordShown_ = word_.size();
  }

  // Puts the word on the line, first moving to a new line when the line is
  // wrapped and the word does not fit. A line whose first character is a
  // blank is never wrapped.
  void AddWord() {
    if (word_.empty()) return;
    const bool fixed = lineEmpty_ ? wordBlankFirst_ : lineFixed_;
    if (!fixed && !unwrapped_ && !line_.empty() && 2 + line_.size() + wordShown_ > window_) NextLine();
    if (lineEmpty_) {
      lineEmpty_ = false;
      lineFixed_ = wordBlankFirst_;
    }
    if (wordShown_ > 0) lineShown_ = line_.size() + wordShown_;
    line_.insert(line_.end(), word_.begin(), word_.end());
    word_.clear();
    wordShown_ = 0;
    wordBlankFirst_ = false;
  }

  void NextLine() {
    ViewerLine shown;
    const std::size_t length = std::min<std::size_t>(lineShown_, ViewerLineMeter::ShownLength);
    shown.Cells.assign(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(length));
    // The viewer aligns the line with the blank after it.
    const std::size_t text = window_ - 2;
    if (align_ != Align::Left && text > length + 1) {
      std::size_t room = text - (length + 1);
      shown.Indent = static_cast<std::uint32_t>(align_ == Align::Centre ? room / 2 : room);
    }
    lines_.push_back(std::move(shown));
    line_.assign(nextIndent_, ViewerCell{' ', 0, -1});
    lineShown_ = 0;
    // The indent's characters are not blanks to the viewer: a line that
    // starts with them is wrapped.
    lineEmpty_ = line_.empty();
    lineFixed_ = false;
    align_ = Align::Left;
  }

  const std::size_t window_;
  std::vector<ViewerLine>& lines_;
  std::vector<ViewerCell> line_;  // the line being built, its indent included
  std::size_t lineShown_ = 0;     // its characters up to the last that is not blank
  bool lineEmpty_ = true;
  bool lineFixed_ = false;
  Align align_ = Align::Left;
  std::vector<ViewerCell> word_;  // the word being built
  std::size_t wordShown_ = 0;
  bool wordBlankFirst_ = false;
  std::uint32_t nextIndent_ = 0;  // the hanging indent 0x03 sets, taken at the next line
  bool emphasis_ = false;
  std::int32_t link_ = -1;
  bool colour_ = false;
  bool unwrapped_ = false;
  Next next_ = Next::Normal;
  ViewerCell current_{' ', 0, -1};  // the look of the run being walked
};

std::int32_t FirstLink(const Row& row) { return row.Runs.empty() ? -1 : row.Runs.front().Link; }
std::int32_t LastLink(const Row& row) { return row.Runs.empty() ? -1 : row.Runs.back().Link; }

}  // namespace

std::vector<ViewerLine> LayOutAsViewer(const document::Topic& topic, int columns) {
  const int screen = std::clamp(columns, 20, static_cast<int>(ViewerLineMeter::ShownLength) + 4);
  std::vector<ViewerLine> lines;
  Walker walker(static_cast<std::uint32_t>(screen - 2), lines);
  const std::vector<Row>& rows = topic.Rows;
  bool continued = false;  // the row goes on with the link text of the row before
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    if (row.Fixed) {
      // The fixed-line mark is the row's first character, a blank.
      walker.Run(TextRun{" ", row.Runs.empty() ? std::uint8_t(0) : row.Runs.front().Emphasis,
                         continued ? FirstLink(row) : -1});
    }
    for (const TextRun& run : row.Runs) walker.Run(run);
    if (r + 1 == rows.size() && topic.LastRowOpen) break;
    continued = false;
    if (walker.TakesLineEnd()) continue;
    // A link whose text goes on in a later row (after blank rows, maybe)
    // takes the line ends between as blanks of its text.
    const std::int32_t open = LastLink(row);
    std::size_t next = r + 1;
    while (next < rows.size() && rows[next].Blank()) ++next;
    continued = open >= 0 && next < rows.size() && FirstLink(rows[next]) == open;
    if (continued) {
      for (std::size_t k = r; k < next; ++k) walker.LinkLineEnd();
      r = next - 1;
    } else {
      walker.RowEnd();
    }
  }
  walker.Finish();
  return lines;
}

}  // namespace quombix::qhelp
