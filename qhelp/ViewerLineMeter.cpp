#include "qhelp/ViewerLineMeter.h"

#include <cstring>

namespace quombix::qhelp {
namespace {

// A window wider than this cannot be had on the IDE's screen; the cuts come
// out the same for every width up to it.
constexpr std::uint32_t WidestWindow = ViewerLineMeter::ShownLength + 2;

}  // namespace

// Eight bytes at a time, since text bytes are rarely codes.
std::size_t NextBelow32(const std::uint8_t* text, std::size_t from, std::size_t end) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  std::size_t q = from;
  while (end - q >= 8) {
    std::uint64_t w;
    std::memcpy(&w, text + q, sizeof w);
    // A byte below 0x20 sets its high bit here (bytes of 0x80 and above are
    // masked by ~w); a hit in a later byte can be false, so the bytes are
    // looked at one by one from the word's start.
    if (((w - ones * 0x20) & ~w & highs) != 0) break;
    q += 8;
  }
  while (q < end && text[q] >= 0x20) ++q;
  return q;
}

void ViewerLineMeter::Measure(std::string_view text) {
  *this = ViewerLineMeter{};
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t next = 0;
    if (AtLineStart() && PassShortLine(p, i, n, next)) {
      i = next;
      continue;
    }
    // One line as the viewer walks it, its line end included.
    const void* zero = std::memchr(p + i, 0, n - i);
    std::size_t end = zero == nullptr ? n : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p) + 1;
    Walk(p, i, end);
    i = end;
  }
  Finish();
}

// At the start of a line, with nothing carried over from the one before.
bool ViewerLineMeter::AtLineStart() const {
  return line_ == 0 && word_ == 0 && !inLink_ && next_ == Next::Normal && nextIndent_ == 0;
}

// Passes over the line from `from` when it is too short to be cut (its
// characters and codes together no more than the viewer shows) and nothing
// joins it to the next (a link that runs past its end, a code that takes its
// line end); next is then the position after its line end.
bool ViewerLineMeter::PassShortLine(const std::uint8_t* text, std::size_t from, std::size_t end,
                                    std::size_t& next) {
  std::size_t limit = from + ShownLength < end ? from + ShownLength : end;
  bool link = false;
  bool emphasis = false;
  bool unwrapped = false;
  enum { Unchanged, Begins, Ends } colour = Unchanged;
  for (std::size_t q = from;;) {
    q = NextBelow32(text, q, limit);
    if (q == limit) {
      if (limit != end) {
        if (text[limit] != 0x00) return false;  // longer than is shown
        q = limit;
      } else {
        if (link) return false;  // the text's last line, without its line end
        next = end;
        break;
      }
    }
    std::uint8_t c = text[q];
    if (c == 0x00) {
      if (link) return false;
      next = q + 1;
      ++textLine_;
      break;
    }
    if (c == 0x06 || c == 0x0D || c == 0x0E) {
      // The byte after it is no code: shown, or taken for a colour.
      if (q + 1 >= limit || text[q + 1] == 0x00) return false;
      if (c != 0x06) colour = Begins;
      q += 2;
      continue;
    }
    if (c == 0x02) link = !link;
    if (c == 0x05) emphasis = !emphasis;
    if (c == 0x10) unwrapped = !unwrapped;
    if (c == 0x0F) colour = Ends;
    ++q;
  }
  if (emphasis) inEmphasis_ = !inEmphasis_;
  if (unwrapped) unwrapped_ = !unwrapped_;
  if (colour != Unchanged) inColour_ = colour == Begins;
  return true;
}

void ViewerLineMeter::WordCharacter(bool blank) {
  if (word_ == 0) wordBlankFirst_ = blank;
  ++word_;
  if (!blank) wordShown_ = word_;
}

void ViewerLineMeter::Walk(const std::uint8_t* p, std::size_t from, std::size_t n) {
  for (std::size_t i = from; i < n; ++i) {
    std::uint8_t c = p[i];
    // Most of a text is the characters of words (no code is above 0x10):
    // taken a run at a time.
    if (c > ' ' && next_ == Next::Normal) {
      std::size_t end = i + 1;
      while (end < n && p[end] > ' ') ++end;
      if (word_ == 0) wordBlankFirst_ = false;
      word_ += static_cast<std::uint32_t>(end - i);
      wordShown_ = word_;
      i = end - 1;
      continue;
    }
    if (next_ != Next::Normal) {
      if (next_ == Next::Shown) WordCharacter(c == ' ');
      next_ = Next::Normal;
      continue;
    }
    switch (c) {
      case 0x00:  // a line end; within a link's text a blank
        if (inLink_) {
          WordCharacter(true);
        } else {
          nextIndent_ = 0;
          AddWord(false);
          NextLine();
          ++textLine_;
        }
        break;
      case 0x01:
      case 0x0A:
      case 0x0B:
      case 0x0C:
        break;
      case 0x02:
        if (inLink_) AddWord(false);
        inLink_ = !inLink_;
        break;
      case 0x03:
        nextIndent_ = line_ + word_;
        break;
      case 0x05:
        if (inEmphasis_) AddWord(false);
        inEmphasis_ = !inEmphasis_;
        break;
      case 0x06:
        next_ = Next::Shown;
        break;
      case 0x0D:
      case 0x0E:
        if (inColour_) AddWord(false);
        inColour_ = true;
        next_ = Next::Swallowed;
        break;
      case 0x0F:
        if (inColour_) AddWord(false);
        inColour_ = false;
        break;
      case 0x10:
        unwrapped_ = !unwrapped_;
        break;
      case ' ':
        if (inLink_) {
          WordCharacter(true);
        } else {
          AddWord(true);
        }
        break;
      default:
        WordCharacter(false);
        break;
    }
  }
}

// The viewer's step that puts a word (and the blank after it) on the line,
// first moving to a new line when the line is wrapped and the word does not
// fit. A line whose first character is a blank is never wrapped.
void ViewerLineMeter::AddWord(bool withBlank) {
  if (withBlank) WordCharacter(true);
  if (word_ == 0) return;
  bool fixed = lineEmpty_ ? wordBlankFirst_ : lineFixed_;
  if (!fixed && !unwrapped_ && line_ > 0 && 2 + line_ + wordShown_ > WidestWindow) NextLine();
  if (lineEmpty_) {
    lineEmpty_ = false;
    lineFixed_ = wordBlankFirst_;
  }
  if (wordShown_ > 0) lineShown_ = line_ + wordShown_;
  line_ += word_;
  word_ = 0;
  wordShown_ = 0;
  wordBlankFirst_ = false;
}

void ViewerLineMeter::NextLine() {
  if (lineShown_ > ShownLength && cutTextLine_ != textLine_) {
    cutTextLine_ = textLine_;
    if (cutLines_++ == 0) {
      firstLine_ = textLine_;
      firstLength_ = lineShown_;
      firstFixed_ = lineFixed_ || unwrapped_;
    }
  }
  line_ = nextIndent_;
  lineShown_ = 0;
  // The indent's characters are not blanks to the viewer: a line that starts
  // with them is wrapped.
  lineEmpty_ = line_ == 0;
  lineFixed_ = false;
}

void ViewerLineMeter::Finish() {
  if (line_ > 0 || word_ > 0) {
    AddWord(false);
    NextLine();
  }
}

}  // namespace quombix::qhelp
