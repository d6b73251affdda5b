/*
 * Gives the otherwise abstract builder an empty default, so descendants need not override it.
 */
#include "writer/HelpWriter.h"

namespace quombix {

void HelpWriter::Progress(std::uint16_t) {}

}  // namespace quombix
