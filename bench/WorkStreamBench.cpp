// Throughput of the two kinds of work stream the converter makes: a topic
// writer's (8192-byte heap blocks first) and the builder's store (no heap,
// here a temporary file, behind its 32 KB collecting buffer). Each iteration
// streams 16 MiB in 4096-byte chunks through one stream, or through 256
// streams of 64 KiB: write, seek back to the start, read it all back, destroy.

#include <benchmark/benchmark.h>

#include <cstring>

#include "streams/WorkStream.h"
#include "writer/TphWriter.h"

namespace quombix {
namespace {

constexpr std::int64_t Total = 16 << 20;
constexpr std::uint16_t Chunk = 4096;

// total bytes per work stream; 16 MiB gives a topic-style stream about 2048
// chain levels, a topic-sized 64 KiB about 8.
template <typename Make>
void StreamThrough(benchmark::State& state, std::int64_t total, Make make) {
  static std::uint8_t chunk[Chunk];
  for (std::size_t i = 0; i < Chunk; ++i) chunk[i] = static_cast<std::uint8_t>(i * 7);
  std::uint8_t in[Chunk];
  std::int64_t streams = Total / total;
  for (auto _ : state) {
    for (std::int64_t k = 0; k < streams; ++k) {
      Stream* ws = make();
      if (ws == nullptr || ws->Status != 0) {
        delete ws;
        state.SkipWithError("no work stream");
        break;
      }
      for (std::int64_t done = 0; done < total; done += Chunk) ws->Write(chunk, Chunk);
      ws->Seek(0);
      for (std::int64_t done = 0; done < total; done += Chunk) ws->Read(in, Chunk);
      benchmark::DoNotOptimize(in);
      if (ws->Status != 0 || std::memcmp(in, chunk, Chunk) != 0)
        state.SkipWithError("stream failed");
      delete ws;
    }
  }
  // Bytes written plus bytes read back.
  state.SetBytesProcessed(state.iterations() * Total * 2);
}

// A topic writer's stream, as TphTopicWriter makes it.
Stream* TopicStream() { return new (std::nothrow) WorkStream(AllocateStorage, 0, 8192, StorageOrderFast); }

void TopicStyle(benchmark::State& state) { StreamThrough(state, Total, TopicStream); }
void TopicStyle64KiB(benchmark::State& state) { StreamThrough(state, 64 << 10, TopicStream); }
void BuilderStyle(benchmark::State& state) {
  // Temporary files go to TEMP (or TMPDIR, or the current directory).
  StreamThrough(state, Total, TphWriter::CreateStore);
}

BENCHMARK(TopicStyle)->Unit(benchmark::kMillisecond);
BENCHMARK(TopicStyle64KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BuilderStyle)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quombix

BENCHMARK_MAIN();
