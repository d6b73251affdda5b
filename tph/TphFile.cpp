/*
 * Reads a TPH file: Open checks its prefix, walks the records that precede the topics and loads
 * the tables, and ReadTopic later fetches one topic at a time through the slot offsets. Load must
 * have filled Compression, Steps, Slots and the buffers before a topic is read. ReadTopic hands
 * out pointers into Body, Decoded and XrefBody, so a later read of another record overwrites what
 * they show. Departures that leave the file usable are passed to Note and loading goes on; the
 * others set error and stop it.
 */
#include "tph/TphFile.h"

#include <bit>
#include <cstring>

#include "platform/LittleEndian.h"
#include "writer/TphFormat.h"

namespace quombix::tph {
namespace {

constexpr std::size_t WindowSize = 1 << 17;  // holds the largest topic's two records
constexpr std::uint8_t EscapeCode = NibbleEscape;
constexpr std::uint8_t RunCode = NibbleRun;
constexpr std::uint32_t MinRunLength = NibbleRunMin;

std::string Decimal(std::uint64_t value) { return std::to_string(value); }

const char* KindName(std::uint8_t kind) {
  switch (kind) {
    case HeaderRecord: return "header";
    case TopicTableRecord: return "topic table";
    case TextRecord: return "text";
    case CrossRefRecord: return "cross-reference";
    case IndexRecord: return "keyword index";
    case CompressionRecord: return "compression";
    case TitlesRecord: return "titles";
    default: return "unknown";
  }
}

}  // namespace

std::string HexOffset(std::uint32_t offset) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "0x";
  bool started = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    unsigned d = (offset >> shift) & 0xF;
    // Leading zeros are dropped, but the last digit is written even when it is zero: 40 gives 0x28
    // and 0 gives 0x0.
    if (d != 0 || started || shift == 0) {
      text += digits[d];
      started = true;
    }
  }
  return text;
}

// Owns handle from the call on: it is closed here when the object cannot be allocated, and by the
// destructor when Load fails or the file is dropped later.
std::unique_ptr<TphFile> TphFile::Open(platform::FileHandle handle, OpenStatus& status,
                                       std::string& error) {
  std::unique_ptr<TphFile> file(new (std::nothrow) TphFile());
  if (!file) {
    (void)platform::CloseFile(handle);
    status = OpenStatus::NoMemory;
    error = "not enough memory";
    return nullptr;
  }
  file->File = handle;
  status = file->Load(error);
  if (status != OpenStatus::Done) return nullptr;
  return file;
}

TphFile::~TphFile() {
  if (File != platform::NoHandle) (void)platform::CloseFile(File);
}

std::uint16_t TphFile::MainTopic() const { return GetWord(Header + HeaderMainTopic); }
std::uint16_t TphFile::MaxTextSize() const { return GetWord(Header + HeaderMaxTextSize); }
std::uint8_t TphFile::Width() const { return Header[HeaderWidth]; }

// Entries are three bytes each, so topic 5 starts at byte 15. A number past the table gives the
// same NoTopic as an empty slot, which lets callers test any topic number without a range check.
std::uint32_t TphFile::Slot(std::uint16_t topic) const {
  if (topic >= SlotCount_) return NoTopic;
  return GetTriple(Slots.data() + 3u * topic);
}

bool TphFile::TopicPresent(std::uint16_t topic) const { return Slot(topic) != NoTopic; }

bool TphFile::ReadAt(std::int64_t position, std::uint8_t* buffer, std::uint32_t count) {
  if (count == 0) return true;
  std::uint32_t done = 0;
  // A read that comes back short counts as a failure, so the buffer is either filled completely or
  // not to be used.
  return platform::ReadFileAt(File, position, buffer, count, done) == 0 && done == count;
}

