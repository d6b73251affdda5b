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
// Faults are latched in the builder (the first one wins) and end the write.
// The builder's Store stays the work store throughout; the output is the
// caller's.

#include <cstdint>
#include <memory>

#include "platform/Heap.h"
#include "streams/MemoryStream.h"
#include "streams/Stream.h"
#include "writer/CompressStream.h"
#include "writer/TphWriter.h"

namespace quombix {

class TphFileWriter {
 public:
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
  bool CopyStoredTopic(std::uint16_t topic, std::int32_t position);
  bool OutputHealthy();

  TphWriter& Builder;
  Stream& Out;
  std::unique_ptr<CompressionTable> NewTable;  // fitted to the counts; absent without them
  HeapBlock CodeBlock;                         // where a topic is coded before it is written
  std::unique_ptr<MemoryStream> CodeBuffer;    // over CodeBlock; absent without the memory
};

}  // namespace quombix
