/*
 * Brings the chosen topics into the builder in set order, place k of the set becoming target k +
 * 2. Run first tries jobs: this thread fills them with consecutive topics, hands them to workers
 * and stores the results, oldest job first. A topic its job did not finish, or the whole set when
 * no job can be made, is loaded, translated and stored by this thread instead. Storing thus
 * happens on one thread, whichever way a topic was translated.
 */
#include "driver/TopicTranslation.h"

#include <optional>

#include "driver/CommandLine.h"
#include "driver/ConverterStops.h"
#include "driver/IndexTopic.h"
#include "driver/TranslateTopic.h"
#include "platform/Console.h"
#include "platform/Program.h"
#include "platform/Worker.h"

namespace quombix {

using platform::Console;

void TopicTranslation::Run() {
  const unsigned translators = Translators();
  // RunJobs returns false only before it has stored a topic, so the plain loop can start at 0.
  // Release frees the blocks before that loop asks for memory.
  if (translators == 0 || !RunJobs(translators)) {
    Release();
    for (std::uint16_t k = 0; k < Topics.Count(); ++k) ConvertInTurn(k);
  }
  Release();
}

unsigned TopicTranslation::Translators() {
  // Jobs lay their topics out uncoded, as a builder that codes nothing yet stores them.
  if (Builder.Compression == nullptr || Builder.Compression->Kind == CompressionNibble) return 0;
  const bool threaded = platform::ThreadsAllowed() && Source.FileBytes() >= MinThreadedSource;
  Threaded = threaded;
  // One thread is this one; without threads the one translator runs here too.
  const unsigned others = threaded ? platform::ProcessorCount() - 1 : 1;
  const unsigned wanted = others < 1 ? 1 : others > MaxTranslators ? MaxTranslators : others;
  unsigned got = 0;
  // Two more blocks than translators are needed, so block k in hand means k - 1 translators:
  // blocks 0 to 4 give 3, blocks 0 and 1 alone give none. When a later block fails, the earlier
  // ones still serve fewer translators.
  for (unsigned k = 0; k < wanted + 2 && Blocks[k].Allocate(TranslationJob::BlockSize); ++k)
    got = k >= 2 ? k - 1 : 0;
  for (unsigned k = 0; k < got && Builder.Counter != nullptr; ++k) {
    Counters[k].reset(new (std::nothrow) CharCounter());
    // Zero also ends the loop and sends the whole pass the plain way.
    if (Counters[k] == nullptr) got = 0;
  }
  return got;
}

bool TopicTranslation::RunJobs(unsigned translators) {
  const unsigned slots = translators + 2;
  std::unique_ptr<TranslationJob> jobs[MaxTranslators + 2];
  for (unsigned k = 0; k < slots; ++k) {
    jobs[k].reset(new (std::nothrow) TranslationJob(Blocks[k].data(), Source, Topics, WordWrap));
    if (jobs[k] == nullptr) return false;
  }
  {
    // Made after the jobs, so that they finish their work before the jobs go.
    std::optional<platform::Worker> workers[MaxTranslators];
    for (unsigned k = 0; k < translators; ++k) workers[k].emplace(Threaded);
    std::uint16_t next = 0;  // the first topic not yet in a job
    // An unreadable topic joins the job too, which keeps places consecutive; translation stops at
    // it. Since an empty job takes any topic, false means that the topics have run out.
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
    auto start = [&](unsigned g) {
      TranslationJob& job = *jobs[g % slots];
      // With 3 translators, job 3 has slot 3 to itself but shares worker 0 and its counter with
      // job 0, so it may start only after the wait for job 0.
      job.Counter = Counters[g % translators].get();
      workers[g % translators]->Start(TranslationJob::Translate, &job);
    };
    std::uint16_t k = 0;  // the topic stored next
    unsigned filled = 0;
    while (filled < translators && fill(*jobs[filled])) start(filled++);
    for (unsigned g = 0; g < filled; ++g) {
      TranslationJob& job = *jobs[g % slots];
      // Filled before the wait, while the workers are busy. At most `translators` jobs are started
      // and not yet stored, fewer than the slots, so the slot cleared here is not in use.
      const bool more = fill(*jobs[filled % slots]);
      workers[g % translators]->Wait();
      if (more) start(filled++);
      for (unsigned i = 0; i < job.Count; ++i, ++k) {
        if (i < job.Translated)
          StoreTranslated(k, job, job.Items[i]);
        else
          ConvertInTurn(k);
      }
    }
  }
  if (Builder.Counter != nullptr)
    for (unsigned w = 0; w < translators; ++w) Builder.Counter->Add(*Counters[w]);
  return true;
}

void TopicTranslation::Release() {
  for (HeapBlock& block : Blocks) block.Release();
  for (auto& counter : Counters) counter.reset();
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
