#pragma once
// Console output: whole lines, and progress counts (a carriage return and a
// number, no line end) that the next count or message overwrites. A line
// written right after a count that does not itself begin with a carriage
// return gets one first. Output is flushed after each count when standard
// output is a terminal, otherwise at the end.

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

  // Tests capture the bytes instead of writing them to standard output.
  using Sink = void (*)(std::string_view bytes);
  static void SetSink(Sink sink);
};

}  // namespace quombix::platform
