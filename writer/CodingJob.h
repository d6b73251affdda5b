#pragma once
// Topics of the final write coded in one go, perhaps on another thread: the
// records of consecutive stored topics are read into the job's block as
// they are stored (text, then cross-reference list), each text is coded
// into a part of the block, and the records are then written out in order.
// A job of several short topics costs one hand-over to a pool thread, not one
// each. Coding touches nothing but the job and the table (no heap, no
// stream but its own), so a pool thread can run it while the caller fills or
// writes another job.

#include <cstdint>

#include "platform/Heap.h"
#include "writer/CompressStream.h"
#include "writer/TphFormat.h"
#include "writer/TphRecords.h"

namespace quombix {

class CodingJob : public HeapObject {
 public:
  static constexpr unsigned MaxTopics = 128;
  // Room for the stored records of a job's topics (those of one topic
  // reach a text and a list of 65535 bytes each) and for their coded texts
  // (one reaches a record body).
  static constexpr std::uint32_t StoredSize = 4 * MaxRecordBody;
  static constexpr std::uint32_t CodedSize = 2 * MaxRecordBody;
  static constexpr std::uint32_t BlockSize = StoredSize + CodedSize;

  // A group of topics that share one stored text, in the order of the final write.
  struct Topic {
    std::uint16_t First = 0;  // the group's places in that order, First..Last
    std::uint16_t Last = 0;
    bool Stored = false;      // the group has a stored text
    bool Read = false;        // its records were read from the store and are well-formed
    std::uint32_t Text = 0;   // where its text lies in the block
    std::uint16_t TextLength = 0;
    std::uint16_t ListLength = 0;  // its list follows the text
    std::uint32_t Coded = 0;       // where its coded text goes in the block
    std::uint32_t Room = 0;        // bytes it may code to
    std::uint16_t CodedLength = 0;
    TopicStoreResult Result = TopicStoreResult::Stored;  // of coding
    const std::uint8_t* List(const std::uint8_t* block) const { return block + Text + TextLength; }
  };

  // REQUIRES: block holds BlockSize bytes and outlives the job.
  CodingJob(std::uint8_t* block, const CompressionTable* table) : Block(block), Table(table) {}

  void Clear();
  // Whether a topic with this much stored text and list may join: always
  // into an empty job; else only while the job is short of EnoughText and
  // it fits beside the others. A text that could code to more than a record
  // body is coded alone, in a record body of room.
  bool Takes(std::uint16_t textLength, std::uint16_t listLength) const;
  bool Full() const { return Count == MaxTopics; }
  // The next topic, with room in the block for its text and list (at
  // Block + the result's Text), which the caller reads there.
  // REQUIRES: Takes(textLength, listLength).
  Topic& Add(std::uint16_t textLength, std::uint16_t listLength);
  // A group without a stored text, or whose records could not be read.
  // REQUIRES: !Full().
  Topic& AddEmpty();
  // Gives t, added last with no list, a list of listLength bytes after its
  // text. REQUIRES: the job took t with room for that list.
  void AddList(Topic& t, std::uint16_t listLength);

  // Codes every topic that was read (the pool's job).
  static void Code(void* job);

  std::uint8_t* const Block;
  const CompressionTable* const Table;
  Topic Topics[MaxTopics];
  unsigned Count = 0;

 private:
  // Characters of text that make a job worth a hand-over.
  static constexpr std::uint32_t EnoughText = 65536;

  std::uint32_t TextTotal = 0;  // characters of text in the job
  std::uint32_t StoredUsed = 0;
  std::uint32_t CodedUsed = 0;
};

}  // namespace quombix
