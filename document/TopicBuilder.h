#pragma once
// Fills a Topic from the text of a TPH topic as a sequence of events, in the
// order of its bytes: characters, emphasis switches, link delimiters and line
// ends. Both readers feed it (the POPHELP reader with the events its
// conversion would write), so a topic read from a POPHELP file and from the
// TPH file converted from it gives the same rows.
//
// Each line end ends one Row, and the bytes after the last line end, if any,
// make a last one (see Row for how a row's first byte makes it fixed).

#include <cstdint>
#include <string_view>

#include "document/Topic.h"

namespace quombix::document {

class TopicBuilder {
 public:
  // Clears the topic's rows and links; number, title and keywords stay.
  explicit TopicBuilder(Topic& topic);

  void Text(std::string_view bytes);
  // The emphasis bits from here on (a switch byte in the text).
  void SetEmphasis(std::uint8_t bits);
  // Opens a link's text; its target comes now (POPHELP) or later (TPH).
  void OpenLink(std::uint16_t target, bool present);
  void CloseLink();
  void EndLine();
  // Ends the text; a link still open stays in Links with the text it got.
  void Finish();

  bool LinkOpen() const { return link_ >= 0; }

 private:
  // A switch or delimiter: the row has begun, not as a fixed row.
  void CodeByte(MarkKind kind) {
    rowStarted_ = true;
    row_.Marks.push_back(Mark{rowText_, kind});
  }

  Topic& topic_;
  Row row_;                    // the row being collected
  bool rowStarted_ = false;    // a byte of this row has been seen
  std::uint32_t rowText_ = 0;  // text bytes of this row so far
  std::uint8_t emphasis_ = 0;
  std::int32_t link_ = -1;     // the link being collected, or -1
};

}  // namespace quombix::document
