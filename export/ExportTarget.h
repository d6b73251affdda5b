#pragma once
// Where an export goes. A directory export writes several files, each begun
// with its name (made by the exporter from topic numbers only) and ended
// once whole; a single-file export begins one file with an empty name. The
// target decides where the bytes land (files renamed into place, standard
// output, memory) and keeps the first failure: after a false result nothing
// more is written and Error says why.

#include <string>
#include <string_view>

namespace quombix::exporting {

class ExportTarget {
 public:
  virtual ~ExportTarget() = default;
  // Starts the file `name`. REQUIRES: the previous file was ended.
  [[nodiscard]] virtual bool Begin(std::string_view name) = 0;
  [[nodiscard]] virtual bool Write(std::string_view bytes) = 0;
  // The file is whole: from now on it is found under its name.
  [[nodiscard]] virtual bool End() = 0;
  virtual const std::string& Error() const = 0;
};

}  // namespace quombix::exporting
