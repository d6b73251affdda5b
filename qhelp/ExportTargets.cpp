/*
 * Puts exported bytes into files of one output directory, each file going through Begin, any
 * number of Write calls and End. A name enters written_ only after its commit, so RemoveWritten
 * deletes finished files by name and merely discards the one in progress. The first failure fills
 * error_, and from then on Begin, Write and End return false without touching the disk.
 */
#include "qhelp/ExportTargets.h"

#include <utility>

namespace quombix::qhelp {

DirectoryTarget::DirectoryTarget(platform::OutputDirectory& directory, std::string displayPath,
                                 std::string fileName, bool durable)
    : directory_(directory), displayPath_(std::move(displayPath)), fileName_(std::move(fileName)),
      durable_(durable) {}

bool DirectoryTarget::Fail(std::string_view name, int error) {
  // Only the first error is kept: with displayPath_ "site" and name "a.html" it starts "cannot
  // write site/a.html: ".
  if (error_.empty()) {
    error_ = "cannot write ";
    if (!displayPath_.empty()) {
      error_ += displayPath_;
      if (displayPath_.back() != '/') error_ += '/';
    }
    error_ += name;
    error_ += ": ";
    error_ += platform::ErrorText(error);
  }
  file_.Discard();
  return false;
}

bool DirectoryTarget::Begin(std::string_view name) {
  if (!error_.empty()) return false;
  // Kept as a copy because Write and End need the name later, for messages and for written_.
  name_ = name.empty() ? fileName_ : std::string(name);
  int error = directory_.Create(name_, file_);
  if (error != 0) return Fail(name_, error);
  return true;
}

bool DirectoryTarget::Write(std::string_view bytes) {
  if (!error_.empty()) return false;
  int error = file_.Write(bytes.data(), bytes.size());
  if (error != 0) return Fail(name_, error);
  return true;
}

bool DirectoryTarget::End() {
  if (!error_.empty()) return false;
  int error = file_.Commit(durable_);
  if (error != 0) return Fail(name_, error);
  written_.push_back(name_);
  return true;
}

void DirectoryTarget::RemoveWritten() {
  file_.Discard();
  for (const std::string& name : written_) (void)directory_.Remove(name);
  written_.clear();
}

}  // namespace quombix::qhelp
