#pragma once
// Console output: whole lines, and progress counts (a carriage return and a
// number, no line end) that the next count or message overwrites. A line
// written right after a count that does not itself begin with a carriage
// return gets one first. When standard output is a terminal, a line is
// flushed at once and a count when at least FlushInterval has passed since
// the last flush (a count per topic would otherwise cost a system call each,
// while nobody can read counts faster); otherwise output is flushed at the
// end. The bytes are the same either way.

#include <cstdint>
#include <string_view>

#include "platform/PString.h"

namespace quombix::platform {

class Console {
 public:
  static void WriteLine(std::string_view text);
  static void WriteLine(const PString& text) { WriteLine(text.view()); }
  static void WriteLine(const char* text) { WriteLine(std::string_view(text)); }
  static void WriteProgress(std::uint32_t count);
  static void Flush();

  static constexpr std::uint64_t FlushInterval = 50000;  // microseconds between terminal flushes

  // Tests capture the bytes instead of writing them to standard output.
  using Sink = void (*)(std::string_view bytes);
  static void SetSink(Sink sink);
  // Tests: treat standard output as a terminal (1) or not (0), or ask the
  // host again (-1).
  static void SetTerminal(int terminal);
};

}  // namespace quombix::platform
