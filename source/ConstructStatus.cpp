/*
 * Defines the one shared status word, initially 0 for success.
 */
#include "source/ConstructStatus.h"

namespace quombix {

std::uint16_t ConstructStatus = 0;

}  // namespace quombix