// Serves small reads from Window. A read not wholly inside it reloads the window from that
// position onward, so the record heads and bodies that follow usually need no further file access.
// Without a window its size is zero and each nonempty read goes straight to the file.
bool TphFile::ReadThrough(std::int64_t position, std::uint8_t* buffer, std::uint32_t count) {
  if (count == 0) return true;
  if (count > Window.size()) return ReadAt(position, buffer, count);
  if (position < WindowStart || position + count > WindowStart + WindowCount) {
    std::uint32_t done = 0;
    // Emptied before the read, because a failed read may already have changed the bytes and the
    // old range must not be served from them.
    WindowCount = 0;
    if (platform::ReadFileAt(File, position, Window.data(), static_cast<std::uint32_t>(Window.size()),
                             done) != 0) {
      return ReadAt(position, buffer, count);
    }
    WindowStart = position;
    WindowCount = done;
    // The file ended before count bytes. What did arrive stays in the window for smaller reads.
    if (done < count) return false;
  }
  std::memcpy(buffer, Window.data() + (position - WindowStart), count);
  return true;
}

// Finds the records first and judges them afterwards, so a missing required record can be
// explained by the place where the walk stopped. The header, compression and topic table records
// are required; the keyword index and titles may be absent.
TphFile::OpenStatus TphFile::Load(std::string& error) {
  if (platform::GetFileSize(File, FileSize_) != 0) {
    error = "cannot read the file";
    return OpenStatus::ReadFailed;
  }
  std::uint8_t prefix[TphPrefixSize] = {};
  // Reads no more than the file has, so a short file can still be told apart: without the stamp it
  // is NotTph, with the stamp but an incomplete prefix it is Damaged.
  auto have = static_cast<std::uint32_t>(FileSize_ < std::int64_t(TphPrefixSize) ? FileSize_ : TphPrefixSize);
  if (!ReadAt(0, prefix, have)) {
    error = "cannot read the file";
    return OpenStatus::ReadFailed;
  }
  if (have < TphStampLength || std::memcmp(prefix, TphStamp, TphStampLength) != 0) {
    error = "not a TPH help file";
    return OpenStatus::NotTph;
  }
  if (have < TphPrefixSize) {
    error = "the file ends inside its " + Decimal(TphPrefixSize) + "-byte prefix";
    return OpenStatus::Damaged;
  }
  if (prefix[23] != 0x00 || prefix[24] != 0x1A ||
      std::memcmp(prefix + TphSignatureOffset, TphSignature, TphSignatureLength) != 0 ||
      prefix[37] != 0x00 || prefix[TphFormatMarkOffset] != TphFormatMark) {
    Note(true, "the prefix after the stamp is not the TPH signature and format mark 0x34");
  }

  // The records before the first topic, in the order they come.
  struct Found {
    // Indexed by record kind. The walk leaves the loop on kinds above TitlesRecord before it uses
    // one as an index.
    bool Present = false;
    std::uint32_t Offset = 0;
    std::uint16_t Length = 0;
    std::uint32_t Extra = 0;       // further records of the kind
    std::uint32_t FirstExtra = 0;  // where the first of them is
  } found[7];
  std::string cut;             // why the walk stopped at a record cut short
  // This start value matches none of the kinds passed to missing, so the ordinary message is used
  // unless a record was cut.
  std::uint8_t cutKind = 0xFF;  // that record's kind
  // A required record that is missing because the file is cut inside it.
  auto missing = [&](std::uint8_t kind, std::string message) {
    return kind == cutKind ? cut : std::move(message);
  };
  (void)Window.Allocate(WindowSize);  // optional: without it every read goes to the file
  std::int64_t position = TphPrefixSize;
  while (position + std::int64_t(RecordHeadSize) <= FileSize_) {
    // These records come before every topic, and topics start below 16 MiB:
    // a walk past that reads nothing of use, and could take hours on a huge
    // (or sparse) file.
    if (position > MaxFilePosition) {
      Note(true, "no topic record starts before 16 MiB, where a TPH file's topic offsets end");
      break;
    }
    std::uint8_t head[RecordHeadSize];
    if (!ReadThrough(position, head, RecordHeadSize)) {
      error = "cannot read the file";
      return OpenStatus::ReadFailed;
    }
    std::uint8_t kind = head[0];
    std::uint16_t length = GetWord(head + 1);
    // The limit on position above keeps it within 32 bits.
    auto offset = static_cast<std::uint32_t>(position);
    // The first topic record ends the walk; topics are reached through their slots, not by
    // walking.
    if (kind == TextRecord || kind == CrossRefRecord) break;
    if (kind > TitlesRecord) {
      Note(true, "unknown record kind " + Decimal(kind) + " at " + HexOffset(offset));
      break;
    }
    // The length is checked before the record is noted as found, so the bodies read further down
    // lie inside the file. A cut record ends loading only if it was a required one.
    if (position + std::int64_t(RecordHeadSize) + length > FileSize_) {
      cut = std::string("the ") + KindName(kind) + " record at " + HexOffset(offset) +
            " runs past the end of the file";
      cutKind = kind;
      Note(true, cut);
      break;
    }
    // The first record of a kind is the one used; later ones are just counted for the note.
    if (found[kind].Present) {
      if (found[kind].Extra++ == 0) found[kind].FirstExtra = offset;
    } else {
      found[kind] = {true, offset, length};
    }
    // The length leaves out the three-byte head: a 9-byte header record at 40 is followed by a
    // record at 52, and a 15-byte one there by a record at 70.
    position += std::int64_t(RecordHeadSize) + length;
  }

  for (std::uint8_t kind = 0; kind <= TitlesRecord; ++kind) {
    if (found[kind].Extra == 0) continue;
    Note(true, Decimal(found[kind].Extra) + " more " + KindName(kind) + " record(s) after the first, from " +
                   HexOffset(found[kind].FirstExtra));
  }
  const Found& header = found[HeaderRecord];
  if (!header.Present || header.Length != HeaderSize) {
    error = header.Present ? "the header record is " + Decimal(header.Length) + " bytes, not 9"
                           : missing(HeaderRecord, "the file has no header record");
    return OpenStatus::Damaged;
  }
  const Found& compression = found[CompressionRecord];
  if (!compression.Present || compression.Length != CompressionTableSize) {
    error = compression.Present
                ? "the compression record is " + Decimal(compression.Length) + " bytes, not 15"
                : missing(CompressionRecord, "the file has no compression record");
    return OpenStatus::Damaged;
  }
  const Found& table = found[TopicTableRecord];
  if (!table.Present || table.Length < 2) {
    error = table.Present ? "the topic table record is " + Decimal(table.Length) + " bytes, too short for its count"
                          : missing(TopicTableRecord, "the file has no topic table");
    return OpenStatus::Damaged;
  }
  if (!ReadAt(header.Offset + RecordHeadSize, Header, HeaderSize) ||
      !ReadAt(compression.Offset + RecordHeadSize, Compression, CompressionTableSize)) {
    error = "cannot read the file";
    return OpenStatus::ReadFailed;
  }
  // Needs the compression record just read, and has to run before Decode, which looks codes up in
  // Steps.
  BuildSteps();
  std::uint8_t count[2];
  if (!ReadAt(table.Offset + RecordHeadSize, count, 2)) {
    error = "cannot read the file";
    return OpenStatus::ReadFailed;
  }
  SlotCount_ = GetWord(count);
  // The length must fit the count exactly: 100 topics need 2 + 300 = 302 bytes. Slot relies on
  // this, as it checks topic numbers against the count alone.
  if (table.Length != 2u + 3u * SlotCount_) {
    error = "the topic table record is " + Decimal(table.Length) + " bytes for " + Decimal(SlotCount_) +
            " topics";
    return OpenStatus::Damaged;
  }
  // Body, XrefBody and Decoded are allocated once and reused for every topic. ReadTopic does not
  // compare a record's length with them, so MaxRecordBody has to cover whatever a 16-bit length
  // can say.
  if (!Slots.Allocate(3u * SlotCount_) || !Body.Allocate(MaxRecordBody) ||
      !XrefBody.Allocate(MaxRecordBody) || !Decoded.Allocate(MaxTextLength)) {
    error = "not enough memory";
    return OpenStatus::NoMemory;
  }
  if (!ReadAt(table.Offset + RecordHeadSize + 2, Slots.data(), 3u * SlotCount_)) {
    error = "cannot read the file";
    return OpenStatus::ReadFailed;
  }
  // Other offsets are only noted, since the walk has already found the records where they are.
  if (header.Offset != HeaderRecordOffset || compression.Offset != CompressionRecordOffset ||
      table.Offset != TopicTableRecordOffset) {
    Note(true, "the header, compression and topic table records are not at offsets 40, 52 and 70, "
               "where viewers read them");
  }

  const Found& index = found[IndexRecord];
  if (!index.Present) {
    Note(true, "the file has no keyword index record");
  } else if (index.Length == 0) {
    Note(false, "the keyword index record is empty (length 0), which the Free Pascal IDE cannot load");
  } else {
    if (!IndexBody.Allocate(index.Length)) {
      error = "not enough memory";
      return OpenStatus::NoMemory;
    }
    if (!ReadAt(index.Offset + RecordHeadSize, IndexBody.data(), index.Length)) {
      error = "cannot read the file";
      return OpenStatus::ReadFailed;
    }
    ParseIndex();
  }
  // Titles come after the index because ParseTitles attaches them to entries already in Keywords_.
  // An empty titles record is accepted without a note.
  const Found& titles = found[TitlesRecord];
  if (!titles.Present) {
    Note(true, "the file has no titles record");
  } else if (titles.Length > 0) {
    if (!TitlesBody.Allocate(titles.Length)) {
      error = "not enough memory";
      return OpenStatus::NoMemory;
    }
    if (!ReadAt(titles.Offset + RecordHeadSize, TitlesBody.data(), titles.Length)) {
      error = "cannot read the file";
      return OpenStatus::ReadFailed;
    }
    ParseTitles();
  }
  return OpenStatus::Done;
}

