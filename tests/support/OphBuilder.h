#pragma once
// Builds POPHELP help files ("OPH1") for tests from a description in code:
// topics with decoded texts (mark-up included), names with or without the
// indexed flag, the index table and the text width. The builder does the
// format's work: it fits the 4-bit code table to the texts, compresses them,
// encodes the names and lays out header, tables and texts.
//
//   OphBuilder b;
//   b.Topic(1, "Overview", Line(Emph("Overview")) + "See " + Xref(2, "Usage") + Line("."))
//    .Topic(2, "Usage", Line("QUOMBIX popfile"), /*indexed=*/false)
//    .Index({1, 2});
//   std::vector<std::uint8_t> file = b.Build();
//
// Topics are numbered 1..T. T is the highest topic number mentioned (or the
// value given to TopicCount); numbers without text get the FFFFFFFF entry,
// numbers without a name the FFFF name offset. Texts are std::string byte
// strings, so they may hold any byte, 0 included.
//
// For broken files, the raw overrides change single fields after the layout
// was made (the layout itself follows the description), and Patch/Truncate
// change the finished bytes. Build can report where everything went.
//
// The code table: the 15 most frequent bytes of all texts get the codes 0..14
// (more frequent first, ties by byte value); every other byte is escaped as
// code 15, its low half, its high half. Codes are packed low half first. A
// text with an odd number of codes has a spare high half in its last byte;
// it is filled with the pad code, by default 15: an escape without its two
// codes, which the reader drops, so every text decodes to exactly what was
// described. With another pad code the reader decodes one more byte, the
// code table's entry for it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quombix::test {

// Mark-up helpers; each gives decoded-text bytes.
// Emphasised run: the switch byte (1, 2 or 3), the text, the switch byte again.
std::string Emph(std::string_view text, std::uint8_t attribute = 1);
// Cross reference: 4, target low, target high, 5, text, 5.
std::string Xref(std::uint16_t topic, std::string_view text);
// A line: the text then the line end 13.
std::string Line(std::string_view text = {});
// A literal byte: 6 then the byte.
std::string Literal(std::uint8_t byte);

using OphCodeTable = std::array<std::uint8_t, 15>;  // decoded byte of codes 0..14

// The table for these texts, as the builder chooses it.
OphCodeTable ChooseCodeTable(const std::vector<std::string>& texts);
// The 4-bit codes of a decoded text under the table (escapes for other bytes).
std::vector<std::uint8_t> TextCodes(std::string_view text, const OphCodeTable& table);
// Codes packed two per byte, low half first; an odd count gets padCode on top.
std::vector<std::uint8_t> PackCodes(const std::vector<std::uint8_t>& codes, std::uint8_t padCode = 15);
// A name as the name block stores it: length byte (bit 7 the indexed flag),
// then the complemented characters. At most 127 characters are kept.
std::vector<std::uint8_t> EncodeName(std::string_view name, bool indexed);

// Where Build put things, so that tests can damage a file precisely.
struct OphLayout {
  std::uint32_t NameOffsets = 0;  // file offset of the name offset table (34)
  std::uint32_t NameBlock = 0;    // file offset of the name block
  std::uint32_t IndexTable = 0;   // file offset of the index table
  std::uint32_t TopicTable = 0;   // file offset of the topic table
  std::uint32_t Texts = 0;        // file offset of the first compressed text
  std::uint16_t TopicCount = 0;   // T of the layout
  std::uint16_t NameBlockSize = 0;
  std::uint16_t TopicBufferSize = 0;  // value written to the header
  OphCodeTable CodeTable{};
  // Per topic, element 0 for topic 1, as written to the tables:
  std::vector<std::uint32_t> TextOffset;  // FFFFFFFF for a topic without text
  std::vector<std::uint16_t> TextSize;    // compressed bytes
  std::vector<std::uint16_t> NameOffset;  // offset in the name block, FFFF for none
  std::vector<std::uint32_t> DecodedSize; // bytes of the described text
};

class OphBuilder {
 public:
  // Decoded text of a topic (mark-up included); replaces an earlier one.
  OphBuilder& Text(std::uint16_t topic, std::string_view decoded);
  // Name of a topic; indexed names are offered for look-up.
  OphBuilder& Name(std::uint16_t topic, std::string_view name, bool indexed = true);
  // Name and text at once.
  OphBuilder& Topic(std::uint16_t topic, std::string_view name, std::string_view decoded,
                    bool indexed = true);
  // Takes the topic's text away again (its number stays mentioned).
  OphBuilder& NoText(std::uint16_t topic);
  // The index table: topic numbers in listing order; any number is allowed.
  OphBuilder& Index(std::vector<std::uint16_t> topics);
  OphBuilder& TextWidth(std::uint8_t width);  // default 78
  // T of the layout; topics above it are left out. Default: highest mentioned.
  OphBuilder& TopicCount(std::uint16_t count);
  // Header value; default the largest decoded or compressed size of any topic.
  OphBuilder& TopicBufferSize(std::uint16_t size);
  // Use this table instead of choosing one from the texts.
  OphBuilder& CodeTable(const OphCodeTable& table);
  OphBuilder& PadCode(std::uint8_t code);  // spare high half of an odd text, default 15

  // Raw overrides, applied after the layout.
  OphBuilder& Identifier(std::string_view four);  // header bytes 0..3, default "OPH1"
  OphBuilder& HeaderTopicCount(std::uint16_t value);
  OphBuilder& HeaderIndexCount(std::uint16_t value);
  OphBuilder& HeaderNameBlockSize(std::uint16_t value);
  // Compressed bytes stored for the topic instead of its encoded text.
  OphBuilder& CompressedText(std::uint16_t topic, std::vector<std::uint8_t> bytes);
  // The topic table entry written for the topic.
  OphBuilder& TopicEntry(std::uint16_t topic, std::uint32_t offset, std::uint16_t size);
  // The name offset written for the topic.
  OphBuilder& NameOffset(std::uint16_t topic, std::uint16_t offset);
  // Bytes written over the finished file at `offset` (the file grows if needed).
  OphBuilder& Patch(std::uint32_t offset, std::vector<std::uint8_t> bytes);
  // The finished file cut to `size` bytes.
  OphBuilder& Truncate(std::size_t size);

  std::vector<std::uint8_t> Build(OphLayout* layout = nullptr) const;
  // Build and write to `file`; false when the file cannot be written.
  bool Write(const std::filesystem::path& file, OphLayout* layout = nullptr) const;

 private:
  struct TopicDescription {
    std::optional<std::string> Text;
    std::optional<std::string> Name;
    bool Indexed = false;
  };
  std::map<std::uint16_t, TopicDescription> topics_;
  std::vector<std::uint16_t> index_;
  std::uint8_t textWidth_ = 78;
  std::optional<std::uint16_t> topicCount_;
  std::optional<std::uint16_t> topicBufferSize_;
  std::optional<OphCodeTable> codeTable_;
  std::uint8_t padCode_ = 15;
  std::string identifier_ = "OPH1";
  std::optional<std::uint16_t> headerTopicCount_;
  std::optional<std::uint16_t> headerIndexCount_;
  std::optional<std::uint16_t> headerNameBlockSize_;
  std::map<std::uint16_t, std::vector<std::uint8_t>> compressed_;
  std::map<std::uint16_t, std::pair<std::uint32_t, std::uint16_t>> entries_;
  std::map<std::uint16_t, std::uint16_t> nameOffsets_;
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> patches_;
  std::optional<std::size_t> truncate_;
};

}  // namespace quombix::test
