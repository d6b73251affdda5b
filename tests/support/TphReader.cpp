/*
 * Parses a help file strictly from front to back and stops at the first deviation, returning a
 * message that says what is wrong, or an empty string on success. Cursor checks each record
 * against the end of the file before its body is touched, and ReadTph then checks the contents and
 * fills TphFile. The topic table read early on decides later where topic records must lie, and the
 * records must cover the file without gaps. Decode expands compressed texts, and the lookups and
 * TphLines serve tests on the parsed result.
 */
#include "tests/support/TphReader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace quombix::test {
namespace {

// The largest 24-bit value, which a slot holds when its topic number has no topic.
constexpr std::uint32_t NoTopicSlot = 0xFFFFFF;
const char Stamp[] = "TURBO PASCAL HELP FILE.";
const char Signature[] = "$*$* &&&&$*$";

std::string Hex(std::uint32_t v) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  // The loop runs at least once, so that 0 gives "0x0" and not a bare prefix.
  do {
    s.insert(s.begin(), digits[v % 16]);
    v /= 16;
  } while (v != 0);
  return "0x" + s;
}

// Body points into the byte vector being read, so a Record is usable only while that vector lives
// unchanged.
struct Record {
  std::uint8_t Kind = 0;
  std::uint32_t Offset = 0;  // of the kind byte
  std::uint16_t Length = 0;
  const std::uint8_t* Body = nullptr;
  std::uint32_t End() const { return Offset + 3 + Length; }
};

