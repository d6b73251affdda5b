#pragma once
// Fills a Topic from the text of a TPH topic as a sequence of events, in the
// order of its bytes: characters, emphasis switches, link delimiters and line
// ends. Both readers feed it (the POPHELP reader with the events its
// conversion would write), so a topic read from a POPHELP file and from the
// TPH file converted from it gives the same paragraphs.
//
// How lines become paragraphs, as the help viewer shows them: a line whose
// first byte is a space is a fixed line (that space is the marker, not
// shown); consecutive fixed lines form a fixed paragraph; other non-empty
// lines form a wrapped paragraph; an empty line ends a paragraph. A fixed
// line that is empty after its marker stays inside its fixed paragraph when
// another fixed line follows, and otherwise only ends it.

#include <cstdint>
#include <string_view>

#include "document/Topic.h"

namespace quombix::document {

class TopicBuilder {
 public:
  // Clears the topic's paragraphs and links; number, title and keywords stay.
  explicit TopicBuilder(Topic& topic);

  void Text(std::string_view bytes);
  // The emphasis bits from here on (a switch byte in the text).
  void SetEmphasis(std::uint8_t bits);
  // Opens a link's text; its target comes now (POPHELP) or later (TPH).
  void OpenLink(std::uint16_t target, bool present);
  void CloseLink();
  void EndLine();
  // Ends the last line; a link still open stays in Links with the text it got.
  void Finish();

  bool LinkOpen() const { return link_ >= 0; }

 private:
  void CodeByte();  // a switch or delimiter: the line has begun, not as a fixed line
  void FlushLine();

  Topic& topic_;
  TextLine line_;              // the line being collected
  bool lineStarted_ = false;   // a byte of this line has been seen
  bool lineFixed_ = false;
  bool lineEmpty_ = true;      // no character after the marker
  std::uint8_t emphasis_ = 0;
  std::int32_t link_ = -1;     // the link being collected, or -1
  std::uint32_t heldBlank_ = 0;  // empty fixed lines waiting for another fixed line
  bool inParagraph_ = false;   // the last paragraph takes further lines of its kind
};

}  // namespace quombix::document
