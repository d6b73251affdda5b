#pragma once
// One topic as text for a person: a heading, then every row of the topic
// (each run of wrapped rows flowed as one paragraph to a width, fixed rows as
// they are, blank rows kept; or as the IDE's viewer lays the rows out, where
// links carry no number), every link's text followed by
// its number in brackets, and the numbered list of link targets at the end.
// With colour, emphasis is bold or coloured and links are underlined, by
// SGR sequences that are the only control bytes of the result: file bytes
// reach it only as UTF-8 glyphs of their code page.

#include <cstdint>
#include <functional>
#include <string>

#include "document/CodePage.h"
#include "document/Topic.h"

namespace quombix::qhelp {

enum class Layout : std::uint8_t {
  Flowed,  // each run of wrapped rows flowed as one paragraph to Width
  Viewer,  // as the Free Pascal IDE's viewer on a screen Width columns wide (see ViewerLayout)
};

struct RenderStyle {
  bool Color = false;
  int Width = 80;  // columns for wrapped paragraphs, or of the viewer's screen
  document::CodePage Page = document::CodePage::Cp437;
  Layout Kind = Layout::Flowed;
};

// title(n): the title of topic n for the link list, in file bytes (may be empty).
std::string RenderTopic(const document::Topic& topic, const RenderStyle& style,
                        const std::function<std::string(std::uint16_t)>& title);

}  // namespace quombix::qhelp