// Steps[v], for the twelve bits v that follow in the code (the first code
// lowest): the characters they start with and how far they reach, when that
// is one or two table characters or one escaped character, none of them the
// end of text; else 0. Bits 0-15 hold the characters, 16-17 their count,
// 20 and up the nibbles used.
void TphFile::BuildSteps() {
  // The characters start after the first byte of the compression record. Example: v = 0x052 holds
  // code 2, then code 5. If both stand for characters, the step is chars[2] in the low byte,
  // chars[5] in the next, a count of 2 and 2 nibbles used.
  const std::uint8_t* chars = Compression + 1;
  for (std::uint32_t v = 0; v < 4096; ++v) {
    std::uint32_t first = v & 0xF;
    std::uint32_t second = (v >> 4) & 0xF;
    std::uint32_t step = 0;
    if (first < RunCode && chars[first] != TextEnd) {
      step = chars[first] | (1u << 16) | (1u << 20);
      // If the second code is not a plain character, the one-character step stands, and that code
      // comes first in the next lookup.
      if (second < RunCode && chars[second] != TextEnd) {
        step = chars[first] | (std::uint32_t(chars[second]) << 8) | (2u << 16) | (2u << 20);
      }
    } else if (first == EscapeCode && ((v >> 4) & 0xFF) != TextEnd) {
      // The eight bits after the escape code are the character itself, so the step uses all twelve
      // bits for one character.
      step = ((v >> 4) & 0xFF) | (1u << 16) | (3u << 20);
    }
    Steps[v] = step;
  }
}

