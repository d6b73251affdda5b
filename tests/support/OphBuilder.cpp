/*
 * Turns a description of topics, names and an index into the bytes of an OPH1 help file. The
 * setters only record values, mostly in maps keyed by topic number, and return the builder for
 * chaining; Build does the work and leaves the description unchanged, so it can be called again.
 * It settles the topic count and code table first, encodes names and texts, computes the offsets
 * from their sizes, and then fills in header and tables. Overrides replace single values on the
 * way, while patches and truncation act on the finished bytes.
 */
#include "tests/support/OphBuilder.h"

#include <algorithm>
#include <fstream>

namespace quombix::test {
namespace {

// Low byte first. The two bytes must already exist in `out`; nothing is grown here.
void PutWord(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLong(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
  PutWord(out, at, static_cast<std::uint16_t>(value));
  PutWord(out, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// Limits instead of wrapping: 70,000 becomes 65,535, where a plain cast would give 4,464.
std::uint16_t Clamp16(std::size_t value) {
  return static_cast<std::uint16_t>(std::min<std::size_t>(value, 0xFFFF));
}

}  // namespace

std::string Emph(std::string_view text, std::uint8_t attribute) {
  std::string s(1, static_cast<char>(attribute));
  s += text;
  s += static_cast<char>(attribute);
  return s;
}

std::string Xref(std::uint16_t topic, std::string_view text) {
  std::string s(1, '\x04');
  // The target bytes go in as they are, even when one equals a switch byte: topic 5 gives 4, 5, 0,
  // 5 before the text.
  s += static_cast<char>(topic & 0xFF);
  s += static_cast<char>(topic >> 8);
  s += '\x05';
  s += text;
  s += '\x05';
  return s;
}

std::string Line(std::string_view text) {
  std::string s(text);
  s += '\r';
  return s;
}

std::string Literal(std::uint8_t byte) {
  std::string s(1, '\x06');
  s += static_cast<char>(byte);
  return s;
}

OphCodeTable ChooseCodeTable(const std::vector<std::string>& texts) {
  std::array<std::uint64_t, 256> counts{};
  for (const std::string& text : texts) {
    // The cast matters where char is signed: bytes from 128 up would otherwise be negative
    // indexes.
    for (char c : text) ++counts[static_cast<std::uint8_t>(c)];
  }
  std::array<std::uint8_t, 256> order;
  for (int i = 0; i < 256; ++i) order[i] = static_cast<std::uint8_t>(i);
  // The order starts sorted by byte value and a stable sort keeps it for equal counts, so the same
  // texts give the same table everywhere.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint8_t a, std::uint8_t b) { return counts[a] > counts[b]; });
  OphCodeTable table{};
  // Stops at the first byte that does not occur, leaving the rest of the table 0. For the text
  // "aab" the table is 'a', 'b' and thirteen zeros.
  for (std::size_t k = 0; k < table.size() && counts[order[k]] > 0; ++k) table[k] = order[k];
  return table;
}

std::vector<std::uint8_t> TextCodes(std::string_view text, const OphCodeTable& table) {
  // Lowest code wins for a byte listed twice (a zero-filled tail repeats 0).
  std::array<int, 256> code;
  code.fill(-1);
  // Counting down lets a smaller code overwrite a larger one. In the table 'a', 'b', 0, 0, ...
  // byte 0 ends with code 2.
  for (std::size_t k = table.size(); k-- > 0;) code[table[k]] = static_cast<int>(k);
  std::vector<std::uint8_t> codes;
  codes.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<std::uint8_t>(ch);
    if (code[c] >= 0) {
      codes.push_back(static_cast<std::uint8_t>(code[c]));
    } else {
      // One escaped byte costs three codes: 'Z' (0x5A) becomes 15, 10, 5.
      codes.push_back(15);
      codes.push_back(c & 0x0F);
      codes.push_back(static_cast<std::uint8_t>(c >> 4));
    }
  }
  return codes;
}

std::vector<std::uint8_t> PackCodes(const std::vector<std::uint8_t>& codes, std::uint8_t padCode) {
  // Rounds up, so an odd count gets a last byte of its own and no codes give no bytes. The codes
  // 15, 10, 5 with pad code 15 pack to AF F5.
  std::vector<std::uint8_t> bytes((codes.size() + 1) / 2);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // The mask keeps a code above 15 from spilling into its neighbour's half.
    bytes[i / 2] |= static_cast<std::uint8_t>((codes[i] & 0x0F) << (i % 2 * 4));
  }
  if (codes.size() % 2 != 0) bytes.back() |= static_cast<std::uint8_t>((padCode & 0x0F) << 4);
  return bytes;
}

std::vector<std::uint8_t> EncodeName(std::string_view name, bool indexed) {
  std::size_t length = std::min<std::size_t>(name.size(), 127);
  std::vector<std::uint8_t> out;
  // The length is complemented too, but the flag in bit 7 is not. An indexed "Hi" is stored as FD
  // B7 96, and without the flag it starts with 7D.
  out.push_back(static_cast<std::uint8_t>((~length & 0x7F) | (indexed ? 0x80 : 0)));
  for (std::size_t i = 0; i < length; ++i) {
    out.push_back(static_cast<std::uint8_t>(~static_cast<std::uint8_t>(name[i])));
  }
  return out;
}

OphBuilder& OphBuilder::Text(std::uint16_t topic, std::string_view decoded) {
  // Looking the number up creates its entry, which is what makes a topic count as mentioned. A
  // name given earlier stays.
  topics_[topic].Text = std::string(decoded);
  return *this;
}

OphBuilder& OphBuilder::Name(std::uint16_t topic, std::string_view name, bool indexed) {
  topics_[topic].Name = std::string(name);
  topics_[topic].Indexed = indexed;
  return *this;
}

OphBuilder& OphBuilder::Topic(std::uint16_t topic, std::string_view name, std::string_view decoded,
                              bool indexed) {
  return Name(topic, name, indexed).Text(topic, decoded);
}

// Bytes given through CompressedText are kept apart and are still stored.
OphBuilder& OphBuilder::NoText(std::uint16_t topic) {
  topics_[topic].Text.reset();
  return *this;
}

OphBuilder& OphBuilder::Index(std::vector<std::uint16_t> topics) {
  index_ = std::move(topics);
  return *this;
}

OphBuilder& OphBuilder::TextWidth(std::uint8_t width) {
  textWidth_ = width;
  return *this;
}

OphBuilder& OphBuilder::TopicCount(std::uint16_t count) {
  topicCount_ = count;
  return *this;
}

OphBuilder& OphBuilder::TopicBufferSize(std::uint16_t size) {
  topicBufferSize_ = size;
  return *this;
}

OphBuilder& OphBuilder::CodeTable(const OphCodeTable& table) {
  codeTable_ = table;
  return *this;
}

OphBuilder& OphBuilder::PadCode(std::uint8_t code) {
  padCode_ = code;
  return *this;
}

OphBuilder& OphBuilder::Identifier(std::string_view four) {
  identifier_ = std::string(four.substr(0, 4));
  // Build copies the whole string to the start of the file, so it must be exactly four bytes: a
  // longer one would run into the topic count.
  identifier_.resize(4, '\0');
  return *this;
}

OphBuilder& OphBuilder::HeaderTopicCount(std::uint16_t value) {
  headerTopicCount_ = value;
  return *this;
}

OphBuilder& OphBuilder::HeaderIndexCount(std::uint16_t value) {
  headerIndexCount_ = value;
  return *this;
}

OphBuilder& OphBuilder::HeaderNameBlockSize(std::uint16_t value) {
  headerNameBlockSize_ = value;
  return *this;
}

// These bytes win over a decoded text whichever of the two is set first.
OphBuilder& OphBuilder::CompressedText(std::uint16_t topic, std::vector<std::uint8_t> bytes) {
  topics_[topic];  // mentions the number
  compressed_[topic] = std::move(bytes);
  return *this;
}

OphBuilder& OphBuilder::TopicEntry(std::uint16_t topic, std::uint32_t offset, std::uint16_t size) {
  topics_[topic];
  entries_[topic] = {offset, size};
  return *this;
}

OphBuilder& OphBuilder::NameOffset(std::uint16_t topic, std::uint16_t offset) {
  topics_[topic];
  nameOffsets_[topic] = offset;
  return *this;
}

OphBuilder& OphBuilder::Patch(std::uint32_t offset, std::vector<std::uint8_t> bytes) {
  patches_.emplace_back(offset, std::move(bytes));
  return *this;
}

OphBuilder& OphBuilder::Truncate(std::size_t size) {
  truncate_ = size;
  return *this;
}

std::vector<std::uint8_t> OphBuilder::Build(OphLayout* layoutOut) const {
  OphLayout layout;
  std::uint16_t t = 0;
  if (topicCount_) {
    t = *topicCount_;
  } else if (!topics_.empty()) {
    // The map is sorted by number, so its last key is the highest.
    t = topics_.rbegin()->first;
  }
  layout.TopicCount = t;

  std::vector<std::string> texts;
  for (const auto& [number, topic] : topics_) {
    // Texts that will not be encoded must not influence the byte counts behind the code table.
    if (number >= 1 && number <= t && topic.Text && !compressed_.count(number)) {
      texts.push_back(*topic.Text);
    }
  }
  layout.CodeTable = codeTable_ ? *codeTable_ : ChooseCodeTable(texts);

  // Names, in topic order.
  std::vector<std::uint8_t> names;
  layout.NameOffset.assign(t, 0xFFFF);
  for (const auto& [number, topic] : topics_) {
    if (number < 1 || number > t || !topic.Name) continue;
    // The offset is taken before the name is appended, so it points at the length byte.
    layout.NameOffset[number - 1] = Clamp16(names.size());
    std::vector<std::uint8_t> encoded = EncodeName(*topic.Name, topic.Indexed);
    names.insert(names.end(), encoded.begin(), encoded.end());
  }
  // Only the offset changes; the described name keeps its place in the block.
  for (const auto& [number, offset] : nameOffsets_) {
    if (number >= 1 && number <= t) layout.NameOffset[number - 1] = offset;
  }
  layout.NameBlockSize = Clamp16(names.size());

  // Compressed texts.
  std::vector<std::vector<std::uint8_t>> stored(t);
  std::vector<bool> hasText(t, false);
  layout.DecodedSize.assign(t, 0);
  std::size_t bufferSize = 0;
  for (const auto& [number, topic] : topics_) {
    if (number < 1 || number > t) continue;
    auto raw = compressed_.find(number);
    if (raw != compressed_.end()) {
      // The decoded size of raw bytes is not known here, so DecodedSize stays 0 for this topic.
      stored[number - 1] = raw->second;
      hasText[number - 1] = true;
    } else if (topic.Text) {
      stored[number - 1] = PackCodes(TextCodes(*topic.Text, layout.CodeTable), padCode_);
      hasText[number - 1] = true;
      layout.DecodedSize[number - 1] = static_cast<std::uint32_t>(topic.Text->size());
      bufferSize = std::max(bufferSize, topic.Text->size());
    }
    // The stored form can be the larger one: 100 escaped bytes make 300 codes, which is 150 bytes.
    bufferSize = std::max(bufferSize, stored[number - 1].size());
  }
  layout.TopicBufferSize = topicBufferSize_ ? *topicBufferSize_ : Clamp16(bufferSize);

  // The parts follow each other without gaps after the 34-byte header. Two topics named "Overview"
  // and "Usage" (9 + 6 bytes) with two index entries give 34, 38, 53, 57 and 69.
  layout.NameOffsets = 34;
  layout.NameBlock = layout.NameOffsets + 2u * t;
  layout.IndexTable = layout.NameBlock + layout.NameBlockSize;
  layout.TopicTable = layout.IndexTable + 2u * static_cast<std::uint32_t>(index_.size());
  layout.Texts = layout.TopicTable + 6u * t;

  // Header and tables start as zeros and are filled in later, once the text offsets are known; the
  // texts are appended behind them.
  std::vector<std::uint8_t> out(layout.Texts, 0);
  layout.TextOffset.assign(t, 0xFFFFFFFF);
  layout.TextSize.assign(t, 0);
  for (std::uint16_t k = 0; k < t; ++k) {
    if (!hasText[k]) continue;
    // An empty text still gets a real offset, with size 0, which sets it apart from a topic
    // without text.
    layout.TextOffset[k] = static_cast<std::uint32_t>(out.size());
    layout.TextSize[k] = Clamp16(stored[k].size());
    out.insert(out.end(), stored[k].begin(), stored[k].end());
  }
  // Replaces what the table says; the stored text itself does not move.
  for (const auto& [number, entry] : entries_) {
    if (number < 1 || number > t) continue;
    layout.TextOffset[number - 1] = entry.first;
    layout.TextSize[number - 1] = entry.second;
  }

  std::copy(identifier_.begin(), identifier_.end(), out.begin());
  // The header overrides change just these fields. The tables keep the sizes of the real layout,
  // so the two can disagree on purpose.
  PutWord(out, 4, headerTopicCount_.value_or(t));
  PutWord(out, 6, layout.TopicBufferSize);
  PutWord(out, 8, headerIndexCount_.value_or(Clamp16(index_.size())));
  PutWord(out, 10, headerNameBlockSize_.value_or(layout.NameBlockSize));
  out[14] = textWidth_;
  std::copy(layout.CodeTable.begin(), layout.CodeTable.end(), out.begin() + 18);
  for (std::uint16_t k = 0; k < t; ++k) {
    PutWord(out, layout.NameOffsets + 2u * k, layout.NameOffset[k]);
    PutLong(out, layout.TopicTable + 6u * k, layout.TextOffset[k]);
    PutWord(out, layout.TopicTable + 6u * k + 4, layout.TextSize[k]);
  }
  // Copies no more than the limited size, because the index table begins right after it.
  std::copy(names.begin(), names.begin() + layout.NameBlockSize, out.begin() + layout.NameBlock);
  for (std::size_t k = 0; k < index_.size(); ++k) PutWord(out, layout.IndexTable + 2 * k, index_[k]);

  for (const auto& [offset, bytes] : patches_) {
    // A patch beyond the end fills the gap with zeros. Patches run in the order they were added,
    // so a later one wins where they overlap.
    if (out.size() < offset + bytes.size()) out.resize(offset + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), out.begin() + offset);
  }
  // Comes after the patches, so it can cut them off too. A size beyond the end changes nothing.
  if (truncate_ && *truncate_ < out.size()) out.resize(*truncate_);
  // The layout describes the file before patches and truncation.
  if (layoutOut != nullptr) *layoutOut = std::move(layout);
  return out;
}

bool OphBuilder::Write(const std::filesystem::path& file, OphLayout* layout) const {
  std::vector<std::uint8_t> bytes = Build(layout);
  // Binary mode keeps bytes such as 10 from being translated on Windows. If opening fails, the
  // write does nothing and the failed state gives the false result; a missing directory is not
  // created.
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(stream);
}

}  // namespace quombix::test
