/*
 * Collects text and mark-up events in row_, which EndLine moves into the topic; Finish does so for
 * a tail without a line end. The emphasis and the open link outlast a row, so both can span line
 * ends.
 */
#include "document/TopicBuilder.h"

namespace quombix::document {

TopicBuilder::TopicBuilder(Topic& topic) : topic_(topic) {
  topic_.Rows.clear();
  topic_.LastRowOpen = false;
  topic_.Links.clear();
}

void TopicBuilder::Text(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!rowStarted_) {
    rowStarted_ = true;
    // Only a row's first byte is the mark: two spaces and "A" give a fixed row holding " A".
    if (bytes.front() == ' ') {
      row_.Fixed = true;
      bytes.remove_prefix(1);
      if (bytes.empty()) return;
    }
  }
  rowText_ += static_cast<std::uint32_t>(bytes.size());
  if (link_ >= 0) topic_.Links[static_cast<std::size_t>(link_)].Text += bytes;
  if (!row_.Runs.empty() && row_.Runs.back().Emphasis == emphasis_ && row_.Runs.back().Link == link_) {
    row_.Runs.back().Text += bytes;
    return;
  }
  row_.Runs.push_back(TextRun{std::string(bytes), emphasis_, link_});
}

void TopicBuilder::SetEmphasis(std::uint8_t bits) {
  CodeByte(MarkKind::Emphasis);
  emphasis_ = bits;
}

void TopicBuilder::OpenLink(std::uint16_t target, bool present) {
  CodeByte(MarkKind::LinkOpen);
  link_ = static_cast<std::int32_t>(topic_.Links.size());
  topic_.Links.push_back(Link{std::string(), target, present});
}

void TopicBuilder::CloseLink() {
  CodeByte(MarkKind::LinkClose);
  link_ = -1;
}

void TopicBuilder::EndLine() {
  topic_.Rows.push_back(std::move(row_));
  row_ = Row{};
  rowStarted_ = false;
  rowText_ = 0;
}

void TopicBuilder::Finish() {
  // After a final line end no row has started, so none is added.
  if (rowStarted_) {
    EndLine();
    topic_.LastRowOpen = true;
  }
  link_ = -1;
}

}  // namespace quombix::document
