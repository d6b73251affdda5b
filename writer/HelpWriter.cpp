/*
 * Finds a topic's title by scanning Index in order up to its first entry, and gives Progress an
 * empty default.
 */
#include "writer/HelpWriter.h"

namespace quombix {

void HelpWriter::TopicTitle(std::uint16_t topic, PString& text) {
  text.Clear();
  if (Index == nullptr) return;
  for (std::uint16_t i = 0; i < Index->Count; ++i) {
    const IndexEntry* entry = Index->At(i);
    if (entry->Topic == topic) {
      text = Index->Strings->GetString(entry->TitleId);
      return;
    }
  }
}

void HelpWriter::Progress(std::uint16_t) {}

}  // namespace quombix
