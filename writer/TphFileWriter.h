#pragma once
// The TPH builder's final write: the whole file from what the builder
// collected. Header and topic table go first as placeholders (the initial
// compression table, Store positions), then the index and titles records,
// then every stored topic in the order it was stored: read back from Store
// and stored again into the output, coded with a table fitted to all topics
// (StoreTopic), or copied as stored when there are no character counts.
// Topics that share a stored text are written once. Last, header and topic
// table are rewritten in place with their final values.
//
// Coded topics are read from Store in coding jobs and coded a few jobs
// ahead of the one being written: on the pool's threads when they pay, else
// on this one. The bytes are
// those of coding each topic as it is written, which is what happens when
// the memory for the jobs cannot be had.
//
// Faults are latched in the builder (the first one wins) and end the write.
// The builder's Store stays the work store throughout; the output is the
// caller's.

#include <cstdint>
#include <memory>

#include "platform/Heap.h"
#include "streams/MemoryStream.h"
#include "streams/Stream.h"
#include "writer/CodingJob.h"
#include "writer/CompressStream.h"
#include "writer/TphWriter.h"

namespace quombix {

class TopicsByPosition;

class TphFileWriter {
 public:
  // Bytes of the store read at a time in the final write.
  static constexpr std::size_t StoreWindowSize = 65536;

  // REQUIRES: out is new, empty and at position 0; builder has no fault.
  TphFileWriter(TphWriter& builder, Stream& out) : Builder(builder), Out(out) {}
  TphFileWriter(const TphFileWriter&) = delete;
  TphFileWriter& operator=(const TphFileWriter&) = delete;

  // Writes the file; afterwards the builder's Compression is the table the
  // texts were coded with. False when a fault was latched.
  bool Write();

 private:
  // Each returns false when it latched a fault.
  bool WriteHeader();
  bool WriteTopicTable();
  bool WriteIndexRecord();
  bool WriteTitlesRecord();
  bool WriteTopics();
  // One stored topic into Out: stored again with NewTable, or copied.
  bool WriteStoredTopic(std::uint16_t topic, std::int32_t position);
  // A topic of a coding job into Out.
  bool WriteJobTopic(const CodingJob& job, const CodingJob::Topic& topic, TopicsByPosition& order);
  bool CopyStoredTopic(std::uint16_t topic, std::int32_t position);
  // The topics, coded in jobs ahead (on the pool's threads when they pay)
  // while earlier ones are written; false, with nothing written, when the
  // jobs cannot be had.
  bool WriteTopicsAhead(TopicsByPosition& order, std::uint16_t n);
  // The topics one at a time, each coded as it is written.
  void WriteTopicsInTurn(TopicsByPosition& order, std::uint16_t n);
  // The last place in the order of the group of topics from i on that share
  // one stored position.
  std::uint16_t GroupEnd(TopicsByPosition& order, std::uint16_t n, std::uint16_t i);
  // Whether a topic may start at outPos; else latches FileTooLarge.
  bool PositionFits(std::int32_t outPos, std::uint16_t topic);
  // After a group: its slots point at outPos (-1: it had no stored text),
  // and the progress is shown.
  void FinishGroup(TopicsByPosition& order, std::uint16_t first, std::uint16_t last, std::int32_t outPos);
  // Latches the fault of a StoreTopic result; true for Stored.
  bool Latch(TopicStoreResult result, std::uint16_t topic);
  bool OutputHealthy();

  TphWriter& Builder;
  Stream& Out;
  std::unique_ptr<CompressionTable> NewTable;  // fitted to the counts; absent without them
  HeapBlock CodeBlock;                         // where a topic is coded before it is written
  std::unique_ptr<MemoryStream> CodeBuffer;    // over CodeBlock; absent without the memory
};

}  // namespace quombix
