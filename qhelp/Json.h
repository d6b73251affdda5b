#pragma once
// JSON string literals for the machine-readable outputs.

#include <string>
#include <string_view>

namespace quombix::qhelp {

// Appends text as a JSON string literal, quotes included: ", \ and control
// characters escaped, and any byte that is not part of valid UTF-8 written
// as U+FFFD, so the result is valid JSON whatever text holds.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace quombix::qhelp
