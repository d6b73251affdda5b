#pragma once
// A one-line description of a stored topic, for tests that look at what a
// builder holds: the topic's index entries, or else its first line with a
// letter or digit, or a note that it has neither.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PString.h"
#include "writer/TphWriter.h"

namespace quombix::test {

// For each index entry of topic, in index order, "  a) " (b, c, ... in turn)
// and the keyword, or the title and "(Key: keyword)"; with one entry without
// its "  a) ". Without entries "1st line:   " and the first stored line
// from its first letter or digit on; else "  (No text, no index entry)".
void DescribeTopic(TphWriter& builder, std::uint16_t topic, PString& text);

// Every stored line of topic, without line ends, cut at 256 characters;
// none when the topic cannot be loaded.
std::vector<std::string> StoredLines(TphWriter& builder, std::uint16_t topic);

// The title of the first index entry (in index order) for topic; empty
// when there is none or that entry has no title.
PString FirstEntryTitle(const TphWriter& builder, std::uint16_t topic);

}  // namespace quombix::test
