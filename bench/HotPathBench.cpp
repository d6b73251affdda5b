// The converter's hot paths one at a time, each set up as the converter sets
// it up, over a generated help file of about 4 MB of decoded text
// (tests/support/LargeHelp) written to the temporary directory: decoding
// source topics, translating them into topic writers, counting characters,
// storing finished topics in the builder, writing the final file
// (compressing every topic into a buffered file with the converter's output
// buffer), and reading stored topics back. Bytes processed are bytes of
// decoded (uncompressed) topic text throughout.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver/Converter.h"
#include "driver/TopicSet.h"
#include "driver/TranslateTopic.h"
#include "source/OphHelpFile.h"
#include "streams/BufferedFileStream.h"
#include "streams/NullStream.h"
#include "streams/WorkStream.h"
#include "tests/support/LargeHelp.h"
#include "writer/CharCounter.h"
#include "writer/CompressStream.h"
#include "writer/StringPool.h"
#include "writer/TphTopicWriter.h"
#include "writer/TphWriter.h"

namespace quombix {
namespace {

constexpr std::size_t DecodedBytes = 4u << 20;

// The generated file on disk, its topics and their decoded texts.
struct Source {
  Source() {
    test::LargeHelpInfo info;
    std::vector<std::uint8_t> bytes = test::BuildLargeHelp(DecodedBytes, 2026, &info);
    Name = (std::filesystem::temp_directory_path() / ("qx-hotpath-" + std::to_string(::getpid()) + ".hlp"))
               .string();
    std::ofstream(Name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    File = OphHelpFile::Create(PString(Name));
    if (File == nullptr) return;
    for (std::uint16_t t = 1; t <= File->TopicCount(); ++t) {
      if (!File->TopicPresent(t) || !Topics.Insert(t) || File->LoadTopic(t) != 0) continue;
      Texts.emplace_back(File->TopicText(), File->TopicText() + File->TextLength());
      Bytes += File->TextLength();
    }
  }
  ~Source() {
    delete File;
    std::remove(Name.c_str());
  }
  std::string Name;
  OphHelpFile* File = nullptr;
  TopicSet Topics;
  std::vector<std::vector<std::uint8_t>> Texts;  // decoded, in TopicSet order
  std::size_t Bytes = 0;
};

const Source& TheSource() {
  static const Source source;
  return source;
}

bool Ready(benchmark::State& state, const Source& s) {
  if (s.File != nullptr && !s.Texts.empty()) return true;
  state.SkipWithError("no generated source file");
  return false;
}

void Processed(benchmark::State& state, const Source& s) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.Bytes));
}

TphTopicWriter* Translated(const Source& s, std::size_t k) {
  TphTopicWriter* w = TphTopicWriter::Create(static_cast<std::uint16_t>(k + 2));
  if (w == nullptr) return nullptr;
  const auto& text = s.Texts[k];
  if (TranslateTopic(text.data(), static_cast<std::uint32_t>(text.size()), *w, s.Topics, true) !=
      TranslateStatus::Done) {
    delete w;
    return nullptr;
  }
  return w;
}

// A builder holding every topic as the converter stores it (raw, kind 0).
struct Stored {
  explicit Stored(const Source& s) {
    CompressionTable raw{};
    Builder = TphWriter::Create(0, raw, PString("HOTPATH.TPH"), &Strings);
    if (Builder == nullptr) return;
    for (std::size_t k = 0; k < s.Texts.size(); ++k) {
      TphTopicWriter* w = Translated(s, k);
      if (w == nullptr) break;
      Builder->EndTopic(w);
      Positions.push_back(Builder->TopicPosition(static_cast<std::uint16_t>(k + 2)));
    }
    Table = Builder->Counter != nullptr ? BuildTable(*Builder->Counter) : nullptr;
  }
  ~Stored() {
    delete Table;
    delete Builder;
  }
  StringPool Strings;
  TphWriter* Builder = nullptr;
  CompressionTable* Table = nullptr;
  std::vector<std::int32_t> Positions;
};

void LoadTopic(benchmark::State& state) {
  const Source& s = TheSource();
  if (!Ready(state, s)) return;
  for (auto _ : state) {
    for (std::uint16_t k = 0; k < s.Topics.Count(); ++k) {
      if (s.File->LoadTopic(s.Topics.At(k)) != 0) state.SkipWithError("topic not loaded");
      benchmark::DoNotOptimize(s.File->TopicText());
    }
  }
  Processed(state, s);
}

void Translate(benchmark::State& state) {
  const Source& s = TheSource();
  if (!Ready(state, s)) return;
  for (auto _ : state) {
    for (std::size_t k = 0; k < s.Texts.size(); ++k) {
      TphTopicWriter* w = Translated(s, k);
      if (w == nullptr) state.SkipWithError("translation failed");
      delete w;
    }
  }
  Processed(state, s);
}

