#pragma once
// Collects an exporter's small appends and hands them to the target in
// pieces of about Chunk bytes. Exporters build text in Buffer() and call
// Ready() after each unit (a run, a line); the writer passes the buffer on
// once it is large enough. The first failure of the target latches.

#include <cstddef>
#include <string>
#include <string_view>

#include "export/ExportTarget.h"

namespace quombix::exporting {

class ExportWriter {
 public:
  static constexpr std::size_t Chunk = 256 * 1024;

  explicit ExportWriter(ExportTarget& target);
  ExportWriter(const ExportWriter&) = delete;
  ExportWriter& operator=(const ExportWriter&) = delete;

  std::string& Buffer() { return buffer_; }
  // Passes the buffer on when it holds a chunk or more.
  void Ready() {
    if (buffer_.size() >= Chunk) Flush();
  }
  [[nodiscard]] bool Begin(std::string_view name);
  // Writes what is buffered and ends the file.
  [[nodiscard]] bool End();
  bool Failed() const { return failed_; }
  // Bytes of every file so far, those still buffered included.
  std::uint64_t Produced() const { return handedOn_ + buffer_.size(); }

 private:
  void Flush();

  ExportTarget& target_;
  std::string buffer_;
  std::uint64_t handedOn_ = 0;
  bool failed_ = false;
};

}  // namespace quombix::exporting
