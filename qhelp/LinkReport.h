#pragma once
// The link report of `qhelp check --links`: warnings about what makes a help
// file hard to find one's way in, found in the document model alone, so the
// same rules hold for both formats (a POPHELP file as its conversion would be):
//   - topics that nothing reaches: no link from a topic that can be reached,
//     and no keyword or index entry, leads to them from the main topic;
//   - keywords that lead to different topics under one name (letter case of
//     ASCII aside, as the viewer looks them up): the viewer opens the first;
//   - links whose text is only blanks, which show as empty space (links with
//     no text at all are one of check's own rules);
//   - keywords that take Ctrl+F1 on a reserved word (the compiler's own
//     identifiers, say) away from that word's own help. The Free Pascal IDE
//     looks the word under the cursor up as a keyword equal to it (ASCII case
//     aside), and when there is none, as the first keyword that begins with it.

#include <cstdint>
#include <string>
#include <vector>

#include "document/CodePage.h"
#include "document/HelpDocument.h"
#include "qhelp/Checker.h"

namespace quombix::qhelp {

// Reads every topic once more and reports to sink; returns the number of
// warnings. reserved: words as bytes of the file's code page, may be empty.
std::uint32_t ReportLinks(document::HelpDocument& document, document::CodePage page,
                          const std::vector<std::string>& reserved, ProblemSink& sink);

// The words of a --reserved file: one a line, blanks around them and empty
// lines dropped, "\r\n" taken as a line end. false: error says why.
[[nodiscard]] bool ReadReservedWords(const std::string& path, std::vector<std::string>& words, std::string& error);

}  // namespace quombix::qhelp
