#pragma once
// The shipped sample help file examples/QUOMBIX.HLP: a small POPHELP file
// documenting QUOMBIX itself. make_example writes it; a test checks that the
// committed copy still equals what this description builds.
//
// Topics (number: name, * = indexed): 1 Overview*, 2 Usage*, 3 Source file*,
// 4 Output file*, 5 /F option*, 6 Word wrap, 7 Exit codes*, 8 Messages*,
// 9 File not found, 10 Not OPH format, 11 Unable to open, 13 Examples*,
// 14 Work stream, 15 Logic error. Number 12 is unused; topic 16 has a name
// but no text. Text width 78.

#include <cstdint>
#include <vector>

#include "tests/support/OphBuilder.h"

namespace quombix::test {

// The description, for tests that want to vary it.
OphBuilder ExampleHelpBuilder();
// The bytes of examples/QUOMBIX.HLP.
std::vector<std::uint8_t> BuildExampleHelp();

}  // namespace quombix::test
