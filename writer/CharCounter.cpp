/*
 * Counts runs of equal characters, from a stream or from memory, and builds the nibble code's
 * table from the totals. Both ways of counting share one loop and carry the last character in the
 * counter, so texts must come in order.
 */
#include "writer/CharCounter.h"

#include "writer/Sort.h"

namespace quombix {

namespace {

// Without a branch per character: a run adds 1 at its first character only.
void AddRuns(CharCounter& counter, const std::uint8_t* bytes, std::size_t n) {
  auto& counts = counter.Counts;
  std::size_t i = 0;
  std::uint8_t previous = counter.Last;
  constexpr unsigned sets = CharCounter::Sets;
  for (; i + sets <= n; i += sets) {
    for (unsigned k = 0; k < sets; ++k) {
      const std::uint8_t c = bytes[i + k];
      // With Last 0, the bytes 5 5 7 add one to 5, nothing, then one to 7.
      counts[k][c] += c != previous;
      previous = c;
    }
  }
  for (; i < n; ++i) {
    const std::uint8_t c = bytes[i];
    counts[i % sets][c] += c != previous;
    previous = c;
  }
  counter.Last = previous;
}

}  // namespace

void CountChars(Stream& stream, CharCounter& counter) {
  std::int32_t saved = stream.Position();
  stream.Seek(0);
  std::int32_t left = stream.Size();
  std::uint8_t block[512];
  while (left > 0 && stream.Status == 0) {
    std::uint16_t n = left >= 512 ? 512 : static_cast<std::uint16_t>(left);
    stream.Read(block, n);
    // A block whose read failed is left uncounted, but the position is still restored below.
    if (stream.Status != 0) break;
    AddRuns(counter, block, n);
    left -= n;
  }
  stream.Seek(saved);
}

void CountBytes(const std::uint8_t* bytes, std::size_t count, CharCounter& counter) {
  AddRuns(counter, bytes, count);
}

namespace {

bool LessFrequent(std::uint32_t x, std::uint32_t p, const void* context) {
  const auto* counts = static_cast<const std::int32_t*>(context);
  return counts[x] < counts[p];
}

}  // namespace

CompressionTable* BuildTable(const CharCounter& counter) {
  auto* table = new (std::nothrow) CompressionTable;
  if (table == nullptr) return nullptr;
  table->Kind = CompressionNibble;
  table->Chars[0] = LineEnd;
  std::int32_t counts[256];
  for (unsigned c = 0; c < 256; ++c) counts[c] = counter.Count(static_cast<std::uint8_t>(c));
  std::uint32_t items[255];
  // Character 0 stays out because code 0 already holds it; listed twice, it would take the higher
  // code in CompressStream's map.
  for (std::uint32_t c = 1; c <= 255; ++c) items[c - 1] = c;
  SortArray(items, 255, LessFrequent, counts);
  // Codes 14 and 15 mark runs and escapes, so only thirteen places remain.
  for (int k = 1; k <= 13; ++k) table->Chars[k] = static_cast<std::uint8_t>(items[k - 1]);
  return table;
}

}  // namespace quombix
