#include "driver/Converter.h"

#include <memory>

#include "driver/CommandLine.h"
#include "driver/ConverterStops.h"
#include "driver/IndexTopic.h"
#include "driver/OutputFile.h"
#include "driver/TopicSet.h"
#include "driver/TopicTranslation.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/NameMapping.h"
#include "platform/Program.h"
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
  if (builder == nullptr || !builder->Init(0, initial, platform::BaseName(TargetName)))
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
  PString indexKeyword = platform::BaseName(TargetName);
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
