#pragma once
// Read access to one POPHELP help file ("OPH1"): its header, the name offsets,
// names and index table (loaded whole when the file is opened), and the topic
// texts, decoded from their 4-bit code one topic at a time. The topic table
// itself stays on disk; its entries and the texts are read through two
// windows (when the heap has room for them), so that topics taken in order
// cost a file read per window rather than two per topic. Every answer is the
// one a read of exactly the bytes asked for would give.
//
// The object owns the open file and every buffer. Nothing in the file is
// trusted: sizes and offsets from the header or the tables can never make it
// read or write outside its buffers. The compressed text is read into one
// buffer and decoded into another, both sized for the 16-bit limits, so a
// topic decodes correctly whatever the header's TopicBufferSize says. The
// reader prints nothing; failures are status values (see ConstructStatus.h).

#include <cstdint>

#include "platform/FileSystem.h"
#include "platform/Heap.h"
#include "platform/PString.h"

namespace quombix {

// Looks for `name`: as given, then (unless it is absolute) in the running
// program's directory, then in each non-empty PATH entry in order. `found` receives the first spelling that
// denotes an existing file (not a directory). false when none does (or the
// name is empty). A candidate longer than 255 characters is skipped rather
// than cut, so a cut name can never match some other file.
bool FindFile(const PString& name, PString& found);

class OphHelpFile final : public HeapObject {
 public:
  static constexpr std::uint32_t HeaderSize = 34;
  static constexpr std::uint32_t TopicEntrySize = 6;
  static constexpr std::uint16_t NoName = 0xFFFF;        // name offset of a topic without a name
  static constexpr std::uint32_t NoText = 0xFFFFFFFF;    // text offset of an unused topic number
  static constexpr std::uint32_t MaxTextLength = 65535;  // longest decoded text accepted

  // Finds (FindFile), opens and checks the file and loads its tables. The
  // name is used whole, never cut. On success ConstructStatus is 0;
  // on failure the result is nullptr, everything made so far is released and
  // ConstructStatus holds 2 (not found), 8 (no memory), 8220 (not "OPH1") or
  // the I/O code of the failed open, seek or read (100 for a file too short
  // for its header or one of its tables).
  static OphHelpFile* Create(const PString& name);
  // The same over a file the caller has already opened for reading; the
  // reader takes the handle over (and closes it, also when it fails).
  static OphHelpFile* CreateFromHandle(platform::FileHandle handle);
  ~OphHelpFile();
  OphHelpFile(const OphHelpFile&) = delete;
  OphHelpFile& operator=(const OphHelpFile&) = delete;

  std::uint16_t TopicCount() const { return TopicCount_; }
  std::uint16_t IndexCount() const { return IndexCount_; }
  std::uint8_t TextWidth() const { return Header[14]; }
  // The file's size when it was opened.
  std::int64_t FileBytes() const { return FileSize; }

  // 1 <= topic <= TopicCount and its topic table entry is not FFFFFFFF. Any
  // other number is false without touching the file; a failed read is false.
  bool TopicPresent(std::uint16_t topic);
  // The topic has a readable name whose stored length byte has bit 7 set.
  bool TopicIndexed(std::uint16_t topic) const;

  // Whether LoadTopic(topic) will succeed as the file stands: present, its
  // text wholly inside the file, and (for a text that could decode to more
  // than 65535 bytes, which only decoding shows) not too long. Only a read
  // error or a file changed since can make a loadable topic fail later.
  bool TopicLoadable(std::uint16_t topic);

  // Reads and decodes the topic. 0: TopicText/TextLength give the text until
  // the next LoadTopic. Otherwise the text is empty and the status is
  // 10000 + I/O code (100 when the entry or the text lies past the end of the
  // file), 18221 (no text, or a number outside 1..TopicCount) or 18222 (the
  // decoded text would be longer than 65535 bytes).
  [[nodiscard]] std::uint16_t LoadTopic(std::uint16_t topic);
  const std::uint8_t* TopicText() const { return Decoded.data(); }
  std::uint16_t TextLength() const { return TextLength_; }

