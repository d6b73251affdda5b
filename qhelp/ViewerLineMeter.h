#pragma once
// Finds the lines of a topic text (the TPH text byte code) that the Free
// Pascal IDE's viewer cuts. The viewer builds each line it shows, and each
// word, in a string of 255 characters whose first is its left margin, so it
// shows at most 254 characters of a line and drops the rest. A fixed line
// (one that starts with a blank) is never wrapped, so it is cut when it is
// longer; a wrapped line breaks between words, so only a word longer than
// that (a link's whole text is one word) is cut, together with the hanging
// indent a 0x03 gives the lines after it.
//
// Nothing is kept but a few counters. Lines too short to be cut, with no
// code that could join them to the next, are passed over a word of eight
// bytes at a time; only the others are walked as the viewer walks them.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quombix::qhelp {

// The first position from `from` whose byte is below 0x20 (a code of the
// text), or end.
std::size_t NextBelow32(const std::uint8_t* text, std::size_t from, std::size_t end);

class ViewerLineMeter {
 public:
  static constexpr std::uint32_t ShownLength = 254;  // characters of a line the viewer shows

  // Measures a whole topic text (replacing what was measured before).
  void Measure(std::string_view text);

  std::uint32_t CutLines() const { return cutLines_; }
  // The first cut line: its number in the text (lines end at 0x00), how
  // many characters it would show, and whether it is a fixed line (else a
  // word of a wrapped line is too long).
  std::uint32_t FirstLine() const { return firstLine_; }
  std::uint32_t FirstLength() const { return firstLength_; }
  bool FirstFixed() const { return firstFixed_; }

 private:
  void Walk(const std::uint8_t* text, std::size_t from, std::size_t end);
  bool AtLineStart() const;
  bool PassShortLine(const std::uint8_t* text, std::size_t from, std::size_t end, std::size_t& next);
  void Finish();
  void WordCharacter(bool blank);
  void AddWord(bool withBlank);
  void NextLine();

  // The line being built: characters (a hanging indent included), up to its
  // last one that is not blank, and whether it started with a blank.
  std::uint32_t line_ = 0;
  std::uint32_t lineShown_ = 0;
  bool lineEmpty_ = true;
  bool lineFixed_ = false;
  std::uint32_t word_ = 0;       // characters of the word being built
  std::uint32_t wordShown_ = 0;  // the same up to its last one that is not blank
  bool wordBlankFirst_ = false;
  std::uint32_t nextIndent_ = 0;  // the hanging indent 0x03 sets, taken at the next line
  bool inLink_ = false;
  bool inEmphasis_ = false;
  bool inColour_ = false;
  bool unwrapped_ = false;  // between two 0x10
  enum class Next : std::uint8_t { Normal, Swallowed, Shown } next_ = Next::Normal;
  std::uint32_t textLine_ = 1;  // the text's line the viewer's line comes from

  std::uint32_t cutLines_ = 0;
  std::uint32_t cutTextLine_ = 0;  // the text line counted last, so that each counts once
  std::uint32_t firstLine_ = 0;
  std::uint32_t firstLength_ = 0;
  bool firstFixed_ = false;
};

}  // namespace quombix::qhelp
