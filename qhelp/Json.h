#pragma once
// JSON string literals for the machine-readable outputs, and the UTF-8
// check they share with the names shown to a terminal.

#include <cstddef>
#include <string>
#include <string_view>

namespace quombix::qhelp {

// Appends text as a JSON string literal, quotes included: ", \ and control
// characters escaped, and any byte that is not part of valid UTF-8 written
// as U+FFFD, so the result is valid JSON whatever text holds.
void AppendJsonString(std::string& out, std::string_view text);

// Length of the valid UTF-8 sequence of a character from U+0080 up at
// text[i], or 0 (an ASCII byte, a stray or cut byte, an overlong form, a
// surrogate).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);

}  // namespace quombix::qhelp
