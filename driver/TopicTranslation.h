#pragma once
// The converter's first pass: every chosen topic loaded, translated, stored
// and given its keyword entry, in order. Jobs of consecutive topics are
// translated ahead, on workers when there are processors to spare, while
// this thread stores the finished ones; a topic a job leaves (or every
// topic, when the jobs' blocks cannot be had) goes the plain way, topic by
// topic. The builder and the topic set outlive the pass.

#include <cstdint>
#include <memory>

#include "driver/TopicSet.h"
#include "driver/TranslationJob.h"
#include "platform/Heap.h"
#include "source/OphHelpFile.h"
#include "writer/CharCounter.h"
#include "writer/TphWriter.h"

namespace quombix {

class TopicTranslation {
 public:
  TopicTranslation(OphHelpFile& source, TphWriter& builder, const TopicSet& topics)
      : Source(source), Builder(builder), Topics(topics) {}

  // The pass, or a stop with the converter's message for what went wrong.
  void Run();

 private:
  static constexpr unsigned MaxTranslators = 5;
  // Smaller sources start no threads: starting them costs about a
  // millisecond, more than they would save.
  static constexpr std::int64_t MinThreadedSource = 1 << 20;

  // Workers to translate on (their jobs' blocks allocated), or 0.
  unsigned Translators();
  // The pass in jobs; false, with nothing done, when the jobs cannot be made.
  bool RunJobs(unsigned translators);
  // The jobs' memory, no longer needed once the pass is over.
  void Release();
  // The topic at place k of the set, loaded, translated and stored here.
  void ConvertInTurn(std::uint16_t k);
  // What ConvertInTurn does for a topic a job translated.
  void StoreTranslated(std::uint16_t k, const TranslationJob& job, const TranslationJob::Topic& t);

  OphHelpFile& Source;
  TphWriter& Builder;
  const TopicSet& Topics;
  bool Threaded = false;
  HeapBlock Blocks[MaxTranslators + 2];
  std::unique_ptr<CharCounter> Counters[MaxTranslators];
};

}  // namespace quombix
