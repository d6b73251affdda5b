#pragma once
// Where converting a POPHELP file would place each topic's records, worked
// out with the writer's own character counts, table and nibble coder, so
// that the pre-flight check can tell which topics would lie at 8 MiB or
// beyond, where the Free Pascal IDE drops them. It takes two passes over
// the converted texts, in the order the conversion stores them: Count each,
// FitTable, then Place each.

#include <cstdint>
#include <memory>
#include <string_view>

#include "writer/CharCounter.h"
#include "writer/CompressStream.h"

namespace quombix::pophelp {

class ConvertedLayout {
 public:
  ConvertedLayout();
  ~ConvertedLayout();
  ConvertedLayout(const ConvertedLayout&) = delete;
  ConvertedLayout& operator=(const ConvertedLayout&) = delete;

  // Where the first topic would start, for a file of `slots` topic slots
  // and keyword index and titles records of these body sizes.
  static std::uint32_t FirstTopicAt(std::uint32_t slots, std::uint32_t indexBody, std::uint32_t titlesBody);
  // The most a converted text of `length` bytes can take coded: every
  // character escaped, and the end of text.
  static std::uint32_t MostCoded(std::uint32_t length);

  void Count(std::string_view text);
  // first: where the first topic's records would start (after the header,
  // compression, topic table, keyword index and titles records). false when
  // the table cannot be had (no memory).
  [[nodiscard]] bool FitTable(std::uint32_t first);
  // After FitTable: the most the `texts` texts counted can take coded with
  // the table. A run of a character of the table takes at most one nibble
  // and two for each character after its first, a run of any other
  // character two more; each text adds its end, a last half byte, and a run
  // that the counts join to the text before it.
  std::uint64_t MostCodedTotal(std::uint32_t texts) const;
  // Places the next topic: its text and the number of its links. Returns
  // where its records start.
  std::uint32_t Place(std::string_view text, std::uint32_t links);

 private:
  std::unique_ptr<CharCounter> counter_;
  std::unique_ptr<CompressionTable> table_;
  std::uint64_t characters_ = 0;  // of the texts counted
  std::uint64_t next_ = 0;
};

}  // namespace quombix::pophelp
