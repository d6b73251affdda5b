#pragma once
// The converter's keyword entries and its generated index topic, which lists
// the source's index entries as cross references in cells of equal width.

#include <cstdint>

#include "driver/TopicSet.h"
#include "source/OphHelpFile.h"
#include "writer/TphWriter.h"

namespace quombix {

enum class IndexStatus : std::uint8_t {
  Done,
  NoWriter,  // the builder gave no topic writer (see its Fault)
  NoMemory,  // an index entry could not be added
};

// The keyword entry of converted source topic `topic`, now target topic
// `target`, whose decoded text is still the source's current text. Topics
// without an indexed, non-empty name get none.
[[nodiscard]] IndexStatus AddTopicEntry(OphHelpFile& source, TphWriter& builder,
                                        std::uint16_t topic, std::uint16_t target);
// The same for a topic whose title (FirstEmphasis of its text) was taken
// before; it is used only when the topic gets an entry.
[[nodiscard]] IndexStatus AddTopicEntry(const OphHelpFile& source, TphWriter& builder, std::uint16_t topic,
                                        std::uint16_t target, const PString& title);

// The index topic, number `number`, when the source has index entries; it
// becomes the main topic and gets the keyword `indexKeyword`. Entries whose
// topic was not converted are left out.
[[nodiscard]] IndexStatus BuildIndexTopic(OphHelpFile& source, TphWriter& builder,
                                          const TopicSet& topics, std::uint16_t number,
                                          const PString& indexKeyword);

}  // namespace quombix
