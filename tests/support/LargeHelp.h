#pragma once
// Large, realistic POPHELP files for benchmarks and scale tests: thousands of
// topics of mixed size with word-wrapped paragraphs, indented examples,
// emphasis, cross references, escaped bytes and an index of every topic.
// The same size and seed always give the same file.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quombix::test {

struct LargeHelpInfo {
  std::size_t DecodedBytes = 0;  // sum of the decoded topic texts
  std::uint16_t Topics = 0;
};

// A file whose decoded texts add up to about `decodedBytes` (at most ~15 MB,
// so that the converted file stays within the TPH format's 16 MiB).
std::vector<std::uint8_t> BuildLargeHelp(std::size_t decodedBytes, std::uint32_t seed,
                                         LargeHelpInfo* info = nullptr);

}  // namespace quombix::test
