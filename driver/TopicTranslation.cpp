#include "driver/TopicTranslation.h"

#include "driver/CommandLine.h"
#include "driver/ConverterStops.h"
#include "driver/IndexTopic.h"
#include "driver/TranslateTopic.h"
#include "platform/Console.h"
#include "platform/Program.h"

namespace quombix {

using platform::Console;

void TopicTranslation::Run() {
  if (!RunJobs())
    for (std::uint16_t k = 0; k < Topics.Count(); ++k) ConvertInTurn(k);
  for (auto& counter : Counters) counter.reset();
}

bool TopicTranslation::RunJobs() {
  // Jobs lay their topics out uncoded, as a builder that codes nothing yet stores them.
  if (Builder.Compression == nullptr || Builder.Compression->Kind == CompressionNibble) return false;
  platform::OrderedPipeline<TranslationJob> pipeline(Source.FileBytes());
  const bool counting = Builder.Counter != nullptr;
  auto make = [&](std::uint8_t* block, unsigned slot) -> TranslationJob* {
    if (counting) {
      Counters[slot].reset(new (std::nothrow) CharCounter());
      if (Counters[slot] == nullptr) return nullptr;
    }
    auto* job = new (std::nothrow) TranslationJob(block, Source, Topics, WordWrap);
    if (job != nullptr) job->Counter = Counters[slot].get();
    return job;
  };
  if (!pipeline.Prepare(TranslationJob::BlockSize, make)) {
    for (auto& counter : Counters) counter.reset();
    return false;
  }
  std::uint16_t next = 0;  // the first topic not yet in a job
  auto fill = [&](TranslationJob& job) {
    job.Clear();
    while (next < Topics.Count()) {
      const std::uint16_t topic = Topics.At(next);
      std::uint32_t offset = 0;
      std::uint16_t size = 0;
      const bool readable = Source.TextExtent(topic, offset, size) == 0 && offset != OphHelpFile::NoText;
      if (readable ? !job.Takes(size) : job.Full()) break;
      job.Add(topic, static_cast<std::uint16_t>(next + 2), readable, offset, size);
      ++next;
    }
    return job.Count > 0;
  };
  std::uint16_t k = 0;  // the topic stored next
  auto commit = [&](TranslationJob& job) {
    for (unsigned i = 0; i < job.Count; ++i, ++k) {
      if (i < job.Translated)
        StoreTranslated(k, job, job.Items[i]);
      else
        ConvertInTurn(k);
    }
    return true;
  };
  pipeline.Run(TranslationJob::Translate, fill, commit);
  if (counting)
    for (auto& counter : Counters)
      if (counter != nullptr) Builder.Counter->Add(*counter);
  return true;
}

void TopicTranslation::ConvertInTurn(std::uint16_t k) {
  Console::WriteProgress(k + 1u);
  std::uint16_t topic = Topics.At(k);
  // It was loadable when the topics were chosen: the file changed since.
  if (Source.LoadTopic(topic) != 0) Fail({"Unable to read input file ", SourceName.view(), "."});
  auto number = static_cast<std::uint16_t>(k + 2);
  std::unique_ptr<TphTopicWriter> writer(NewTopicOrStop(Builder, number));
  if (!WordWrap) {
    writer->ToggleFixedLines();
    writer->WriteText(" ");
  }
  if (TranslateTopic(Source.TopicText(), Source.TextLength(), *writer, Topics, WordWrap) !=
      TranslateStatus::Done) {
    Console::WriteLine("Internal logic error!!");
    platform::Exit(ExitFailure);
  }
  // A link that became plain text for want of memory would be lost silently.
  if (writer->XrefsLost) NoMemory();
  Builder.EndTopic(writer.release());
  CheckBuilder(Builder);
  CheckIndex(AddTopicEntry(Source, Builder, topic, number), Builder);
}

void TopicTranslation::StoreTranslated(std::uint16_t k, const TranslationJob& job, const TranslationJob::Topic& t) {
  Console::WriteProgress(k + 1u);
  if (!Builder.ReadyTopic(t.Target)) {
    CheckBuilder(Builder);
    NoMemory();
  }
  Builder.EndTopicRecords(t.Target, job.Block + t.Records, t.TextLength, t.ListLength);
  CheckBuilder(Builder);
  // An empty text leaves First and Last as an earlier topic in the same item set them, so they
  // must not be used then.
  if (Builder.Counter != nullptr && t.TextLength > 0) Builder.Counter->JoinRun(t.First, t.Last);
  CheckIndex(AddTopicEntry(Source, Builder, t.Number, t.Target, t.Title), Builder);
}

}  // namespace quombix
