#pragma once
// qhelp show FILE TOPIC: one topic as text. TOPIC is a topic number, or an
// index name or keyword, matched without regard to ASCII case; a prefix
// serves when it leads to one topic only. When no index name matches, a
// POPHELP topic's name that is not indexed serves the same way.
//
// --as flowed (the default) flows each run of wrapped rows as one paragraph
// to the terminal's width; --as fp lays the topic out as the Free Pascal
// IDE's help viewer does on a screen as wide as the terminal.

#include <cstdint>
#include <string>

#include "qhelp/Program.h"

namespace quombix::qhelp {

int RunShow(Context& context, const std::vector<std::string>& arguments);

// The topic TOPIC names in document. false: error says why (no such topic,
// or a name that leads to several).
[[nodiscard]] bool FindTopic(document::HelpDocument& document, const Context& context,
                             const std::string& name, std::uint16_t& number, std::string& error);

}  // namespace quombix::qhelp
