#pragma once
// The TPH help file builder. While the conversion runs it collects finished
// topics, each as a TextRecord and a CrossRefRecord appended to Store (a work
// stream of 32768-byte blocks that never uses the heap, written through a
// 32 KB collecting buffer when the heap has one to spare), counts their
// characters, and keeps a topic table of Store positions. WriteFile then
// writes the whole file (TphFileWriter): prefix, header, compression table,
// topic table, index and titles, and every stored topic again, compressed
// with a table fitted to all of them.
//
// The builder owns Store (after WriteFile: the output stream), its blocks,
// Index and Counter. A topic writer from NewTopic belongs to the caller until
// it is handed to EndTopic. The builder prints nothing and reports no stream
// errors through its operations; what would make the file unsound is
// latched in Fault (the first one wins), after which the builder stores and
// writes nothing more.

#include <cstdint>
#include <memory>

#include "platform/Heap.h"
#include "platform/PString.h"
#include "streams/Stream.h"
#include "writer/CharCounter.h"
#include "writer/CompressStream.h"
#include "writer/HelpWriter.h"
#include "writer/StringPool.h"
#include "writer/TphFormat.h"
#include "writer/TphTopicWriter.h"

namespace quombix {

// Why the builder could not make a sound file.
enum class WriterFault : std::uint8_t {
  None,
  WorkStream,           // a topic writer's stream or Store failed, or a stored topic cannot be read back
  Output,               // the output stream failed
  TopicTooLarge,        // FaultTopic's text or cross-reference record would reach 65536 bytes
  FileTooLarge,         // a record would start at or beyond 0xFFFFFF
  TooManyTopics,        // FaultTopic would need more than 21844 table slots
  TooManyIndexEntries,  // the index or titles record would reach 65536 bytes
};

class TphWriter : public HelpWriter {
 public:
  // An empty builder: Init must succeed before anything else is used. A
  // descendant (the converter's, which shows Progress) is made this way.
  TphWriter() = default;
  // Makes the builder's parts: its own Store, a copy of table, an empty
  // topic table of capacity 32 (Count 10), an empty keyword index over
  // strings (nullptr: the program-wide Pool) and, when one can be had, a
  // character counter. False when anything else cannot be made or title is
  // empty; what was made is then released, newest first, and the builder is
  // empty again.
  [[nodiscard]] bool Init(std::uint8_t formatFlag, const CompressionTable& table, const PString& title,
                          StringPool* strings = nullptr);
  // A new TphWriter after Init; nullptr, with everything released, when Init fails.
  static TphWriter* Create(std::uint8_t formatFlag, const CompressionTable& table, const PString& title,
                           StringPool* strings = nullptr);
  // A new, empty store as Init makes it: a work stream of 32768-byte blocks
  // that never uses the heap, behind a 32 KB collecting buffer when the heap
  // has one. nullptr when the work stream cannot be made.
  static quombix::Stream* CreateStore();

  // Count - 1.
  std::uint16_t HighestTopic() override;
  // A new topic writer (TphTopicWriter::Create), with the table slot for
  // topic made ready (ReadyTopic). nullptr, with the builder's data
  // unchanged, when the writer or the slot cannot be made, or a fault is
  // latched.
  TphTopicWriter* NewTopic(std::uint16_t topic, std::int32_t unused) override;
  // What NewTopic checks and prepares before it makes a writer: false when
  // a fault is latched (now: topic beyond 21843, TooManyTopics; Store in
  // error, WorkStream; Store already at 0xFFFFFF, FileTooLarge) or, with no
  // fault, when the slot cannot be allocated.
  bool ReadyTopic(std::uint16_t topic);
  // Ends the last line, counts the text's characters, and appends the text
  // (coded with Compression) and the list to Store (StoreTopic); the topic's
  // slot gets the TextRecord's position. The writer is destroyed in any
  // case. Nothing is stored, and the slot stays as it was, when a fault is
  // latched: the writer's stream or Store failed (WorkStream), a record body
  // would reach 65536 bytes (TopicTooLarge), Store reached 0xFFFFFF
  // (FileTooLarge), or the topic needs a slot beyond the limit
  // (TooManyTopics) or one that cannot be allocated (WorkStream).
  // REQUIRES: writer is a TphTopicWriter.
  void EndTopic(TopicWriter* writer) override;
  // EndTopic for a topic translated elsewhere, whose records (a TextRecord
  // of textSize bytes, uncoded, then a CrossRefRecord of listSize) lie laid
  // out in records; the same faults are latched. Its characters are counted
  // by the caller, which joins them to Counter. REQUIRES: Compression is
  // not of kind 2.
  void EndTopicRecords(std::uint16_t topic, const std::uint8_t* records, std::uint16_t textSize,
                       std::uint16_t listSize);
  void SetMainTopic(std::uint16_t topic) override;
  // Writes the file and takes out over as Store (the old Store is
  // destroyed). Stops at the first fault, which stays in Fault; with a fault
  // already latched it writes nothing. Out's own status is not cleared.
  void WriteFile(quombix::Stream* out) override;
  // The topic's slot (NoTopic when unassigned); 0 when topic >= Count.
  std::int32_t TopicPosition(std::uint16_t topic) override;

  // Replaces TopicTable by one of newCapacity slots (new slots NoTopic),
  // keeping Count and the first Count slots. False, nothing changed, when
  // it cannot be allocated. REQUIRES: newCapacity >= Count.
  bool GrowTopicTable(std::uint16_t newCapacity);

  std::uint16_t TopicCount() const;  // Count word of TopicTable
  std::uint16_t MainTopic() const;
  std::uint16_t MaxTextSize() const;

  std::unique_ptr<quombix::Stream> Store;   // stored topic records; the output after WriteFile
  HeapBlock FileStamp;                      // "TURBO PASCAL HELP FILE.", zero-terminated
  HeapBlock Signature;                      // "$*$* &&&&$*$", zero-terminated
  std::uint8_t FormatMark = TphFormatMark;  // byte 38 of the file
  std::uint8_t FormatFlag = 0;              // given at construction
  HeapBlock Header;                         // the 9-byte HeaderRecord body
  std::unique_ptr<CompressionTable> Compression;  // the table in force
  HeapBlock TopicTable;                     // uint16 Count, then TopicCapacity 3-byte slots
  std::uint16_t TopicCapacity = 0;          // slots in TopicTable
  PString Title;                            // the file title, 1 to 255 characters
  std::unique_ptr<CharCounter> Counter;     // statistics of the stored texts; may be absent

  WriterFault Fault = WriterFault::None;    // the first limit or failure met; sticky
  std::uint16_t FaultTopic = 0;             // the topic concerned, when there is one

 private:
  friend class TphFileWriter;

  // Latches the first fault only.
  void SetFault(WriterFault fault, std::uint16_t topic = 0);
  // Releases every part, newest first.
  void Clear();
  // The checks of a topic about to be stored, with textSize bytes of text
  // and a list of listSize: the fault they meet is latched and false
  // returned; else p is where it goes in Store and its slot is ready.
  bool PlaceTopic(std::uint16_t topic, std::int32_t textSize, std::uint32_t listSize, std::int32_t& p);
  void SetSlot(std::uint16_t topic, std::uint32_t position);
};

}  // namespace quombix
