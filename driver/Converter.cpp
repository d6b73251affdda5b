#include "driver/Converter.h"

#include <memory>
#include <optional>

#include "driver/CommandLine.h"
#include "driver/IndexTopic.h"
#include "driver/OutputFile.h"
#include "driver/TopicSet.h"
#include "driver/TranslateTopic.h"
#include "driver/TranslationJob.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/Program.h"
#include "platform/Worker.h"
#include "source/ConstructStatus.h"
#include "source/OphHelpFile.h"
#include "streams/BufferedFileStream.h"
#include "writer/StringPool.h"
#include "writer/TphWriter.h"

namespace quombix {
namespace {

using platform::Console;

// The builder that shows its progress on the console.
class ConverterWriter final : public TphWriter {
 public:
  void Progress(std::uint16_t index) override { Console::WriteProgress(index); }
};

[[noreturn]] void Fail(std::initializer_list<std::string_view> parts) {
  ShowUsage(Concat(parts).view());
}

[[noreturn]] void NoMemory() { Fail({"Not enough memory."}); }

[[noreturn]] void CannotOpenOutput() { Fail({"Unable to open output file ", TargetName.view(), "."}); }

OphHelpFile* OpenSource() {
  OphHelpFile* source = OphHelpFile::Create(SourcePath);
  if (source != nullptr) return source;
  switch (ConstructStatus % 10000) {
    case StatusNotFound:
      Fail({"File ", SourceName.view(), " not found."});
    case StatusNotOph:
      Fail({"File ", SourceName.view(), " is not OPH format."});
    default:
      Fail({"Unable to open input file ", SourceName.view(), "."});
  }
}

// Stops with the message for the builder's fault, if it has one.
void CheckBuilder(const TphWriter& builder) {
  switch (builder.Fault) {
    case WriterFault::None:
      return;
    case WriterFault::WorkStream:
      Fail({"Unable to write work stream."});
    case WriterFault::Output:
      Fail({"Unable to write output file ", TargetName.view(), "."});
    case WriterFault::TopicTooLarge:
      Fail({"Topic ", Decimal(builder.FaultTopic).view(), " is too large for a TPH file."});
    case WriterFault::FileTooLarge:
      Fail({"Output file ", TargetName.view(), " would exceed 16 MiB."});
    case WriterFault::TooManyTopics:
      Fail({"Too many topics for a TPH file."});
    case WriterFault::TooManyIndexEntries:
      Fail({"Too many index entries for a TPH file."});
  }
}

TphTopicWriter* NewTopicOrStop(TphWriter& builder, std::uint16_t number) {
  TphTopicWriter* writer = builder.NewTopic(number, 0);
  CheckBuilder(builder);
  if (writer == nullptr) NoMemory();
  return writer;
}

void CheckIndex(IndexStatus status, const TphWriter& builder) {
  CheckBuilder(builder);
  if (status != IndexStatus::Done) NoMemory();
}

// The first pass: every chosen topic loaded, translated, stored and given
// its keyword entry, in order. Jobs of consecutive topics are translated
// ahead, on workers when there are processors to spare, while this thread
// stores the finished ones; a topic a job leaves (or every topic, when the
// jobs' blocks cannot be had) goes the plain way, topic by topic.
class TopicTranslation {
 public:
  TopicTranslation(OphHelpFile& source, ConverterWriter& builder, const TopicSet& topics)
      : Source(source), Builder(builder), Topics(topics) {}

  void Run() {
    const unsigned translators = Translators();
    if (translators == 0 || !RunJobs(translators)) {
      Release();
      for (std::uint16_t k = 0; k < Topics.Count(); ++k) ConvertInTurn(k);
    }
    Release();
  }

 private:
  static constexpr unsigned MaxTranslators = 5;
  // Smaller sources start no threads: starting them costs about a
  // millisecond, more than they would save.
  static constexpr std::int64_t MinThreadedSource = 1 << 20;

  // Workers to translate on (their jobs' blocks allocated), or 0.
  unsigned Translators() {
    const bool threaded = platform::ThreadsAllowed() && Source.FileBytes() >= MinThreadedSource;
    Threaded = threaded;
    // One thread is this one; without threads the one translator runs here too.
    const unsigned others = threaded ? platform::ProcessorCount() - 1 : 1;
    const unsigned wanted = others < 1 ? 1 : others > MaxTranslators ? MaxTranslators : others;
    unsigned got = 0;
    for (unsigned k = 0; k < wanted + 2 && Blocks[k].Allocate(TranslationJob::BlockSize); ++k)
      got = k >= 2 ? k - 1 : 0;
    for (unsigned k = 0; k < got && Builder.Counter != nullptr; ++k) {
      Counters[k].reset(new (std::nothrow) CharCounter());
      if (Counters[k] == nullptr) got = 0;
    }
    return got;
  }

