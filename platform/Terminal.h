#pragma once
// What a program that formats text for a person needs to know of its
// standard streams: whether one is a terminal, the terminal's width, whether
// the user asked for no colour (NO_COLOR), and writing bytes to it whole.

#include <string_view>

namespace quombix::platform {

enum class StandardStream : int { Output = 1, Error = 2 };

bool IsTerminal(StandardStream stream);
// Columns of the terminal behind stream; 0 when it is none or does not say.
// COLUMNS, when set to a number, is taken first.
int TerminalColumns(StandardStream stream);
// NO_COLOR is set to a non-empty value.
bool NoColorRequested();
// Writes all of bytes; false when the stream refuses them (a closed pipe).
bool WriteStandard(StandardStream stream, std::string_view bytes);

}  // namespace quombix::platform
