/*
 * Buffers text for a target, and after a failure still empties the buffer so it cannot grow.
 */
#include "export/ExportWriter.h"

namespace quombix::exporting {

// A quarter beyond Chunk, since the unit that reaches it may overrun.
ExportWriter::ExportWriter(ExportTarget& target) : target_(target) { buffer_.reserve(Chunk + Chunk / 4); }

bool ExportWriter::Begin(std::string_view name) {
  buffer_.clear();
  if (!failed_ && !target_.Begin(name)) failed_ = true;
  return !failed_;
}

void ExportWriter::Flush() {
  if (!failed_ && !buffer_.empty() && !target_.Write(buffer_)) failed_ = true;
  handedOn_ += buffer_.size();
  buffer_.clear();
}

bool ExportWriter::End() {
  Flush();
  if (!failed_ && !target_.End()) failed_ = true;
  return !failed_;
}

}  // namespace quombix::exporting
