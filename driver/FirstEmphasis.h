#pragma once
// The title of a converted topic's keyword entry: the first emphasised phrase
// of the topic's first line.

#include <cstdint>

#include "platform/PString.h"

namespace quombix {

// The text between the first switch byte (1, 2, 3 or 5) of the first line and
// the next equal one; what was collected when the line or text ends first;
// empty without a switch. A longer phrase keeps its first 255 characters.
PString FirstEmphasis(const std::uint8_t* text, std::uint32_t length);

}  // namespace quombix
