#pragma once
// The format-neutral help file builder: what a converter needs to collect
// topics and index entries and write one help file. A format descendant
// decides the file layout; it creates Index, which the base holds. The
// virtual operations are in the order that every descendant keeps.

#include <cstdint>
#include <memory>

#include "platform/PString.h"
#include "streams/Stream.h"
#include "writer/KeywordIndex.h"
#include "writer/TopicWriter.h"

namespace quombix {

class HelpWriter : public HeapObject {
 public:
  HelpWriter() = default;
  HelpWriter(const HelpWriter&) = delete;
  HelpWriter& operator=(const HelpWriter&) = delete;
  virtual ~HelpWriter() = default;

  // The highest topic number the file can hold so far.
  virtual std::uint16_t HighestTopic() = 0;
  // A new, empty writer for topic, owned by the caller until EndTopic;
  // nullptr when none can be made. The second argument is unused.
  virtual TopicWriter* NewTopic(std::uint16_t topic, std::int32_t unused) = 0;
  // Stores the writer's topic and destroys the writer.
  // REQUIRES: writer came from this builder's NewTopic.
  virtual void EndTopic(TopicWriter* writer) = 0;
  virtual void SetMainTopic(std::uint16_t topic) = 0;
  // Writes the whole help file into out and takes ownership of it.
  // REQUIRES: out is new, empty and at position 0. Called once.
  virtual void WriteFile(quombix::Stream* out) = 0;
  // Called by WriteFile once per group of stored topics; does nothing unless
  // a descendant makes it show progress.
  virtual void Progress(std::uint16_t index);
  // Where topic is stored (format-defined).
  virtual std::int32_t TopicPosition(std::uint16_t topic) = 0;

  std::unique_ptr<KeywordIndex> Index;  // the file's keyword index
};

}  // namespace quombix