// Keywords are stored as differences from the one before. The top three bits of an entry's first
// byte say how many characters to keep, the low five how many follow, and a two-byte target ends
// it. After "Read", the byte 0x82 with "Ln" keeps 4, adds 2 and gives "ReadLn", five bytes in all.
// If the record ends early, the keywords read so far are kept.
void TphFile::ParseIndex() {
  const std::uint8_t* body = IndexBody.data();
  const std::size_t length = IndexBody.size();
  if (length < 2) {
    Note(true, "the keyword index record is " + Decimal(length) + " byte long");
    return;
  }
  std::uint16_t entries = GetWord(body);
  std::size_t at = 2;
  std::string previous;
  for (std::uint32_t k = 0; k < entries; ++k) {
    // Counted from the start of the record's body, not of the file.
    auto offset = static_cast<std::uint32_t>(at);
    if (at >= length) {
      Note(true, "the keyword index record ends after " + Decimal(k) + " of its " + Decimal(entries) +
                     " keywords");
      return;
    }
    unsigned shared = body[at] >> 5;
    unsigned rest = body[at] & 0x1F;
    // Covers the name and the target together, so nothing below reads past the body.
    if (at + 1 + rest + 2 > length) {
      Note(true, "the keyword index record ends inside keyword " + Decimal(k + 1));
      return;
    }
    if (shared > previous.size()) {
      Note(true, "keyword " + Decimal(k + 1) + " shares " + Decimal(shared) +
                     " characters with a previous keyword of " + Decimal(previous.size()));
      // The keyword is kept with what the previous one can give, so that later entries still have
      // a name to build on.
      shared = static_cast<unsigned>(previous.size());
    }
    std::string name = previous.substr(0, shared);
    name.append(reinterpret_cast<const char*>(body + at + 1), rest);
    std::uint16_t target = GetWord(body + at + 1 + rest);
    at += 1 + rest + 2;
    Keywords_.push_back(Keyword{name, target, offset, {}});
    previous = std::move(name);
  }
  if (at != length) {
    Note(true, "the keyword index record has " + Decimal(length - at) + " bytes after its last keyword");
  }
}

