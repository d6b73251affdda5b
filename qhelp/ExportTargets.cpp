/*
 * Drives one file at a time through Begin, Write and End: Begin asks whether the name may be
 * replaced and creates the file, Write adds bytes, and End commits it. The first failure stays in
 * error_, and after it all three return false at once, so the target cannot be used again.
 */
#include "qhelp/ExportTargets.h"

#include <utility>

namespace quombix::qhelp {

DirectoryTarget::DirectoryTarget(platform::OutputDirectory& directory, std::string displayPath,
                                 std::string fileName, bool durable)
    : directory_(directory), displayPath_(std::move(displayPath)), fileName_(std::move(fileName)),
      durable_(durable) {}

bool DirectoryTarget::Fail(std::string_view what, std::string_view name, const std::string& why) {
  // A later failure keeps the first message but still discards the file. With displayPath_ "out"
  // and name "a.html" the path reads "out/a.html".
  if (error_.empty()) {
    error_ = what;
    error_ += ' ';
    if (!displayPath_.empty()) {
      error_ += displayPath_;
      if (displayPath_.back() != '/') error_ += '/';
    }
    error_ += name;
    error_ += ": ";
    error_ += why;
  }
  file_.Discard();
  return false;
}

bool DirectoryTarget::Fail(std::string_view name, int error) {
  return Fail("cannot write", name, platform::ErrorText(error));
}

bool DirectoryTarget::Begin(std::string_view name) {
  if (!error_.empty()) return false;
  name_ = name.empty() ? fileName_ : std::string(name);
  // Comes before Create, so a refused name starts no file.
  platform::Replacement refusal = directory_.CheckReplace(name_);
  if (refusal != platform::Replacement::Allowed)
    return Fail("cannot replace", name_, platform::ReplacementText(refusal));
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
  return true;
}

}  // namespace quombix::qhelp
