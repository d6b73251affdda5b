// Throughput of the nibble compression that every topic text of the output
// goes through: coding about 1 MiB of help-like text topic by topic (a new
// coder per topic, as the builder does), decoding it again, counting its
// characters, and the bit filter's raw 4-bit transfers beneath them.
// Bytes processed are bytes of uncompressed text (or of bit-filter output).

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "streams/BitFilterStream.h"
#include "writer/CharCounter.h"
#include "tests/support/VectorStream.h"
#include "writer/CompressStream.h"

namespace quombix {
namespace {

// The streams are in memory (VectorStream), so the numbers measure the
// coder and not a storage medium.
using test::VectorStream;

// Help-like topic texts: words, indented lines with runs of spaces, line ends
// (0x00), blank separator lines and the odd emphasis or cross-reference byte.
std::vector<std::vector<std::uint8_t>> MakeTopics() {
  static const char* const Words[] = {
      "the", "file", "help", "topic", "press", "key", "to", "select", "a", "window", "of",
      "menu", "and", "is", "in", "for", "Options", "Compile", "text", "editor", "line",
      "cursor", "block", "search", "you", "can", "with", "command", "F1", "Enter", "Esc"};
  std::mt19937 rng(42);
  std::vector<std::vector<std::uint8_t>> topics;
  std::size_t total = 0;
  while (total < (1u << 20)) {
    std::vector<std::uint8_t> t;
    std::size_t size = 800 + rng() % 3000;
    std::size_t column = 0;
    while (t.size() < size) {
      if (column == 0 && rng() % 4 == 0) {
        t.insert(t.end(), 2 + rng() % 6, ' ');
      }
      const char* w = Words[rng() % (sizeof Words / sizeof *Words)];
      if (rng() % 40 == 0) t.push_back(0x02);
      t.insert(t.end(), w, w + std::strlen(w));
      column += std::strlen(w) + 1;
      if (column > 60 + rng() % 15) {
        t.push_back(0x00);
        if (rng() % 8 == 0) t.push_back(0x00);
        column = 0;
      } else {
        t.push_back(rng() % 12 == 0 ? ',' : ' ');
      }
    }
    total += t.size();
    topics.push_back(std::move(t));
  }
  return topics;
}

struct Corpus {
  Corpus() : Topics(MakeTopics()) {
    VectorStream all;
    for (const auto& t : Topics) {
      all.Write(t.data(), static_cast<std::uint16_t>(t.size()));
      Bytes += t.size();
    }
    CharCounter counter;
    CountChars(all, counter);
    CompressionTable* t = BuildTable(counter);
    Table = *t;
    delete t;
    for (const auto& topic : Topics) {
      Starts.push_back(static_cast<std::int32_t>(Coded.Bytes.size()));
      Code(Coded, topic);
    }
  }
  void Code(VectorStream& out, const std::vector<std::uint8_t>& topic) const {
    CompressStream coder(&out, &Table);
    coder.OwnsBase = false;
    coder.Write(topic.data(), static_cast<std::uint16_t>(topic.size()));
    coder.Write(&EndOfText, 1);
    coder.Flush();
  }
  std::vector<std::vector<std::uint8_t>> Topics;
  std::vector<std::int32_t> Starts;  // offset of each coded topic in Coded
  std::size_t Bytes = 0;
  CompressionTable Table{};
  VectorStream Coded;
};

const Corpus& TheCorpus() {
  static const Corpus corpus;
  return corpus;
}

void Compress(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  VectorStream out;
  out.Bytes.reserve(c.Coded.Bytes.size());
  for (auto _ : state) {
    out.Bytes.clear();
    out.Offset = 0;
    for (const auto& topic : c.Topics) c.Code(out, topic);
    benchmark::DoNotOptimize(out.Bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.Bytes));
  state.counters["ratio"] = static_cast<double>(c.Coded.Bytes.size()) / static_cast<double>(c.Bytes);
}

// Decoding as the builder re-reads stored topics: one decoder per topic over
// its coded bytes, copied out up to the end of text.
void DecompressCopyText(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  VectorStream coded;
  coded.Bytes = c.Coded.Bytes;
  VectorStream out;
  for (auto _ : state) {
    out.Bytes.clear();
    out.Offset = 0;
    for (std::size_t k = 0; k < c.Topics.size(); ++k) {
      coded.Offset = c.Starts[k];
      CompressStream decoder(&coded, &c.Table);
      decoder.OwnsBase = false;
      decoder.CopyTextTo(out);
    }
    benchmark::DoNotOptimize(out.Bytes.data());
  }
  if (out.Bytes.size() != c.Bytes) state.SkipWithError("decoded text differs in size");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.Bytes));
}

// Decoding line by line, as a loaded topic is shown.
void DecompressReadLine(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  VectorStream coded;
  coded.Bytes = c.Coded.Bytes;
  std::uint8_t line[256];
  for (auto _ : state) {
    for (std::size_t k = 0; k < c.Topics.size(); ++k) {
      coded.Offset = c.Starts[k];
      CompressStream decoder(&coded, &c.Table);
      decoder.OwnsBase = false;
      std::size_t got = 0;
      while (got < c.Topics[k].size()) got += decoder.ReadLine(line, 255) + 1u;
      benchmark::DoNotOptimize(line);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.Bytes));
}

// Counting topic by topic from memory, as the builder counts each text from
// the block it stores.
void CountCharsOf(benchmark::State& state) {
  const Corpus& c = TheCorpus();
  for (auto _ : state) {
    CharCounter counter;
    for (const auto& t : c.Topics) CountBytes(t.data(), t.size(), counter);
    benchmark::DoNotOptimize(counter.Counts);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.Bytes));
}

constexpr std::int64_t Nibbles = 2 << 20;  // 1 MiB of bit-filter output

void BitWrite4(benchmark::State& state) {
  VectorStream out;
  out.Bytes.reserve(Nibbles / 2);
  for (auto _ : state) {
    out.Bytes.clear();
    out.Offset = 0;
    BitFilterStream bits(&out);
    bits.OwnsBase = false;
    for (std::int64_t i = 0; i < Nibbles; ++i) bits.WriteValue(static_cast<std::uint32_t>(i), 4);
    bits.Flush();
    benchmark::DoNotOptimize(out.Bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * Nibbles / 2);
}

void BitRead4(benchmark::State& state) {
  VectorStream in;
  in.Bytes.assign(Nibbles / 2, 0x5A);
  for (auto _ : state) {
    in.Offset = 0;
    BitFilterStream bits(&in);
    bits.OwnsBase = false;
    std::uint32_t sum = 0;
    for (std::int64_t i = 0; i < Nibbles; ++i) sum += bits.ReadValue(4);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * Nibbles / 2);
}

BENCHMARK(Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(DecompressCopyText)->Unit(benchmark::kMillisecond);
BENCHMARK(DecompressReadLine)->Unit(benchmark::kMillisecond);
BENCHMARK(CountCharsOf)->Unit(benchmark::kMillisecond);
BENCHMARK(BitWrite4)->Unit(benchmark::kMillisecond);
BENCHMARK(BitRead4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quombix

BENCHMARK_MAIN();