  // LoadTopic in parts, for a caller that decodes topics on other threads.
  // TextExtent reads the topic's table entry (on the caller's thread, like
  // LoadTopic): 0, or the status LoadTopic would give; offset NoText when the
  // topic has no text. ReadBytes and DecodeText touch nothing but the open
  // file (by position) and the header, so other threads may call them while
  // this one goes on using the reader.
  [[nodiscard]] std::uint16_t TextExtent(std::uint16_t topic, std::uint32_t& offset, std::uint16_t& size);
  // The count bytes at position: 0, or the I/O code (DosReadPastEnd when
  // the file ends first).
  [[nodiscard]] std::uint16_t ReadBytes(std::int64_t position, std::uint8_t* buffer, std::uint32_t count) const;
  // Decodes size compressed bytes into out (MaxTextLength bytes of room);
  // false when the text would be longer than that.
  [[nodiscard]] bool DecodeText(const std::uint8_t* in, std::uint32_t size, std::uint8_t* out,
                                std::uint16_t& length) const;

  // The topic's decoded name (at most 127 characters); empty when the topic
  // has none, lies outside 1..TopicCount, or its name does not lie wholly
  // inside the name block. Always 0.
  std::uint16_t TopicName(std::uint16_t topic, PString& name) const;
  // The topic's entry in the name offset table as stored (NoName for a
  // number outside 1..TopicCount); it may point outside the name block.
  std::uint16_t NameOffset(std::uint16_t topic) const;
  // The entry points at a name lying wholly inside the name block.
  bool NameReadable(std::uint16_t topic) const;
  // Entry k (1 <= k <= IndexCount) of the index table; 0 for any other k.
  std::uint16_t IndexEntryTopic(std::uint16_t k) const;
  // The name of topic IndexEntryTopic(k); empty for a topic outside 1..TopicCount.
  PString IndexEntryName(std::uint16_t k) const;

  std::uint8_t Header[HeaderSize] = {};  // the file's header as read

 private:
  OphHelpFile() = default;
  std::uint16_t Open(const PString& fileName);
  std::uint16_t Load();
  // The factories' result: file once it opened with status 0; else nullptr,
  // file destroyed. ConstructStatus becomes status either way.
  static OphHelpFile* Opened(OphHelpFile* file, std::uint16_t status);
  std::uint16_t LoadSection(HeapBlock& block, std::uint32_t offset, std::uint32_t size);
  // Bytes of the file kept from one larger read.
  struct Window {
    HeapBlock Bytes;          // empty: reads go straight to the file
    std::int64_t Start = 0;   // file position of Bytes[0]
    std::uint32_t Count = 0;  // bytes of Bytes that hold the file's contents
  };
  // ReadBytes, served from the window, which is refilled from position when the
  // bytes lie outside it. A failed refill gives way to a plain ReadBytes.
  std::uint16_t ReadThrough(Window& window, std::int64_t position, std::uint8_t* buffer,
                            std::uint32_t count);
  // Where the topic's name lies in the name block; false when it has no
  // readable name.
  bool LocateName(std::uint16_t topic, std::uint32_t& offset, std::uint32_t& length) const;
  std::uint32_t TopicTableOffset() const;
  // Reads the topic's table entry: 0 or the I/O code.
  std::uint16_t ReadEntry(std::uint16_t topic, std::uint32_t& offset, std::uint16_t& size);

  platform::FileHandle File = platform::NoHandle;
  bool FileOpen = false;
  std::int64_t FileSize = 0;       // bytes of the file when it was opened
  std::uint16_t TopicCount_ = 0;   // T
  std::uint16_t IndexCount_ = 0;   // I
  std::uint16_t NameBlockSize = 0; // N
  HeapBlock NameOffsets;           // T words: offset of each topic's name, or FFFF
  HeapBlock Names;                 // N bytes of encoded names
  HeapBlock IndexTable;            // I words: topic numbers in index order
  HeapBlock Compressed;            // room for the largest compressed text (65535 bytes)
  HeapBlock Decoded;               // room for the longest decoded text (65535 bytes)
  std::uint16_t TextLength_ = 0;   // bytes of the text loaded last
  Window Entries;                  // topic table entries
  Window Texts;                    // compressed texts
};

}  // namespace quombix
