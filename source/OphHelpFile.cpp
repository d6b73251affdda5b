#include "source/OphHelpFile.h"

#include <bit>
#include <cstring>
#include <string_view>

#include "platform/LittleEndian.h"
#include "platform/Program.h"
#include "source/ConstructStatus.h"
#include "source/DecodeGroups.h"

namespace quombix {
namespace {

constexpr std::size_t EntryWindowSize = 4096;   // 682 topic table entries
constexpr std::size_t TextWindowSize = 32768;   // a few typical compressed texts
constexpr std::uint32_t CodeTableOffset = 18;
constexpr std::uint8_t EscapeCode = 15;

// directory + separator + name when that is an existing file. The join adds
// "/" unless the directory already ends in a separator of either kind.
bool TryIn(std::string_view directory, const PString& name, PString& found) {
  if (directory.empty()) return false;
  char last = directory.back();
  bool joined = last == '/' || last == '\\';
  std::size_t length = directory.size() + (joined ? 0 : 1) + name.size();
  if (length > PString::MaxLength) return false;
  PString candidate(directory);
  if (!joined) candidate.Append(std::string_view("/"));
  candidate.Append(name);
  if (!platform::IsExistingFile(candidate)) return false;
  found = candidate;
  return true;
}

}  // namespace

bool FindFile(const PString& name, PString& found) {
  if (name.empty()) return false;
  if (platform::IsExistingFile(name)) {
    found = name;
    return true;
  }
  // An absolute name says where the file is; joined to another directory it
  // would name some other file.
  if (name[0] == '/' || name[0] == '\\') return false;
  PString programDirectory;
  if (platform::ProgramDirectory(programDirectory) && TryIn(programDirectory.view(), name, found)) {
    return true;
  }
  std::string_view path;
  if (!platform::GetEnvironment("PATH", path)) return false;
  while (!path.empty()) {
    std::size_t end = path.find(platform::ListSeparator);
    std::string_view entry = path.substr(0, end);
    if (TryIn(entry, name, found)) return true;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return false;
}

OphHelpFile* OphHelpFile::Create(const PString& name) {
  PString found;
  if (!FindFile(name, found)) {
    ConstructStatus = StatusNotFound;
    return nullptr;
  }
  auto* file = new (std::nothrow) OphHelpFile();
  if (file == nullptr) {
    ConstructStatus = StatusNoMemory;
    return nullptr;
  }
  return Opened(file, file->Open(found));
}

OphHelpFile* OphHelpFile::CreateFromHandle(platform::FileHandle handle) {
  auto* file = new (std::nothrow) OphHelpFile();
  if (file == nullptr) {
    (void)platform::CloseFile(handle);
    ConstructStatus = StatusNoMemory;
    return nullptr;
  }
  file->File = handle;
  file->FileOpen = true;
  return Opened(file, file->Load());
}

OphHelpFile* OphHelpFile::Opened(OphHelpFile* file, std::uint16_t status) {
  ConstructStatus = status;
  if (status == 0) return file;
  delete file;
  return nullptr;
}

OphHelpFile::~OphHelpFile() {
  if (FileOpen) (void)platform::CloseFile(File);
}

std::uint16_t OphHelpFile::Open(const PString& fileName) {
  std::uint16_t code = platform::OpenRead(fileName, File);
  if (code != 0) return code;
  FileOpen = true;
  return Load();
}

std::uint16_t OphHelpFile::Load() {
  std::uint16_t code = platform::GetFileSize(File, FileSize);
  if (code != 0) return code;
  code = ReadBytes(0, Header, HeaderSize);
  if (code != 0) return code;
  if (std::memcmp(Header, "OPH1", 4) != 0) return StatusNotOph;
  TopicCount_ = GetWord(Header + 4);
  IndexCount_ = GetWord(Header + 8);
  NameBlockSize = GetWord(Header + 10);
  // Both buffers hold the largest text the 16-bit sizes allow, so no header
  // value can make a topic overrun them.
  if (!Compressed.Allocate(MaxTextLength) || !Decoded.Allocate(MaxTextLength)) {
    return StatusNoMemory;
  }
  std::uint32_t offset = HeaderSize;
  code = LoadSection(NameOffsets, offset, 2u * TopicCount_);
  if (code != 0) return code;
  offset += 2u * TopicCount_;
  code = LoadSection(Names, offset, NameBlockSize);
  if (code != 0) return code;
  offset += NameBlockSize;
  code = LoadSection(IndexTable, offset, 2u * IndexCount_);
  if (code != 0) return code;
  // Optional: without them every read goes to the file.
  (void)Entries.Bytes.Allocate(EntryWindowSize);
  (void)Texts.Bytes.Allocate(TextWindowSize);
  return 0;
}

std::uint16_t OphHelpFile::LoadSection(HeapBlock& block, std::uint32_t offset, std::uint32_t size) {
  if (size == 0) return 0;
  if (!block.Allocate(size)) return StatusNoMemory;
  return ReadBytes(offset, block.data(), size);
}

std::uint16_t OphHelpFile::ReadBytes(std::int64_t position, std::uint8_t* buffer, std::uint32_t count) const {
  std::uint32_t done = 0;
  std::uint16_t code = platform::ReadFileAt(File, position, buffer, count, done);
  if (code != 0) return code;
  return done == count ? 0 : platform::DosReadPastEnd;
}

std::uint16_t OphHelpFile::ReadThrough(Window& window, std::int64_t position, std::uint8_t* buffer,
                                       std::uint32_t count) {
  if (count > window.Bytes.size()) return ReadBytes(position, buffer, count);
  if (position < window.Start || position + count > window.Start + window.Count) {
    std::uint32_t done = 0;
    window.Count = 0;
    if (platform::ReadFileAt(File, position, window.Bytes.data(),
                             static_cast<std::uint32_t>(window.Bytes.size()), done) != 0) {
      return ReadBytes(position, buffer, count);  // the error, if any, of the exact range
    }
    window.Start = position;
    window.Count = done;
    if (done < count) return platform::DosReadPastEnd;
  }
  std::memcpy(buffer, window.Bytes.data() + (position - window.Start), count);
  return 0;
}

std::uint32_t OphHelpFile::TopicTableOffset() const {
  return HeaderSize + 2u * TopicCount_ + NameBlockSize + 2u * IndexCount_;
}

std::uint16_t OphHelpFile::ReadEntry(std::uint16_t topic, std::uint32_t& offset, std::uint16_t& size) {
  std::uint8_t entry[TopicEntrySize] = {};
  std::uint16_t code =
      ReadThrough(Entries, TopicTableOffset() + TopicEntrySize * (topic - 1u), entry, TopicEntrySize);
  offset = GetLong(entry);
  size = GetWord(entry + 4);
  return code;
}

bool OphHelpFile::TopicPresent(std::uint16_t topic) {
  if (topic == 0 || topic > TopicCount_) return false;
  std::uint32_t offset = 0;
  std::uint16_t size = 0;
  return ReadEntry(topic, offset, size) == 0 && offset != NoText;
}

bool OphHelpFile::TopicLoadable(std::uint16_t topic) {
  if (topic == 0 || topic > TopicCount_) return false;
  std::uint32_t offset = 0;
  std::uint16_t size = 0;
  if (ReadEntry(topic, offset, size) != 0 || offset == NoText) return false;
  if (size == 0) return true;
  if (std::int64_t{offset} + size > FileSize) return false;
  // A byte holds two codes and a code yields at most one character.
  if (2u * size <= MaxTextLength) return true;
  return LoadTopic(topic) == 0;
}

std::uint16_t OphHelpFile::LoadTopic(std::uint16_t topic) {
  TextLength_ = 0;
  if (topic == 0 || topic > TopicCount_) return StatusNoText;
  std::uint32_t offset = 0;
  std::uint16_t size = 0;
  std::uint16_t code = ReadEntry(topic, offset, size);
  if (code != 0) return static_cast<std::uint16_t>(StatusReadClass + code);
  if (offset == NoText) return StatusNoText;
  if (size == 0) return 0;
  code = ReadThrough(Texts, offset, Compressed.data(), size);
  if (code != 0) return static_cast<std::uint16_t>(StatusReadClass + code);
  if (!DecodeText(Compressed.data(), size, Decoded.data(), TextLength_)) {
    TextLength_ = 0;
    return StatusTextTooLong;
  }
  return 0;
}

std::uint16_t OphHelpFile::TextExtent(std::uint16_t topic, std::uint32_t& offset, std::uint16_t& size) {
  offset = NoText;
  size = 0;
  if (topic == 0 || topic > TopicCount_) return StatusNoText;
  std::uint16_t code = ReadEntry(topic, offset, size);
  if (code != 0) return static_cast<std::uint16_t>(StatusReadClass + code);
  return 0;
}

// The bulk goes 32 codes at a time where the processor can (DecodeGroups).
// The rest is taken from a 64-bit buffer, lowest first, two codes at a time:
// two table characters; or an escape first, whose character is the two codes
// after it; or a table character and then an escape. The few bytes at the end
// of the text, and a text that reaches the longest length, go through the
// plain code reader, which starts where the buffer stopped (always between
// two characters).
bool OphHelpFile::DecodeText(const std::uint8_t* in, std::uint32_t size, std::uint8_t* out,
                             std::uint16_t& textLength) const {
  const std::uint8_t* table = Header + CodeTableOffset;  // 16 entries; the 16th is never a character
  const GroupsDecoded groups = DecodeGroups(in, size, table, out, MaxTextLength);
  std::uint32_t length = groups.Length;

  const std::uint32_t resume = 2 * groups.Bytes + groups.Skip;  // the next code
  std::uint64_t bits = 0;             // codes not yet decoded, the next one lowest
  unsigned held = 0;                  // bits in `bits`
  std::uint32_t next = resume / 2;    // the next byte to load
  if (resume % 2 != 0) {
    bits = in[next++] >> 4;
    held = 4;
  }
  while (next + 8 <= size && length + 6 <= MaxTextLength) {
    std::uint64_t word;
    std::memcpy(&word, in + next, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    bits |= word << held;
    next += (63 - held) >> 3;
    held |= 56;
    // Three steps of at most 16 bits; 56 are held. Each stores two bytes, the
    // second of which is kept only when two characters were made.
    // Selections are masks, not branches: escapes are too frequent and too
    // irregular to predict.
    for (int step = 0; step < 3; ++step) {
      const unsigned first = bits & 0x0F;
      const unsigned second = (bits >> 4) & 0x0F;
      const unsigned escapeFirst = first == EscapeCode;
      const unsigned escapeSecond = (second == EscapeCode) & (escapeFirst ^ 1u);
      const unsigned maskFirst = 0u - escapeFirst;
      const unsigned maskSecond = 0u - escapeSecond;
      const unsigned c0 = (static_cast<unsigned>(bits >> 4) & maskFirst) | (table[first] & ~maskFirst);
      const unsigned c1 = (static_cast<unsigned>(bits >> 8) & maskSecond) | (table[second] & ~maskSecond);
      out[length] = static_cast<std::uint8_t>(c0);
      out[length + 1] = static_cast<std::uint8_t>(c1);
      length += 2 - escapeFirst;
      const unsigned used = 8 + 4 * escapeFirst + 8 * escapeSecond;
      bits >>= used;
      held -= used;
    }
  }

  // 0: expecting a code; 1: expecting an escape's low half; 2: its high half.
  unsigned escape = 0;
  std::uint8_t low = 0;
  for (std::uint32_t q = 2 * next - held / 4; q < 2 * size; ++q) {
    const std::uint8_t byte = in[q / 2];
    const auto code = static_cast<std::uint8_t>(q % 2 == 0 ? byte & 0x0F : byte >> 4);
    if (escape == 0) {
      if (code != EscapeCode) {
        if (length >= MaxTextLength) return false;
        out[length++] = table[code];
      } else {
        escape = 1;
      }
    } else if (escape == 1) {
      low = code;
      escape = 2;
    } else {
      if (length >= MaxTextLength) return false;
      out[length++] = static_cast<std::uint8_t>(low | (code << 4));
      escape = 0;
    }
  }
  // An escape cut off by the end of the text yields nothing.
  textLength = static_cast<std::uint16_t>(length);
  return true;
}

bool OphHelpFile::LocateName(std::uint16_t topic, std::uint32_t& offset, std::uint32_t& length) const {
  if (topic == 0 || topic > TopicCount_) return false;
  offset = GetWord(NameOffsets.data() + 2u * (topic - 1u));
  if (offset == NoName || offset >= NameBlockSize) return false;
  length = static_cast<std::uint8_t>(~Names.data()[offset]) & 0x7Fu;
  return offset + 1 + length <= NameBlockSize;
}

std::uint16_t OphHelpFile::NameOffset(std::uint16_t topic) const {
  if (topic == 0 || topic > TopicCount_) return NoName;
  return GetWord(NameOffsets.data() + 2u * (topic - 1u));
}

bool OphHelpFile::NameReadable(std::uint16_t topic) const {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  return LocateName(topic, offset, length);
}

bool OphHelpFile::TopicIndexed(std::uint16_t topic) const {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  if (!LocateName(topic, offset, length)) return false;
  return (Names.data()[offset] & 0x80) != 0;
}

std::uint16_t OphHelpFile::TopicName(std::uint16_t topic, PString& name) const {
  name.Clear();
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  if (!LocateName(topic, offset, length)) return 0;
  const std::uint8_t* stored = Names.data() + offset + 1;
  for (std::uint32_t i = 0; i < length; ++i) name.Append(static_cast<std::uint8_t>(~stored[i]));
  return 0;
}

std::uint16_t OphHelpFile::IndexEntryTopic(std::uint16_t k) const {
  if (k == 0 || k > IndexCount_) return 0;
  return GetWord(IndexTable.data() + 2u * (k - 1u));
}

PString OphHelpFile::IndexEntryName(std::uint16_t k) const {
  PString name;
  (void)TopicName(IndexEntryTopic(k), name);
  return name;
}

}  // namespace quombix