class Cursor {
 public:
  explicit Cursor(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  // Reads the record at offset; "" or an error.
  std::string RecordAt(std::uint32_t offset, Record& r) const {
    // The second test catches 32-bit wraparound: for an offset of 0xFFFFFFFE the sum is 1, which
    // would pass the first test.
    if (offset + 3 > bytes_.size() || offset + 3 < offset)
      return "record header at " + Hex(offset) + " runs past the end of the file";
    r.Offset = offset;
    r.Kind = bytes_[offset];
    r.Length = static_cast<std::uint16_t>(bytes_[offset + 1] | (bytes_[offset + 2] << 8));
    // The sum is formed in std::size_t, so it cannot wrap, and a body that ends exactly at the end
    // of the file is accepted.
    if (static_cast<std::size_t>(offset) + 3 + r.Length > bytes_.size())
      return "record body at " + Hex(offset) + " (kind " + std::to_string(r.Kind) +
             ", length " + std::to_string(r.Length) + ") runs past the end of the file";
    r.Body = bytes_.data() + offset + 3;
    return "";
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

// Checks only the kind; RecordAt must have filled r before. The name serves the message alone.
std::string Expect(const Record& r, std::uint8_t kind, const char* name) {
  if (r.Kind != kind)
    return std::string(name) + " expected at " + Hex(r.Offset) + ", found kind " +
           std::to_string(r.Kind);
  return "";
}

std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Decodes a nibble-coded text up to its end byte; "" or an error.
std::string Decode(const std::uint8_t* body, std::uint16_t length,
                   const std::array<std::uint8_t, 15>& table, std::string& text) {
  // Positions count half bytes, two for each stored byte.
  const std::size_t total = static_cast<std::size_t>(length) * 2;
  std::size_t pos = 0;
  bool overrun = false;
  // Takes the low half of a byte before the high half. Past the end it sets overrun and returns 0,
  // so callers can finish a code and test the flag once afterwards.
  auto nibble = [&]() -> std::uint8_t {
    if (pos >= total) {
      overrun = true;
      return 0;
    }
    std::uint8_t b = body[pos / 2];
    std::uint8_t n = (pos % 2 == 0) ? (b & 0x0F) : (b >> 4);
    ++pos;
    return n;
  };
  // Turns one code into a character, reading two more nibbles for an escape. It returns false only
  // for 14, the run code, which may not stand inside another run.
  auto character = [&](std::uint8_t code, std::uint8_t& ch) -> bool {
    if (code <= 13) {
      // Entry 0 of the table is the compression kind, so the character of code 0 is at index 1.
      ch = table[1 + code];
      return true;
    }
    if (code == 15) {
      std::uint8_t lo = nibble();
      std::uint8_t hi = nibble();
      // The nibbles 15, 1, 4 give 0x41, the letter A.
      ch = static_cast<std::uint8_t>(lo | (hi << 4));
      return true;
    }
    return false;
  };
  for (;;) {
    std::size_t at = pos;
    std::uint8_t code = nibble();
    if (overrun) return "compressed text has no end byte 0x01";
    std::uint8_t ch = 0;
    std::size_t count = 1;
    if (code == 14) {
      // The nibble after a run code stores the length less 2, so runs are 2 to 17 long. The
      // nibbles 14, 3, 0 mean five times the character of code 0.
      count = static_cast<std::size_t>(nibble()) + 2;
      if (!character(nibble(), ch))
        return "run code followed by a run code at nibble " + std::to_string(at);
    } else {
      // The result needs no check, since code 14 was handled above and every other nibble value
      // yields a character.
      character(code, ch);
    }
    // This has to come before ch is used, because nibbles missing at the end were read as 0 and
    // would pass for real data.
    if (overrun) return "compressed text ends inside a code at nibble " + std::to_string(at);
    if (ch == 0x01) {
      if (count != 1) return "end byte 0x01 inside a run at nibble " + std::to_string(at);
      break;
    }
    text.append(count, static_cast<char>(ch));
  }
  // When the end byte finishes in the low half of a byte, the high half is left over. It must be 0
  // and is then counted as consumed, so that the test below compares whole bytes.
  if (pos % 2 == 1) {
    if ((body[pos / 2] >> 4) != 0) return "padding half byte after the end byte is not 0";
    ++pos;
  }
  if (pos != total)
    return std::to_string((total - pos) / 2) + " bytes after the end byte of the compressed text";
  return "";
}

}  // namespace

// Several numbers may share one topic, so the search goes by offset and not by number. The result
// is null for a number beyond the table or an empty slot, and otherwise points into Topics, so it
// is lost when that vector changes.
const TphTopic* TphFile::TopicAt(std::uint16_t t) const {
  if (t >= Slots.size() || Slots[t] == NoTopicSlot) return nullptr;
  for (const TphTopic& topic : Topics)
    if (topic.Offset == Slots[t]) return &topic;
  return nullptr;
}

std::string TphFile::FileTitle() const {
  // The entry number 0xFFFF marks the title of the whole file; other numbers are positions in the
  // index.
  const TphTitle* t = TitleOf(0xFFFF);
  return t != nullptr ? t->Text : std::string();
}

const TphTitle* TphFile::TitleOf(std::uint16_t entry) const {
  for (const TphTitle& t : Titles)
    if (t.Entry == entry) return &t;
  return nullptr;
}

// Clears file first, so nothing from an earlier read remains. After an error, file keeps the parts
// read up to that point.
std::string ReadTph(const std::vector<std::uint8_t>& bytes, TphFile& file) {
  file = TphFile{};
  // The prefix is 23 stamp bytes, 00 1A, 12 signature bytes, 00, the format mark and a flag: 40 in
  // all. This test makes the fixed offsets below valid.
  if (bytes.size() < 40) return "file shorter than its 40-byte prefix";
  if (std::memcmp(bytes.data(), Stamp, 23) != 0) return "stamp missing at offset 0";
  if (bytes[23] != 0x00 || bytes[24] != 0x1A) return "bytes 00 1A missing at offset 23";
  if (std::memcmp(bytes.data() + 25, Signature, 12) != 0) return "signature missing at offset 25";
  if (bytes[37] != 0x00) return "byte 00 missing at offset 37";
  if (bytes[38] != 0x34) return "format mark at offset 38 is not 0x34";
  file.FormatFlag = bytes[39];

  Cursor cursor(bytes);
  Record r;
  std::string error;

  if (!(error = cursor.RecordAt(40, r)).empty()) return error;
  if (!(error = Expect(r, 0, "HeaderRecord")).empty()) return error;
  // The exact length fixes where the next record starts: 40 + 3 + 9 = 52. In the same way the
  // compression record's length of 15 puts the topic table at 52 + 3 + 15 = 70.
  if (r.Length != 9) return "HeaderRecord length " + std::to_string(r.Length) + " is not 9";
  file.HeaderWord0 = Word(r.Body);
  file.MainTopic = Word(r.Body + 2);
  file.MaxTextSize = Word(r.Body + 4);
  file.HeaderByte6 = r.Body[6];
  file.Width = r.Body[7];
  file.HeaderByte8 = r.Body[8];
  if (file.HeaderWord0 != 0 || file.HeaderByte6 != 24 || file.HeaderByte8 != 0)
    return "HeaderRecord fixed values are not 0, 24, 0";

  if (!(error = cursor.RecordAt(52, r)).empty()) return error;
  if (!(error = Expect(r, 5, "CompressionRecord")).empty()) return error;
  if (r.Length != 15) return "CompressionRecord length " + std::to_string(r.Length) + " is not 15";
  std::copy(r.Body, r.Body + 15, file.Compression.begin());
  // Only kind 2 is decoded; with any other kind the texts are taken as raw bytes.
  const bool compressed = file.Compression[0] == 2;

  if (!(error = cursor.RecordAt(70, r)).empty()) return error;
  if (!(error = Expect(r, 1, "TopicTableRecord")).empty()) return error;
  if (r.Length < 2) return "TopicTableRecord shorter than its count";
  const std::uint16_t count = Word(r.Body);
  if (count < 10) return "topic table Count " + std::to_string(count) + " is below 10";
  // A count of 10 needs a length of 32. The match also keeps the slot loop below inside the body.
  if (r.Length != 2 + 3u * count)
    return "TopicTableRecord length " + std::to_string(r.Length) + " does not match Count " +
           std::to_string(count);
  for (std::uint16_t t = 0; t < count; ++t) {
    const std::uint8_t* p = r.Body + 2 + 3 * t;
    file.Slots.push_back(static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)));
  }

