/*
 * Groups a topic's rows into blocks and joins their runs into plain text, without changing the
 * topic.
 */
#include "document/Topic.h"

namespace quombix::document {
namespace {

BlockKind KindOf(const Row& row) {
  // Tested first, so a blank fixed row stays in its fixed block.
  if (row.Fixed) return BlockKind::Fixed;
  return row.Blank() ? BlockKind::Blank : BlockKind::Wrapped;
}

}  // namespace

std::vector<Block> Blocks(const Topic& topic) {
  std::vector<Block> blocks;
  for (std::size_t r = 0; r < topic.Rows.size(); ++r) {
    BlockKind kind = KindOf(topic.Rows[r]);
    // Count starts at 0; the next line counts this row.
    if (blocks.empty() || blocks.back().Kind != kind) blocks.push_back(Block{kind, r, 0});
    ++blocks.back().Count;
  }
  return blocks;
}

std::string PlainText(const Topic& topic) {
  std::string text;
  for (std::size_t r = 0; r < topic.Rows.size(); ++r) {
    if (r > 0) text += '\n';
    for (const TextRun& run : topic.Rows[r].Runs) text += run.Text;
  }
  return text;
}

}  // namespace quombix::document
