/*
 * Walks the text once, collecting plain bytes while a switch is open and stepping over the
 * operands of codes 4 and 6, which could otherwise pass for codes.
 */
#include "driver/FirstEmphasis.h"

namespace quombix {

PString FirstEmphasis(const std::uint8_t* text, std::uint32_t length) {
  PString phrase;
  std::uint8_t open = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    std::uint8_t c = text[i];
    switch (c) {
      case 0:
      case 13:
        return phrase;
      case 1:
      case 2:
      case 3:
      case 5:
        if (c == open) return phrase;
        // A different switch starts the phrase afresh: 1 A 2 B 2 gives "B".
        open = c;
        phrase.Clear();
        break;
      case 4:
        i += 2;  // the target bytes
        break;
      case 6:
        i += 1;  // the escaped byte is not collected
        break;
      default:
        if (open != 0) phrase.Append(c);
    }
  }
  return phrase;
}

}  // namespace quombix