// Each entry is a two-byte item number, a size byte, the text and a closing byte, so a 5-character
// title takes 9 bytes. The first entry is meant for the file itself, the others for keywords by
// their number in Keywords_.
void TphFile::ParseTitles() {
  const std::uint8_t* body = TitlesBody.data();
  const std::size_t length = TitlesBody.size();
  std::size_t at = 0;
  bool first = true;
  while (at < length) {
    // The first test must come first: it makes sure the size byte exists before the second one
    // reads it.
    if (at + 3 > length || at + 3 + body[at + 2] + 1 > length) {
      Note(true, "the titles record ends inside a title");
      return;
    }
    std::uint16_t entry = GetWord(body + at);
    std::uint8_t size = body[at + 2];
    if (body[at + 3 + size] != 0) Note(true, "a title in the titles record is not ended by 0x00");
    if (first) {
      if (entry == FileTitleItem) {
        FileTitle_.assign(reinterpret_cast<const char*>(body + at + 3), size);
      } else {
        // The text of such a first entry is dropped, even if its item is a valid keyword number.
        Note(true, "the titles record does not begin with the file's title");
      }
    } else if (entry == FileTitleItem || entry >= Keywords_.size()) {
      Note(true, "a title in the titles record belongs to no keyword (item " + Decimal(entry) + ")");
    } else {
      Keywords_[entry].Title.assign(reinterpret_cast<const char*>(body + at + 3), size);
    }
    first = false;
    // Moves on by the stated size even when the closing byte is not zero.
    at += 3u + size + 1u;
  }
}

