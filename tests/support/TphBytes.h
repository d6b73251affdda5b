#pragma once
// Builds TPH files byte by byte for tests of the readers, including files no
// builder would write: any record lengths, counts, slots and texts. Texts are
// given in the topic text byte code (0x00 line ends, 0x02 link delimiters,
// 0x05 emphasis); with compression kind 2 they are coded with Chars (every
// other byte escaped, no runs) and get their end-of-text code.
//
//   TphBytes b;
//   b.Topics[2] = {std::string("Hello\0", 6), {}};
//   b.Keywords = {{"Hello", 2}};
//   std::vector<std::uint8_t> file = b.Build();

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quombix::test {

struct TphTopicBytes {
  std::string Text;                    // the topic text byte code
  std::vector<std::uint16_t> Xrefs;    // the cross-reference list
  bool EmptyXrefRecord = false;        // a CrossRefRecord of length 0 instead of the list
};

struct TphBytes {
  std::uint16_t MainTopic = 2;
  std::uint8_t Width = 79;
  std::uint8_t Kind = 0;                       // compression kind
  std::array<std::uint8_t, 14> Chars{};        // characters of nibble codes 0..13
  std::string Title = "TEST";
  std::map<std::uint16_t, TphTopicBytes> Topics;
  std::map<std::uint16_t, std::uint16_t> Aliases;  // slot -> topic whose records it names too
  std::vector<std::pair<std::string, std::uint16_t>> Keywords;  // in index order
  std::optional<std::uint16_t> SlotCount;      // default: highest topic + 1, at least 10
  std::optional<std::uint16_t> MaxTextSize;    // default: the longest text
  bool OmitIndex = false;                      // no IndexRecord at all
  bool EmptyIndexRecord = false;               // an IndexRecord of length 0
  std::vector<std::uint8_t> Gap;  // raw bytes right after the titles record
  std::uint32_t Padding = 0;  // at least so many bytes of topic records no slot names, before the topics

  // Where Build put the topics' TextRecords.
  mutable std::map<std::uint16_t, std::uint32_t> TopicOffsets;

  std::vector<std::uint8_t> Build() const;
  bool Write(const std::filesystem::path& file) const;
};

// A text as the nibble code stores it with chars: each byte a code of its
// own or escaped, then the end-of-text code, low half first.
std::vector<std::uint8_t> NibbleCode(const std::string& text, const std::array<std::uint8_t, 14>& chars);

}  // namespace quombix::test
