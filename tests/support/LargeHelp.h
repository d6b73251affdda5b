#pragma once
// Large, realistic POPHELP files for benchmarks and scale tests: thousands of
// topics of mixed size with word-wrapped paragraphs, indented examples,
// emphasis, cross references, escaped bytes, topic names and an index.
// The same shape and seed always give the same file.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quombix::test {

struct LargeHelpInfo {
  std::size_t DecodedBytes = 0;  // sum of the decoded topic texts
  std::uint16_t Topics = 0;
  std::uint16_t Keywords = 0;      // topics with an indexed name
  std::uint16_t IndexEntries = 0;  // entries of the index table
};

// A file whose decoded texts add up to about `decodedBytes` (at most ~15 MB,
// so that the converted file stays within the TPH format's 16 MiB): one topic
// per 4 KB, at most 3,800, each named, four in five of them indexed, and an
// index of every topic.
std::vector<std::uint8_t> BuildLargeHelp(std::size_t decodedBytes, std::uint32_t seed,
                                         LargeHelpInfo* info = nullptr);

// A file of a chosen shape: `Topics` topics whose decoded texts add up to
// `DecodedBytes` within a few hundred bytes (a few larger topics, many
// smaller ones). `Names` topics spread evenly over the file are named, four
// in five of those indexed; the index table lists `IndexEntries` topics spread
// evenly. The name block must stay within 64 KB (about 8 bytes a name).
struct LargeHelpShape {
  std::size_t DecodedBytes = 0;
  std::uint16_t Topics = 0;
  std::uint16_t Names = 0;
  std::uint16_t IndexEntries = 0;
};
std::vector<std::uint8_t> BuildShapedHelp(const LargeHelpShape& shape, std::uint32_t seed,
                                          LargeHelpInfo* info = nullptr);

}  // namespace quombix::test
