#pragma once
// One UTF-8 text file: a line about the file, then every topic under a
// heading line with its number and title, its lines as they stand, and each
// link followed by its target topic in brackets.

#include <string>

#include "export/Exporter.h"

namespace quombix::exporting {

class TextExporter : public Exporter {
 public:
  TextExporter() = default;

 protected:
  void Begin() override;
  void Topic(const document::Topic& topic, std::size_t position, const std::string& title,
             const std::string& reason) override;
  void End() override;
};

}  // namespace quombix::exporting