// The builder counts a topic's characters from the block in which it stores
// the translated text; here each block is ready beforehand.
void CountTopicChars(benchmark::State& state) {
  const Source& s = TheSource();
  if (!Ready(state, s)) return;
  std::vector<std::vector<std::uint8_t>> blocks;
  for (std::size_t k = 0; k < s.Texts.size(); ++k) {
    std::unique_ptr<TphTopicWriter> w(Translated(s, k));
    if (w == nullptr) {
      state.SkipWithError("translation failed");
      return;
    }
    blocks.emplace_back(static_cast<std::size_t>(w->Stream->Size()));
    w->Stream->Seek(0);
    w->Stream->Read(blocks.back().data(), static_cast<std::uint16_t>(blocks.back().size()));
  }
  for (auto _ : state) {
    CharCounter counter;
    for (const auto& b : blocks) CountBytes(b.data(), b.size(), counter);
    benchmark::DoNotOptimize(counter.Counts);
  }
  Processed(state, s);
}

// Translation plus EndTopic into a builder whose Store is a temporary file.
void TranslateAndStore(benchmark::State& state) {
  const Source& s = TheSource();
  if (!Ready(state, s)) return;
  for (auto _ : state) {
    Stored stored(s);
    if (stored.Positions.size() != s.Texts.size()) state.SkipWithError("topics not stored");
  }
  Processed(state, s);
}

// The final write: every stored topic loaded back, compressed with the
// fitted table and written with the header, tables and index into a
// buffered output file. Storing the topics first is not timed.
void WriteFile(benchmark::State& state) {
  const Source& s = TheSource();
  if (!Ready(state, s)) return;
  const std::string outName = s.Name + ".tph";
  for (auto _ : state) {
    state.PauseTiming();
    auto stored = std::make_unique<Stored>(s);
    BufferedFileStream* out = BufferedFileStream::Create(PString(outName), OutputBufferSize);
    state.ResumeTiming();
    if (stored->Builder == nullptr || out == nullptr || out->Status != 0) {
      state.SkipWithError("no builder or output file");
      delete out;
      break;
    }
    stored->Builder->WriteFile(out);  // the builder owns and closes out
    if (stored->Builder->Fault != WriterFault::None) state.SkipWithError("write failed");
    stored.reset();
  }
  std::remove(outName.c_str());
  Processed(state, s);
}

// Stored compressed topics read back: LoadAt with a kind-2 table, then the
// decoded text copied out (as a second final write would) or read line by
// line (as a viewer shows it).
void ReadStored(benchmark::State& state, bool byLine) {
  const Source& s = TheSource();
  if (!Ready(state, s)) return;
  StringPool strings;
  CompressionTable raw{};
  std::unique_ptr<TphWriter> b(TphWriter::Create(0, raw, PString("HOTPATH.TPH"), &strings));
  Stored stored(s);
  if (b == nullptr || stored.Table == nullptr) {
    state.SkipWithError("no builder");
    return;
  }
  // Store compressed copies of every topic in b.
  *b->Compression = *stored.Table;
  std::vector<std::int32_t> positions;
  for (std::size_t k = 0; k < stored.Positions.size(); ++k) {
    TphTopicWriter* w = TphTopicWriter::LoadAt(*stored.Builder, stored.Positions[k]);
    if (w == nullptr) break;
    w->Topic = static_cast<std::uint16_t>(k + 2);
    positions.push_back(b->Store->Size());
    b->EndTopic(w);
  }
  std::uint8_t line[257];
  for (auto _ : state) {
    NullStream sink(0);
    for (std::int32_t p : positions) {
      TphTopicWriter* r = TphTopicWriter::LoadAt(*b, p);
      if (r == nullptr) {
        state.SkipWithError("stored topic not loaded");
        break;
      }
      if (byLine) {
        while (r->HasText()) benchmark::DoNotOptimize(r->ReadLine(line, 256));
      } else {
        static_cast<CompressStream*>(r->Stream)->CopyTextTo(sink);
      }
      delete r;
    }
    benchmark::DoNotOptimize(sink.Size());
  }
  Processed(state, s);
}

void ReadStoredCopyText(benchmark::State& state) { ReadStored(state, false); }
void ReadStoredByLine(benchmark::State& state) { ReadStored(state, true); }

BENCHMARK(LoadTopic)->Unit(benchmark::kMillisecond);
BENCHMARK(Translate)->Unit(benchmark::kMillisecond);
BENCHMARK(CountTopicChars)->Unit(benchmark::kMillisecond);
BENCHMARK(TranslateAndStore)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteFile)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadStoredCopyText)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadStoredByLine)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quombix

BENCHMARK_MAIN();