  // r.End() is evaluated before the call, so r can safely be overwritten with the record that
  // follows it.
  if (!(error = cursor.RecordAt(r.End(), r)).empty()) return error;
  if (!(error = Expect(r, 4, "IndexRecord")).empty()) return error;
  {
    if (r.Length < 2) return "IndexRecord shorter than its count";
    const std::uint16_t entries = Word(r.Body);
    std::size_t at = 2;
    std::string previous;
    for (std::uint16_t e = 0; e < entries; ++e) {
      if (at + 1 > r.Length) return "index entry " + std::to_string(e) + " runs past its record";
      const std::uint8_t head = r.Body[at];
      const std::uint8_t shared = head >> 5;
      const std::uint8_t rest = head & 0x1F;
      // The top three bits of the head byte say how much of the previous keyword to reuse, so the
      // first entry can share nothing. After "Help", a head of 0x62 means 3 shared and 2 new
      // characters; with "lo" that makes "Hello".
      if (shared > previous.size())
        return "index entry " + std::to_string(e) + " shares " + std::to_string(shared) +
               " characters with a previous keyword of " + std::to_string(previous.size());
      // An entry takes the head byte, its new characters and a 2-byte target, all of which must
      // fit.
      if (at + 1 + rest + 2 > r.Length)
        return "index entry " + std::to_string(e) + " runs past its record";
      std::string keyword = previous.substr(0, shared);
      keyword.append(reinterpret_cast<const char*>(r.Body + at + 1), rest);
      if (keyword.empty()) return "index entry " + std::to_string(e) + " has an empty keyword";
      file.Index.push_back({keyword, shared, Word(r.Body + at + 1 + rest)});
      previous = keyword;
      at += 1 + rest + 2;
    }
    if (at != r.Length)
      return "IndexRecord holds " + std::to_string(r.Length - at) + " bytes after its entries";
  }

  if (!(error = cursor.RecordAt(r.End(), r)).empty()) return error;
  if (!(error = Expect(r, 6, "TitlesRecord")).empty()) return error;
  {
    std::size_t at = 0;
    // Signed and wider than an entry number, so that -1 lets entry 0 come first.
    std::int32_t last = -1;
    while (at < r.Length) {
      if (at + 3 > r.Length) return "title item at body offset " + std::to_string(at) + " is cut";
      const std::uint16_t entry = Word(r.Body + at);
      const std::uint8_t length = r.Body[at + 2];
      if (at + 3 + length + 1 > r.Length)
        return "title item at body offset " + std::to_string(at) + " runs past its record";
      if (r.Body[at + 3 + length] != 0x00)
        return "title item at body offset " + std::to_string(at) + " lacks its 0x00";
      if (entry == 0xFFFF) {
        // Requiring an empty list here also rules out a second file title.
        if (!file.Titles.empty()) return "file title is not the first title item";
      } else {
        if (static_cast<std::int32_t>(entry) <= last) return "title entry numbers not ascending";
        // This relies on the index having been read already, as entry numbers are positions in it.
        if (entry >= file.Index.size())
          return "title of entry " + std::to_string(entry) + " beyond the index";
        last = entry;
      }
      file.Titles.push_back({entry, std::string(reinterpret_cast<const char*>(r.Body + at + 3), length)});
      at += 3 + length + 1;
    }
    if (file.Titles.empty() || file.Titles.front().Entry != 0xFFFF)
      return "TitlesRecord has no file title";
  }
  file.TitlesEnd = r.End();

