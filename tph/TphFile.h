#pragma once
// Read access to one TPH help file for qhelp: the prefix, the records before
// the topics (header, compression table, topic table, keyword index,
// titles), and the topics' texts and cross-reference lists, read and decoded
// one topic at a time.
//
// Nothing in the file is trusted: every record's kind and length, every
// offset, count and keyword is checked against the file's size and the
// record that holds it, and the decoder never writes past its buffer. What
// is wrong but does not stop the reading is kept in Problems() for the
// checker; Open fails only when the file is not a TPH file or its header,
// compression table or topic table cannot be read. Buffers come from the
// platform heap; the object owns the handle and closes it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Heap.h"

namespace quombix::tph {

struct Keyword {
  std::string Name;           // the keyword's bytes, front coding undone
  std::uint16_t Target = 0;   // topic number
  std::uint32_t Offset = 0;   // file offset of the entry
  std::string Title;          // the entry's title from the titles record; empty: none
};

// A problem of the file as a whole, found while opening it.
struct FileProblem {
  bool Error = true;     // false: the file is sound but a viewer may not load it
  std::string Message;
};

// One topic as read from the file.
struct TopicRecords {
  std::uint32_t Offset = 0;         // file offset of the TextRecord
  std::uint16_t TextBodySize = 0;   // L of the TextRecord (compressed size when kind 2)
  std::uint16_t XrefBodySize = 0;   // L of the CrossRefRecord
  const std::uint8_t* Text = nullptr;  // decoded text, valid until the next ReadTopic
  std::uint32_t Length = 0;         // bytes of Text
  std::uint16_t XrefCount = 0;      // targets in the cross-reference list
  const std::uint8_t* Xrefs = nullptr;  // XrefCount 16-bit little-endian targets
};

class TphFile : public HeapObject {
 public:
  static constexpr std::uint32_t MaxTextLength = 65535;  // longest decoded text accepted
  static constexpr std::uint32_t MinViewerFileSize = 128;
  static constexpr std::uint32_t ViewerTextPositionLimit = 0x800000;  // 8 MiB
  static constexpr std::uint32_t ViewerTextLengthLimit = 65534;

  enum class OpenStatus : std::uint8_t {
    Done,
    NotTph,       // the file does not start with the TPH stamp
    Damaged,      // a record the file cannot be read without is missing or broken
    ReadFailed,
    NoMemory,
  };

  // Takes over handle (closed on failure too). On failure error says why in one line.
  static std::unique_ptr<TphFile> Open(platform::FileHandle handle, OpenStatus& status,
                                       std::string& error);
  ~TphFile();
  TphFile(const TphFile&) = delete;
  TphFile& operator=(const TphFile&) = delete;

  std::int64_t FileSize() const { return FileSize_; }
  std::uint16_t MainTopic() const;
  std::uint16_t MaxTextSize() const;
  std::uint8_t Width() const;
  std::uint8_t CompressionKind() const { return Compression[0]; }
  std::uint16_t SlotCount() const { return SlotCount_; }
  // The slot's file offset, NoTopic when the topic is absent or beyond the table.
  std::uint32_t Slot(std::uint16_t topic) const;
  bool TopicPresent(std::uint16_t topic) const;
  const std::vector<Keyword>& Keywords() const { return Keywords_; }
  const std::string& FileTitle() const { return FileTitle_; }
  const std::vector<FileProblem>& Problems() const { return Problems_; }

  // Reads and decodes the topic. false: error says what is wrong (the record,
  // its length, the compressed code, the cross-reference list, a read). A
  // topic whose slot names the record read last is not read again.
  [[nodiscard]] bool ReadTopic(std::uint16_t topic, TopicRecords& records, std::string& error);

 private:
  TphFile() = default;
  OpenStatus Load(std::string& error);
  // Reads count bytes at position; false on a failed or short read.
  bool ReadAt(std::int64_t position, std::uint8_t* buffer, std::uint32_t count);
  // The same through the read window, for the topic records read in order.
  bool ReadThrough(std::int64_t position, std::uint8_t* buffer, std::uint32_t count);
  void BuildSteps();
  void ParseIndex();
  void ParseTitles();
  bool Decode(std::uint32_t size, std::string& error);
  void Note(bool error, std::string message) { Problems_.push_back({error, std::move(message)}); }

  platform::FileHandle File = platform::NoHandle;
  std::int64_t FileSize_ = 0;
  std::uint8_t Header[9] = {};
  std::uint8_t Compression[15] = {};
  std::uint32_t Steps[4096] = {};  // the decoder's table, see BuildSteps
  std::uint16_t SlotCount_ = 0;
  HeapBlock Slots;       // SlotCount_ 3-byte offsets
  HeapBlock IndexBody;   // the IndexRecord body, when there is one
  HeapBlock TitlesBody;  // the TitlesRecord body, when there is one
  HeapBlock Body;        // the current TextRecord's body
  HeapBlock XrefBody;    // the current CrossRefRecord's body
  HeapBlock Decoded;     // the current decoded text
  HeapBlock Window;      // recent file bytes; empty: reads go to the file
  std::int64_t WindowStart = 0;
  std::uint32_t WindowCount = 0;
  std::vector<Keyword> Keywords_;
  std::string FileTitle_;
  std::vector<FileProblem> Problems_;
  std::uint32_t Length = 0;  // bytes of the current decoded text
  TopicRecords LastRead;     // what the buffers hold, when LastReadValid
  bool LastReadValid = false;
};

// "0x1A2B3C": the form in which messages give file offsets.
std::string HexOffset(std::uint32_t offset);

}  // namespace quombix::tph
