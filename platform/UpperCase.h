#pragma once
// Upper-casing of the DOS code page: a to z, and 128 to 165 through the
// national table, which on a POSIX host is the code page 437 table.

#include <cstdint>

#include "platform/PString.h"

namespace quombix {

std::uint8_t UpCase(std::uint8_t c);
PString UpperCase(const PString& s);

}  // namespace quombix
