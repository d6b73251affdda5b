/*
 * Joins a topic's runs into one string, with separators put before each paragraph and line but the
 * first, so a single line "a" gives just "a".
 */
#include "document/Topic.h"

namespace quombix::document {

std::string PlainText(const Topic& topic) {
  std::string text;
  bool firstParagraph = true;
  for (const Paragraph& paragraph : topic.Paragraphs) {
    if (!firstParagraph) text += "\n\n";
    firstParagraph = false;
    bool firstLine = true;
    for (const TextLine& line : paragraph.Lines) {
      if (!firstLine) text += '\n';
      firstLine = false;
      for (const TextRun& run : line.Runs) text += run.Text;
    }
  }
  return text;
}

}  // namespace quombix::document
