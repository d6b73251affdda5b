/*
 * Assembles a help file in memory as a sequence of records and can write it to disk. Build lays
 * the slot table down early, filled with 0xFF, because topic offsets are known only once
 * everything before the topics has been appended; it then fills in slots as topics follow. Aliases
 * come last, as they reuse offsets found in that pass. Topic texts go through NibbleCode only for
 * compression kind 2.
 */
#include "tests/support/TphBytes.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace quombix::test {
namespace {

// Low byte first; bits above 16 are dropped, so 0x12345 is stored as 45 23.
void Word(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Record(std::vector<std::uint8_t>& out, std::uint8_t kind, const std::vector<std::uint8_t>& body) {
  out.push_back(kind);
  Word(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

std::vector<std::uint8_t> NibbleCode(const std::string& text, const std::array<std::uint8_t, 14>& chars) {
  std::vector<std::uint8_t> nibbles;
  // The end code is coded like any other character: unless chars holds 0x01 it is escaped, so an
  // empty text becomes codes 15, 1, 0 and bytes 1F 00.
  std::string all = text + '\x01';
  for (char ch : all) {
    auto c = static_cast<std::uint8_t>(ch);
    auto at = std::find(chars.begin(), chars.end(), c);
    if (at != chars.end()) {
      nibbles.push_back(static_cast<std::uint8_t>(at - chars.begin()));
    } else {
      nibbles.push_back(15);
      nibbles.push_back(c & 0x0F);
      nibbles.push_back(c >> 4);
    }
  }
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < nibbles.size(); i += 2) {
    std::uint8_t high = i + 1 < nibbles.size() ? nibbles[i + 1] : 0;
    bytes.push_back(static_cast<std::uint8_t>(nibbles[i] | (high << 4)));
  }
  return bytes;
}

std::vector<std::uint8_t> TphBytes::Build() const {
  std::vector<std::uint8_t> out;
  for (char c : std::string("TURBO PASCAL HELP FILE.")) out.push_back(static_cast<std::uint8_t>(c));
  out.push_back(0x00);
  out.push_back(0x1A);
  for (char c : std::string("$*$* &&&&$*$")) out.push_back(static_cast<std::uint8_t>(c));
  out.push_back(0x00);
  out.push_back(0x34);
  out.push_back(0x00);

  // Measured on the texts before nibble coding, not on their stored size.
  std::size_t longest = 0;
  for (const auto& [number, topic] : Topics) longest = std::max(longest, topic.Text.size());
  std::vector<std::uint8_t> header;
  Word(header, 0);
  Word(header, MainTopic);
  Word(header, MaxTextSize.value_or(static_cast<std::uint16_t>(longest)));
  header.push_back(24);
  header.push_back(Width);
  header.push_back(0);
  Record(out, 0, header);
  std::vector<std::uint8_t> compression;
  compression.push_back(Kind);
  for (std::uint8_t c : Chars) compression.push_back(c);
  Record(out, 5, compression);

  std::uint16_t slots = 10;
  // Slots count from 0, so a highest topic of 12 needs 13 slots.
  if (!Topics.empty()) slots = std::max<std::uint16_t>(slots, static_cast<std::uint16_t>(Topics.rbegin()->first + 1));
  if (SlotCount) slots = *SlotCount;
  // Kept as an index, not a pointer, because out reallocates as it grows.
  const std::size_t tableAt = out.size();
  std::vector<std::uint8_t> table;
  Word(table, slots);
  table.resize(2 + 3u * slots, 0xFF);
  Record(out, 1, table);

  if (EmptyIndexRecord) {
    Record(out, 4, {});
  } else if (!OmitIndex) {
    std::vector<std::uint8_t> index;
    Word(index, static_cast<std::uint32_t>(Keywords.size()));
    std::string previous;
    for (const auto& [name, target] : Keywords) {
      std::size_t shared = 0;
      // The shared length has only the top three bits of the prefix byte, hence the limit of 7.
      // "Hello" after "Help" shares 3 characters and adds 2, giving 3 * 32 + 2 = 98.
      while (shared < 7 && shared < name.size() && shared < previous.size() && name[shared] == previous[shared]) {
        ++shared;
      }
      std::size_t rest = name.size() - shared;
      index.push_back(static_cast<std::uint8_t>(shared * 32 + (rest & 31)));
      index.insert(index.end(), name.begin() + static_cast<std::ptrdiff_t>(shared), name.end());
      Word(index, target);
      previous = name;
    }
    Record(out, 4, index);
  }
  std::vector<std::uint8_t> titles;
  Word(titles, 0xFFFF);
  titles.push_back(static_cast<std::uint8_t>(Title.size()));
  titles.insert(titles.end(), Title.begin(), Title.end());
  titles.push_back(0);
  Record(out, 6, titles);
  out.insert(out.end(), Gap.begin(), Gap.end());
  // A record length is one word, so padding is split: 70000 gives bodies of 65535 and 4465 bytes.
  // Record headers are not counted, which makes the total larger than Padding.
  for (std::uint32_t left = Padding; left > 0;) {
    std::uint32_t body = std::min<std::uint32_t>(left, 0xFFFF);
    Record(out, 2, std::vector<std::uint8_t>(body, 'x'));
    Record(out, 3, {});
    left -= body;
  }

  TopicOffsets.clear();
  for (const auto& [number, topic] : Topics) {
    auto offset = static_cast<std::uint32_t>(out.size());
    TopicOffsets[number] = offset;
    // With a smaller SlotCount, a topic beyond the table still gets its records and an entry in
    // TopicOffsets, but no slot.
    if (number < slots) {
      // Skips the record's kind and length (3 bytes) and the slot count (2), so slot 2 starts 11
      // bytes after tableAt.
      std::uint8_t* slot = out.data() + tableAt + 3 + 2 + 3u * number;
      slot[0] = static_cast<std::uint8_t>(offset);
      slot[1] = static_cast<std::uint8_t>(offset >> 8);
      slot[2] = static_cast<std::uint8_t>(offset >> 16);
    }
    std::vector<std::uint8_t> text;
    if (Kind == 2) {
      text = NibbleCode(topic.Text, Chars);
    } else {
      text.assign(topic.Text.begin(), topic.Text.end());
    }
    Record(out, 2, text);
    std::vector<std::uint8_t> xrefs;
    if (!topic.EmptyXrefRecord) {
      Word(xrefs, 0);
      Word(xrefs, 0);
      Word(xrefs, static_cast<std::uint32_t>(topic.Xrefs.size()));
      for (std::uint16_t target : topic.Xrefs) Word(xrefs, target);
    }
    Record(out, 3, xrefs);
  }
  for (const auto& [slot, topic] : Aliases) {
    // Throws std::out_of_range when the alias names a topic that is not in Topics.
    std::uint32_t offset = TopicOffsets.at(topic);
    std::uint8_t* at = out.data() + tableAt + 3 + 2 + 3u * slot;
    at[0] = static_cast<std::uint8_t>(offset);
    at[1] = static_cast<std::uint8_t>(offset >> 8);
    at[2] = static_cast<std::uint8_t>(offset >> 16);
  }
  return out;
}

bool TphBytes::Write(const std::filesystem::path& file) const {
  std::vector<std::uint8_t> bytes = Build();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace quombix::test
