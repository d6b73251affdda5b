#pragma once
// The words a site search matches: runs of letters, digits and "_", each
// folded to lower case without diacritics ("Café" and "CAFE" are both
// "cafe"; "ß" is "ss", "ł" is "l"). search.js folds what the reader types
// the same way (decomposition, marks removed, lower case, the same few
// letters spelt out), so a word of the text and a word typed match exactly
// when they fold alike. Letters outside Latin-1, Latin Extended-A and Greek,
// which no DOS code page here produces, count as separators.

#include <string>
#include <string_view>

namespace quombix::exporting {

// Appends the folded words of UTF-8 text to `out`, each followed by one
// space.
void AppendSearchWords(std::string& out, std::string_view utf8);

}  // namespace quombix::exporting
