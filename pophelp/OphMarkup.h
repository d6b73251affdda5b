#pragma once
// The mark-up of a decoded POPHELP topic, walked as the converter translates
// it in word-wrap mode: the same paragraph blocks (ScanParagraph), the same
// bytes written for emphasis switches, cross references, escaped bytes and
// line ends. The walk feeds a TopicBuilder with the events the converted
// topic's bytes would give, so a topic reads the same from the source and
// from its conversion, and it gathers what the conversion would change or
// refuse, for the pre-flight check.

#include <cstdint>
#include <string_view>
#include <vector>

#include "document/HelpDocument.h"
#include "document/TopicBuilder.h"
#include "writer/TphTopicWriter.h"

namespace quombix::pophelp {

struct ConversionFacts {
  std::uint32_t TphLength = 0;        // bytes of the converted text, its last line end included
  std::uint32_t Links = 0;            // cross references that stay links
  std::uint32_t PlainReferences = 0;  // references to topics without text: written as plain text
  std::uint16_t FirstPlainTarget = 0;
  std::uint32_t CutReferences = 0;    // reference texts cut to their first 253 characters
  std::uint32_t Carets = 0;           // code bytes written as "^" and a character
  std::uint8_t FirstCaret = 0;        // the first of them
  bool MalformedReference = false;    // a 4 without its target and 5: the conversion stops there
  bool UnclosedReference = false;     // a reference without its closing 5 runs to the end
  std::uint32_t EmptyLinks = 0;       // links with no text
  std::uint32_t LinksEndingIn06 = 0;  // links whose text ends in 0x06
  std::uint32_t LowBytes[32] = {};    // characters below 0x20 in the converted text, by value
};

// Receives the bytes of the converted text (the TPH text byte code) in
// order, as the walk finds them.
class ConvertedTextSink {
 public:
  virtual void Bytes(std::string_view bytes) = 0;

 protected:
  ~ConvertedTextSink() = default;
};

// Longest reference text a converted link keeps.
constexpr std::uint32_t MaxLinkText = TphTopicWriter::MaxXrefText;

// present[t]: source topic t has text (is converted); numbers beyond the
// vector have none. builder and sink may be null.
void WalkTopic(const std::uint8_t* text, std::uint32_t length, const std::vector<bool>& present,
               document::TopicBuilder* builder, ConversionFacts& facts, ConvertedTextSink* sink = nullptr);

// The index topic the conversion generates from the source's index: a line
// per entry whose topic is converted, the entry's name (code bytes as "^"
// and a letter) as a link, padded to one column more than the longest
// name. false when the source has no index, so there is no such topic.
bool WalkIndexTopic(const std::vector<document::IndexEntry>& index, const std::vector<bool>& present,
                    ConversionFacts& facts, ConvertedTextSink* sink = nullptr);

}  // namespace quombix::pophelp
