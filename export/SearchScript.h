#pragma once
// The search page's script: export/search.js, compiled in as text at build
// time (EmbedText.cmake), so the program needs no file beside it.

namespace quombix::exporting {

const char* SearchScript();

}  // namespace quombix::exporting