// Nibbles are numbered from 0, the low half of each byte first.
bool TphFile::Decode(std::uint32_t size, std::string& error) {
  const std::uint8_t* chars = Compression + 1;
  const std::uint8_t* in = Body.data();
  std::uint8_t* out = Decoded.data();
  const std::uint32_t total = 2 * size;  // nibbles
  std::uint32_t at = 0;                  // the next nibble
  std::uint32_t length = 0;
  // Byte 0x52 yields 2, then 5.
  auto nibble = [&](std::uint32_t k) -> std::uint8_t {
    std::uint8_t b = in[k >> 1];
    return (k & 1) != 0 ? static_cast<std::uint8_t>(b >> 4) : static_cast<std::uint8_t>(b & 0x0F);
  };
  // Each pass takes as many plain codes as it can through Steps, then one code the slow way, then
  // returns to the fast path from the new nibble position.
  for (;;) {
    // The common codes through Steps: the code's next bits are kept in a
    // register, lowest first, refilled eight bytes at a time.
    std::uint64_t window = 0;
    std::uint32_t bits = 0;
    std::uint32_t next = at >> 1;  // the next byte to load
    // The slow path stopped in the middle of a byte, so only its high half is still to be read.
    if ((at & 1) != 0) {
      window = in[next++] >> 4;
      bits = 4;
    }
    for (;;) {
      if (size - next >= 8) {
        std::uint64_t more;
        std::memcpy(&more, in + next, sizeof more);
        if constexpr (std::endian::native == std::endian::big) more = __builtin_bswap64(more);
        // Bits of a byte that only partly fits are put in too but not counted. The next refill
        // puts the same bits in the same places, so they do no harm. With 4 bits held, 7 bytes are
        // counted, which makes 60.
        window |= more << bits;
        std::uint32_t taken = (63 - bits) >> 3;
        next += taken;
        bits += 8 * taken;
      } else {
        while (bits <= 56 && next < size) {
          window |= std::uint64_t(in[next++]) << bits;
          bits += 8;
        }
      }
      // At least 56 bits, so four steps of at most 12, unless near the end.
      std::uint32_t steps = 0;
      // Two bytes of room are required because both are written below even when the step holds one
      // character; the next write then replaces the spare one.
      for (; steps < 4 && bits >= 12 && MaxTextLength - length >= 2; ++steps) {
        std::uint32_t step = Steps[window & 0xFFF];
        // A run, the end of text or an escaped end of text is next; the slow path handles it.
        if (step == 0) break;
        out[length] = static_cast<std::uint8_t>(step);
        out[length + 1] = static_cast<std::uint8_t>(step >> 8);
        length += (step >> 16) & 3;
        std::uint32_t used = (step >> 20) * 4;
        window >>= used;
        bits -= used;
      }
      if (steps < 4) break;
    }
    // Turns the loaded bytes back into a nibble position by taking off what is still unread: 7
    // bytes loaded with 20 bits left gives 14 - 5 = 9.
    at = 2 * next - bits / 4;
    // Anything else one code at a time: a run, the end of text, the last
    // codes of the text.
    if (at >= total) {
      error = "the compressed text has no end-of-text code";
      return false;
    }
    std::uint8_t code = nibble(at++);
    std::uint8_t c = 0;
    std::uint32_t repeat = 1;
    bool whole = true;
    // A run is the run code, a length nibble and then the code of the repeated character. The
    // length nibble counts from MinRunLength, so 0 means the shortest run.
    if (code == RunCode) {
      whole = total - at >= 2;
      if (whole) {
        repeat = nibble(at++) + MinRunLength;
        code = nibble(at++);
      }
    }
    if (whole) {
      if (code < RunCode) {
        c = chars[code];
      } else {
        whole = total - at >= 2;
        if (whole) {
          // Low half first: nibbles 1 and 4 give 0x41.
          c = static_cast<std::uint8_t>(nibble(at) | (nibble(at + 1) << 4));
          at += 2;
        }
      }
    }
    if (!whole) {
      error = "the compressed text ends inside a code";
      return false;
    }
    // Tested on the decoded character, so the end counts whether it came from the table, an escape
    // or a run. It is not stored in the output.
    if (c == TextEnd) break;
    // Length stays at or below MaxTextLength, so the subtraction cannot wrap.
    if (repeat > MaxTextLength - length) {
      error = "the text is longer than " + Decimal(MaxTextLength) + " bytes";
      return false;
    }
    std::memset(out + length, c, repeat);
    length += repeat;
  }
  // Rounded up, because the end code may leave half a byte over: 5 nibbles use 3 bytes. That spare
  // half is ignored, but whole bytes left over are an error.
  std::uint32_t used = (at + 1) / 2;
  if (used < size) {
    error = "the compressed text has " + Decimal(size - used) + " bytes after its end";
    return false;
  }
  Length = length;
  return true;
}

