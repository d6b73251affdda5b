#pragma once
// The keyword index and titles records that converting a POPHELP file would
// write, measured with the writer's own index (its order, front coding and
// cut keywords), so that the pre-flight check knows whether they fit in a
// TPH record. Keywords are added as the conversion adds them: a converted
// topic's non-empty index name with its first emphasised phrase as title,
// then the index topic's keyword. Titles are only counted, not kept.
//
// Holds the keywords (at most the name block's 65535 bytes) in its own
// string pool, never the program-wide one.

#include <cstdint>
#include <memory>

#include "platform/PString.h"
#include "writer/KeywordIndex.h"
#include "writer/StringPool.h"

namespace quombix::pophelp {

class ConvertedIndex {
 public:
  ConvertedIndex();
  ~ConvertedIndex();
  ConvertedIndex(const ConvertedIndex&) = delete;
  ConvertedIndex& operator=(const ConvertedIndex&) = delete;

  // The length of the title the conversion takes from a topic's decoded text.
  static std::uint32_t TitleLength(const std::uint8_t* text, std::uint32_t length);
  // The keyword of converted topic `target` (its TPH number), with a title
  // of titleLength characters. false when memory runs out; the measures are
  // then no longer whole.
  [[nodiscard]] bool AddTopic(const PString& keyword, std::uint32_t titleLength, std::uint16_t target);
  // The keyword of the generated index topic, which has no title.
  [[nodiscard]] bool AddIndexTopic(const PString& keyword, std::uint16_t target);

  // Body bytes of the keyword index record.
  std::uint32_t IndexBodySize() const;
  // Body bytes of the titles record, with fileTitle as the file's title.
  std::uint32_t TitlesBodySize(const PString& fileTitle) const;

 private:
  std::unique_ptr<StringPool> strings_;
  std::unique_ptr<KeywordIndex> index_;
  std::uint32_t titleBytes_ = 0;  // the entries' title items, each 2 + 1 + T + 1 bytes
};

}  // namespace quombix::pophelp
