#pragma once
// An independent reader of TPH help files for tests. It parses a whole file
// held in memory, checks every rule of the layout that a help viewer relies
// on, and exposes what it found as plain values. It shares no code with the
// product's writer: the nibble code is decoded here from scratch.
//
//   TphFile file;
//   std::string error = ReadTph(bytes, file);   // "" when the file is sound
//   ASSERT_EQ(error, "");
//   const TphTopic* t = file.TopicAt(2);         // nullptr for a NoTopic slot
//   EXPECT_EQ(t->Text, std::string("Hello\0", 6));
//
// Checked: the 40-byte prefix; HeaderRecord, CompressionRecord and
// TopicTableRecord at their fixed offsets with their fixed lengths (Count at
// least 10); IndexRecord (front coding: N at most 7 and at most the previous
// keyword's length; no empty keyword, which viewers cannot cope with) and
// TitlesRecord (file title first, entry numbers ascending and below the
// entry count, 0x00 after each title) in that order;
// for every distinct slot offset a TextRecord directly followed by its
// CrossRefRecord; the topic records lying back to back right after the
// titles, in file order, and the file ending exactly after the last one.
// Texts of kind 2 are decoded up to the end byte 0x01, which must be the
// last code, followed only by a zero high half when the last byte is half
// used; raw texts (any other kind) must not hold 0x01. In both, a non-empty
// text ends with the line end 0x00, the number of 0x02 bytes is twice the
// cross-reference count, and MaxTextSize is at least the longest text.

#include <array>
#include <cstdint>
#include <string>
#include <vector>


namespace quombix::test {

struct TphIndexEntry {
  std::string Keyword;   // the full keyword, front coding resolved
  std::uint8_t Shared;   // N: characters taken from the previous keyword
  std::uint16_t Topic;   // target topic number
};

struct TphTitle {
  std::uint16_t Entry;   // 0xFFFF for the file title, else an index entry number
  std::string Text;
};

struct TphTopic {
  std::uint32_t Offset = 0;           // file offset of the TextRecord's kind byte
  std::uint16_t StoredSize = 0;       // TextRecord body length as stored (compressed for kind 2)
  std::string Text;                   // the topic text byte code, without the end byte
  bool HasXrefBody = false;           // false for an empty CrossRefRecord body
  std::vector<std::uint16_t> Xrefs;   // cross-reference targets in text order
  std::vector<std::uint16_t> Topics;  // topic numbers whose slot holds Offset, ascending
};

struct TphFile {
  std::uint8_t FormatFlag = 0;
  std::uint16_t HeaderWord0 = 0;       // always 0
  std::uint16_t MainTopic = 0;
  std::uint16_t MaxTextSize = 0;
  std::uint8_t HeaderByte6 = 0;        // always 24
  std::uint8_t Width = 0;              // help window width in columns
  std::uint8_t HeaderByte8 = 0;        // always 0
  std::array<std::uint8_t, 15> Compression{};  // kind byte, then the codes 0..13
  std::vector<std::uint32_t> Slots;    // Count slots, 0xFFFFFF for NoTopic
  std::vector<TphIndexEntry> Index;    // in file order
  std::vector<TphTitle> Titles;        // in file order, file title first
  std::vector<TphTopic> Topics;        // distinct text records in file order
  std::uint32_t TitlesEnd = 0;         // offset right after the TitlesRecord

  // The record of topic t, or nullptr for NoTopic or t beyond Count.
  const TphTopic* TopicAt(std::uint16_t t) const;
  // The file title (the 0xFFFF item), or "" when there is none.
  std::string FileTitle() const;
  // The title item of index entry e, or nullptr.
  const TphTitle* TitleOf(std::uint16_t entry) const;
};

// Parses bytes into file. Returns "" when the file is sound, otherwise one
// line naming the first rule broken and where. file holds what was parsed
// up to that point.
std::string ReadTph(const std::vector<std::uint8_t>& bytes, TphFile& file);
// The same for a file on disk; an unreadable file is an error too.
std::string ReadTphFile(const std::string& path, TphFile& file);

// The lines of a topic text: split at each 0x00, which is dropped. A text
// that does not end in 0x00 gives its tail as a last line.
std::vector<std::string> TphLines(const std::string& text);

}  // namespace quombix::test