  // Topic records: one per distinct slot offset, back to back in file order.
  std::map<std::uint32_t, std::vector<std::uint16_t>> byOffset;
  // The map puts the offsets in file order, whatever the order of the slots, and gathers all
  // numbers that share an offset into one topic, in ascending order.
  for (std::size_t t = 0; t < file.Slots.size(); ++t)
    if (file.Slots[t] != NoTopicSlot) byOffset[file.Slots[t]].push_back(static_cast<std::uint16_t>(t));
  std::uint32_t expected = file.TitlesEnd;
  std::size_t longest = 0;
  for (const auto& [offset, topics] : byOffset) {
    const std::string where = " of topic " + std::to_string(topics.front());
    // Each text record must start where the record before it ended, the first one right after the
    // titles. Gaps, overlaps and slots pointing into the middle of a record all show up here.
    if (offset != expected)
      return "TextRecord" + where + " at " + Hex(offset) + ", expected at " + Hex(expected);
    if (!(error = cursor.RecordAt(offset, r)).empty()) return error + where;
    if (!(error = Expect(r, 2, "TextRecord")).empty()) return error + where;
    TphTopic topic;
    topic.Offset = offset;
    topic.StoredSize = r.Length;
    topic.Topics = topics;
    if (compressed) {
      if (!(error = Decode(r.Body, r.Length, file.Compression, topic.Text)).empty())
        return error + where;
    } else {
      topic.Text.assign(reinterpret_cast<const char*>(r.Body), r.Length);
      // 0x01 is the end byte of compressed texts and has no place in a raw one.
      if (topic.Text.find('\x01') != std::string::npos) return "raw text holds 0x01" + where;
    }
    // An empty text passes; any other must have its last line closed by 0x00.
    if (!topic.Text.empty() && topic.Text.back() != '\0')
      return "text does not end with a line end" + where;
    longest = std::max(longest, topic.Text.size());

    if (!(error = cursor.RecordAt(r.End(), r)).empty()) return error + where;
    if (!(error = Expect(r, 3, "CrossRefRecord")).empty()) return error + where;
    // A length of 0 is valid and means no references; HasXrefBody then keeps its default and tells
    // this form from a list with count 0.
    if (r.Length != 0) {
      if (r.Length < 6) return "CrossRefRecord shorter than 6 bytes" + where;
      if (Word(r.Body) != 0 || Word(r.Body + 2) != 0)
        return "CrossRefRecord reserved words are not 0" + where;
      const std::uint16_t refs = Word(r.Body + 4);
      if (r.Length != 6 + 2u * refs)
        return "CrossRefRecord length " + std::to_string(r.Length) + " does not match count " +
               std::to_string(refs) + where;
      topic.HasXrefBody = true;
      for (std::uint16_t k = 0; k < refs; ++k) topic.Xrefs.push_back(Word(r.Body + 6 + 2 * k));
    }
    const auto delimiters = static_cast<std::size_t>(std::count(topic.Text.begin(), topic.Text.end(), '\x02'));
    // Every link in the text is enclosed by a pair of 0x02, so three references need six
    // delimiters.
    if (delimiters != 2 * topic.Xrefs.size())
      return std::to_string(delimiters) + " delimiters 0x02 for " + std::to_string(topic.Xrefs.size()) +
             " cross references" + where;
    expected = r.End();
    file.Topics.push_back(std::move(topic));
  }
  // RecordAt has kept every record inside the file, so expected is never above the size and the
  // subtraction cannot wrap.
  if (expected != bytes.size())
    return std::to_string(bytes.size() - expected) + " bytes after the last record at " + Hex(expected);
  // The header may state more than the longest text, measured after decoding, but not less.
  if (file.MaxTextSize < longest)
    return "MaxTextSize " + std::to_string(file.MaxTextSize) + " below the longest text " +
           std::to_string(longest);
  return "";
}

// A file that cannot be opened also leaves file cleared, just as a failed parse starts from an
// empty one.
std::string ReadTphFile(const std::string& path, TphFile& file) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    file = TphFile{};
    return "cannot open " + path;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadTph(bytes, file);
}

// Treats 0x00 as a terminator and not as a separator: the bytes a 00 00 b 00 give "a", "" and "b",
// with no empty line at the end. A last line without its 0x00 is kept too, and an empty text has
// no lines.
std::vector<std::string> TphLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\0', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace quombix::test
