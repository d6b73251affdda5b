#pragma once
// A topic laid out as the Free Pascal IDE's help viewer shows it in its
// window zoomed to a screen of a given width: what `show --as fp` prints.
//
// The viewer never joins a topic's rows (only a line end inside a link's
// text counts as a blank, since a link is one word); it breaks a row into
// more lines only where its words do not fit the window, and never a row
// whose first character is a blank, the mark of a fixed row shown with it.
// A word longer than the window stands alone on its line, past the edge. A
// line shows at most 254 characters (the viewer builds it in a 255-character
// string whose first is its left margin); the rest is dropped. Bytes the
// viewer takes as layout codes act as they do there: 0x03 indents the
// further lines of its row to where it stands, 0x06 shows the next byte as
// it is, 0x0A centres its line and 0x0B puts it at the right edge, 0x0D and
// 0x0E start a colour and take the next byte for it, 0x0F ends the colour,
// 0x10 stops and starts the wrapping, and 0x01 and 0x0C show nothing.

#include <cstdint>
#include <vector>

#include "document/Topic.h"

namespace quombix::qhelp {

struct ViewerCell {
  char Byte;                // the file's byte, shown as its code page glyph
  std::uint8_t Emphasis;    // as in the run it comes from
  std::int32_t Link;        // as in the run it comes from
};

struct ViewerLine {
  std::uint32_t Indent = 0;       // blanks before the cells, for a centred or right-aligned line
  std::vector<ViewerCell> Cells;  // no trailing blanks
};

// Lines of the viewer's window on a screen `columns` wide (taken as 20 to
// 258): its frame takes two of them, the left margin one more, and a line
// takes words while it leaves the column before the frame free.
std::vector<ViewerLine> LayOutAsViewer(const document::Topic& topic, int columns);

}  // namespace quombix::qhelp