// Follows the topic's slot to a text record and the cross-reference record right behind it, checks
// each length against the file before reading the body, and unpacks the text if needed. On failure
// records may be partly filled, so callers should use it only after true.
bool TphFile::ReadTopic(std::uint16_t topic, TopicRecords& records, std::string& error) {
  records = TopicRecords{};
  std::uint32_t offset = Slot(topic);
  if (offset == NoTopic) {
    error = "the file has no topic " + Decimal(topic);
    return false;
  }
  // Slots that share the record read last (aliases) take it as it is.
  if (LastReadValid && offset == LastRead.Offset) {
    records = LastRead;
    return true;
  }
  // The buffers are about to be overwritten. Should this read fail halfway, the next one must not
  // take LastRead as valid.
  LastReadValid = false;
  records.Offset = offset;
  // There must be room for at least two record heads, the text record's and the cross-reference
  // record's.
  if (offset < TphPrefixSize || std::int64_t(offset) + std::int64_t(2 * RecordHeadSize) > FileSize_) {
    error = "its text record at " + HexOffset(offset) + " lies outside the file";
    return false;
  }
  std::uint8_t head[RecordHeadSize];
  if (!ReadThrough(offset, head, RecordHeadSize)) {
    error = "its text record cannot be read";
    return false;
  }
  if (head[0] != TextRecord) {
    error = std::string("the record at ") + HexOffset(offset) + " is " +
            (head[0] > TitlesRecord ? "of unknown kind " + Decimal(head[0])
                                    : std::string("a ") + KindName(head[0]) + " record") +
            ", not a text record";
    return false;
  }
  records.TextBodySize = GetWord(head + 1);
  // A text record at 256 with a 50-byte body puts the cross-reference record at 256 + 3 + 50 =
  // 309.
  std::int64_t xref = std::int64_t(offset) + RecordHeadSize + records.TextBodySize;
  if (xref + std::int64_t(RecordHeadSize) > FileSize_) {
    error = "its text record runs past the end of the file";
    return false;
  }
  // The text record's length has been saved by now, so head can be reused for the second record.
  if (!ReadThrough(offset + RecordHeadSize, Body.data(), records.TextBodySize) ||
      !ReadThrough(xref, head, RecordHeadSize)) {
    error = "its text record cannot be read";
    return false;
  }
  if (head[0] != CrossRefRecord) {
    error = "its text record is not followed by a cross-reference record";
    return false;
  }
  records.XrefBodySize = GetWord(head + 1);
  if (xref + std::int64_t(RecordHeadSize) + records.XrefBodySize > FileSize_) {
    error = "its cross-reference record runs past the end of the file";
    return false;
  }
  if (!ReadThrough(xref + RecordHeadSize, XrefBody.data(), records.XrefBodySize)) {
    error = "its cross-reference record cannot be read";
    return false;
  }
  if (records.XrefBodySize != 0) {
    // A body too short for its own header takes count 0 and then fails the length check below. An
    // entirely empty body is accepted as no references.
    std::uint16_t count = records.XrefBodySize >= CrossRefHeaderSize ? GetWord(XrefBody.data() + 4) : 0;
    if (records.XrefBodySize != CrossRefHeaderSize + 2u * count) {
      error = "its cross-reference record is " + Decimal(records.XrefBodySize) + " bytes for " +
              Decimal(count) + " references";
      return false;
    }
    records.XrefCount = count;
    records.Xrefs = XrefBody.data() + CrossRefHeaderSize;
  }
  if (CompressionKind() == CompressionNibble) {
    if (!Decode(records.TextBodySize, error)) return false;
    records.Text = Decoded.data();
  } else {
    // Text that is not nibble-coded is used straight from Body, with the record's length as its
    // own.
    records.Text = Body.data();
    Length = records.TextBodySize;
  }
  records.Length = Length;
  // Stored only after all checks have passed, so topics that share this offset can reuse the
  // result without reading or decoding again.
  LastRead = records;
  LastReadValid = true;
  return true;
}

}  // namespace quombix::tph