  // The pass in jobs; false, with nothing done, when the jobs cannot be made.
  bool RunJobs(unsigned translators) {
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
        job.Counter = Counters[g % translators].get();
        workers[g % translators]->Start(TranslationJob::Translate, &job);
      };
      std::uint16_t k = 0;  // the topic stored next
      unsigned filled = 0;
      while (filled < translators && fill(*jobs[filled])) start(filled++);
      for (unsigned g = 0; g < filled; ++g) {
        TranslationJob& job = *jobs[g % slots];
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

  // The jobs' memory, no longer needed once the pass is over.
  void Release() {
    for (HeapBlock& block : Blocks) block.Release();
    for (auto& counter : Counters) counter.reset();
  }

  // The topic at place k of the set, loaded, translated and stored here.
  void ConvertInTurn(std::uint16_t k) {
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

  // What ConvertInTurn does for a topic a job translated.
  void StoreTranslated(std::uint16_t k, const TranslationJob& job, const TranslationJob::Topic& t) {
    Console::WriteProgress(k + 1u);
    if (!Builder.ReadyTopic(t.Target)) {
      CheckBuilder(Builder);
      NoMemory();
    }
    Builder.EndTopicRecords(t.Target, job.Block + t.Records, t.TextLength, t.ListLength);
    CheckBuilder(Builder);
    if (Builder.Counter != nullptr && t.TextLength > 0) Builder.Counter->JoinRun(t.First, t.Last);
    CheckIndex(AddTopicEntry(Source, Builder, t.Number, t.Target, t.Title), Builder);
  }

  OphHelpFile& Source;
  ConverterWriter& Builder;
  const TopicSet& Topics;
  bool Threaded = false;
  HeapBlock Blocks[MaxTranslators + 2];
  std::unique_ptr<CharCounter> Counters[MaxTranslators];
};

}  // namespace

// Destroys the program-wide pool when the run ends, also by an error stop
// that unwinds (in-process runs under test); the program itself ends first.
struct PoolGuard {
  ~PoolGuard() { DestroyPool(); }
};

int RunConverter() {
  PoolGuard poolGuard;
  bool pooled = CreatePool();
  ParseCommandLine();
  if (!pooled) NoMemory();
  std::unique_ptr<OphHelpFile> source(OpenSource());

  // The same file under another spelling would be destroyed by the output.
  PString found;
  if (FindFile(SourcePath, found) && platform::SameFile(found, TargetPath))
    Fail({"Output filename ", SourceName.view(), " same as input filename."});
  if (!OutputFile::NamesAFile(TargetPath)) CannotOpenOutput();

  CompressionTable initial{};
  std::unique_ptr<ConverterWriter> builder(new (std::nothrow) ConverterWriter);
  if (builder == nullptr || !builder->Init(0, initial, BaseName(TargetName)))
    Fail({"Unable to create work stream."});

  OutputFile output;
  std::unique_ptr<BufferedFileStream> out;
  switch (output.Open(TargetPath)) {
    case OutputFile::OpenResult::Opened:
      out.reset(BufferedFileStream::OnHandle(output.Handle(), OutputBufferSize));
      if (out != nullptr) output.HandleClosed();  // the stream owns the handle now
      break;
    case OutputFile::OpenResult::OphFile:
      Fail({"Output file ", TargetName.view(), " is an OPH format file."});
    case OutputFile::OpenResult::Refused:
      break;
  }
  if (out == nullptr || out->Status != 0) CannotOpenOutput();
  // The disk writes the file while it is made, rather than all of it in the
  // final sync.
  out->WriteBackEvery(OutputWriteBackStep);
  // The host's share of writing the output runs beside the final write.
  out->WriteBehind();

  builder->Header.data()[HeaderWidth] = static_cast<std::uint8_t>(source->TextWidth() + 1);

  // Topics whose text cannot be loaded are left out before any is
  // translated, as if absent, so that no link points at a missing topic.
  TopicSet topics;
  for (std::int32_t t = 0; t <= source->TopicCount(); ++t) {
    auto topic = static_cast<std::uint16_t>(t);
    if (!source->TopicLoadable(topic) || topics.Insert(topic)) continue;
    if (topics.Count() == TopicSet::MaxCount) Fail({"Too many topics for a TPH file."});
    NoMemory();
  }
  Console::WriteLine(Concat({"Writing ", Decimal(topics.Count()).view(), " topics to temp file..."}));

  TopicTranslation translation{*source, *builder, topics};
  translation.Run();
  const std::uint16_t lastConverted = topics.Count() == 0 ? 0 : static_cast<std::uint16_t>(topics.Count() + 1);
  builder->SetMainTopic(2);

  Console::WriteLine("\rAdding index topic...");
  auto indexNumber = static_cast<std::uint16_t>(lastConverted == 0 ? 1 : lastConverted + 1);
  PString indexKeyword = BaseName(TargetName);
  indexKeyword.Append(std::string_view(" index"));
  CheckIndex(BuildIndexTopic(*source, *builder, topics, indexNumber, indexKeyword), *builder);

  Console::WriteLine("Compressing...");
  BufferedFileStream* file = out.release();
  builder->WriteFile(file);  // the builder owns the output stream from here on
  CheckBuilder(*builder);
  // On the disk before it replaces the target, so that a crash of the
  // machine leaves the old file or the new one, never an empty one.
  file->Sync();
  file->Close();
  if (file->Status != 0) Fail({"Unable to write output file ", TargetName.view(), "."});
  builder.reset();
  source.reset();
  if (!output.Commit()) Fail({"Unable to write output file ", TargetName.view(), "."});
  Console::WriteLine("\rDone.");
  return ExitSuccess;
}

}  // namespace quombix
