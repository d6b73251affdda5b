#pragma once
// The program's main sequence: command line, source, builder, output file,
// the topics one by one, the index topic, and the final write.


#include <cstdint>

namespace quombix {

// Bytes of the output file's buffer: large enough that the file goes out in
// whole, aligned pieces the host writes cheaply.
constexpr std::uint16_t OutputBufferSize = 32768;
// Bytes of output after which the disk is asked to start writing them.
constexpr std::int32_t OutputWriteBackStep = 1 << 20;

// Runs the whole conversion from the program's arguments. Returns the exit
// code of a complete run (0); every error ends the program itself.
int RunConverter();

}  // namespace quombix
