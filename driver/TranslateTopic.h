#pragma once
// Translation of one decoded source topic (emphasis switches, cross
// references, escaped bytes, line ends) into calls on the target topic's
// writer. In word-wrap mode each paragraph is either kept as fixed lines (when
// one of its lines is indented) or left to the viewer to re-flow.

#include <cstdint>

#include "driver/TopicSet.h"
#include "writer/TopicWriter.h"

namespace quombix {

enum class TranslateStatus : std::uint8_t {
  Done,
  LogicError,  // a cross reference without its 5 after the target: "Internal logic error!!"
};

// REQUIRES: text holds length bytes; writer is fresh (with /F already switched
// to fixed lines with its first space written).
[[nodiscard]] TranslateStatus TranslateTopic(const std::uint8_t* text, std::uint32_t length,
                                             TopicWriter& writer, const TopicSet& topics,
                                             bool wordWrap);

struct ParagraphScan {
  bool Fixed;             // one of the block's lines is indented
  std::uint32_t BlockEnd; // the 13 that closes the first empty line after text, or length
};
// The word-wrap block that starts at `from`.
ParagraphScan ScanParagraph(const std::uint8_t* text, std::uint32_t from, std::uint32_t length);

// Appends c to s, writing the target's code bytes 0x00, 0x01, 0x02 and 0x05 as
// "^" and the byte + 64 so that they cannot reach a topic text raw.
void AppendRendered(PString& s, std::uint8_t c);

}  // namespace quombix
