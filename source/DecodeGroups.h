#pragma once
// The bulk of a source topic's 4-bit decoding, 32 codes at a time with byte
// shuffles where the processor has them (x86 with SSSE3, 64-bit ARM). The
// codes are read low half first; code 15 is an escape whose character is the
// next two codes, low half first; any other code is the code table's
// character.

#include <cstdint>

namespace quombix {

struct GroupsDecoded {
  std::uint32_t Bytes = 0;   // input bytes used up (whole 16-byte groups)
  std::uint32_t Length = 0;  // characters written
  std::uint8_t Skip = 0;     // codes after Bytes that end the last escape (0 to 2)
};

// Decodes 16-byte groups of in[0..size) into out while a whole group and the
// byte after it are there and out has room for 32 more characters beyond
// Length in outSize. Decoding goes on at code 2 * Bytes + Skip, between two
// characters. Decodes nothing where the shuffles are not available.
GroupsDecoded DecodeGroups(const std::uint8_t* in, std::uint32_t size, const std::uint8_t* table,
                           std::uint8_t* out, std::uint32_t outSize);

}  // namespace quombix
