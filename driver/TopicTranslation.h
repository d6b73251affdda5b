#pragma once
// The converter's first pass: every chosen topic loaded, translated, stored
// and given its keyword entry, in order. Jobs of consecutive topics are
// translated ahead, on the pool's threads when there are processors to spare, while
// this thread stores the finished ones; a topic a job leaves (or every
// topic, when the jobs' blocks cannot be had) goes the plain way, topic by
// topic. The builder and the topic set outlive the pass.

#include <cstdint>
#include <memory>

#include "driver/TopicSet.h"
#include "driver/TranslationJob.h"
#include "platform/Heap.h"
#include "platform/OrderedPipeline.h"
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
  // The pass in jobs; false, with nothing done, when the jobs cannot be made.
  bool RunJobs();
  // The topic at place k of the set, loaded, translated and stored here.
  void ConvertInTurn(std::uint16_t k);
  // What ConvertInTurn does for a topic a job translated.
  void StoreTranslated(std::uint16_t k, const TranslationJob& job, const TranslationJob::Topic& t);

  OphHelpFile& Source;
  TphWriter& Builder;
  const TopicSet& Topics;
  // The jobs' character counters, one a job, added to the builder's at the end.
  std::unique_ptr<CharCounter> Counters[platform::OrderedPipeline<TranslationJob>::MaxSlots];
};

}  // namespace quombix
