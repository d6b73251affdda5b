#pragma once
// One JSON document (format version 1, described in docs/json-export.md):
// the file's facts, every topic with its plain text, paragraphs of runs and
// links, and the index. Written topic by topic as the topics are read.

#include <string>
#include <vector>

#include "export/Exporter.h"

namespace quombix::exporting {

class JsonExporter : public Exporter {
 public:
  static constexpr int Version = 1;
  JsonExporter() = default;

 protected:
  void Begin() override;
  void Topic(const document::Topic& topic, std::size_t position, const std::string& title,
             const std::string& reason) override;
  void End() override;

 private:
  void String(std::string_view bytes);  // the file's bytes as a JSON string
  std::vector<std::size_t> ends_;       // begin and end of each run's escaped text in the buffer
};

}  // namespace quombix::exporting
