#pragma once
// The places `qhelp export` writes to: files in an output directory, each
// written under a temporary name and renamed into place once whole (a file
// there is replaced only as platform/Replacement.h allows, and keeps its
// permission bits), and standard output. Each keeps its first failure as a
// message.

#include <string>
#include <string_view>

#include "export/ExportTarget.h"
#include "platform/OutputFiles.h"
#include "qhelp/Program.h"

namespace quombix::qhelp {

// Files in `directory`. A single-file export (an empty name) gets `fileName`.
// The directory must outlive the target.
class DirectoryTarget : public exporting::ExportTarget {
 public:
  // durable: each file reaches the disk before its rename (worth it for one
  // file that replaces another; too slow for thousands of new pages).
  DirectoryTarget(platform::OutputDirectory& directory, std::string displayPath, std::string fileName,
                  bool durable);

  bool Begin(std::string_view name) override;
  bool Write(std::string_view bytes) override;
  bool End() override;
  const std::string& Error() const override { return error_; }

 private:
  bool Fail(std::string_view what, std::string_view name, const std::string& why);
  bool Fail(std::string_view name, int error);

  platform::OutputDirectory& directory_;
  std::string displayPath_;   // the directory as the user named it, for messages
  std::string fileName_;
  bool durable_;
  platform::OutputFile file_;
  std::string name_;          // the file being written
  std::string error_;
};

// The program's standard output; its failures are the program's to report.
class StandardOutputTarget : public exporting::ExportTarget {
 public:
  explicit StandardOutputTarget(Output& out) : out_(out) {}
  bool Begin(std::string_view) override { return true; }
  bool Write(std::string_view bytes) override {
    out_.Write(bytes);
    return true;
  }
  bool End() override { return true; }
  const std::string& Error() const override { return error_; }

 private:
  Output& out_;
  std::string error_;
};

}  // namespace quombix::qhelp
