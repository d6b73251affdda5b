#include "driver/OutputFile.h"

#include "platform/Program.h"

namespace quombix {

OutputFile::~OutputFile() {
  if (handle_ != platform::NoHandle) (void)platform::CloseFile(handle_);
  if (pending_) {
    (void)platform::DeleteFile(workName_);
    platform::UnregisterDoomedFile(workName_);
  }
}

bool OutputFile::Open(const PString& target) {
  target_ = target;
  std::uint8_t attributes;
  if (platform::GetAttributes(target, attributes) == 0 &&
      (attributes & (platform::AttrDirectory | platform::AttrReadOnly)) != 0)
    return false;
  // The directory part, with its separator; empty for the current directory.
  std::size_t cut = 0;
  for (std::size_t i = 0; i < target.size(); ++i)
    if (target[i] == '/' || target[i] == '\\') cut = i + 1;
  PString directory(target.data(), cut);
  if (platform::CreateUniqueFile(directory, workName_, handle_) != 0) return false;
  pending_ = true;
  return platform::SetReplacementMode(handle_, target) == 0;
}

bool OutputFile::Commit() {
  if (!pending_ || handle_ != platform::NoHandle) return false;
  if (platform::RenameFile(workName_, target_) != 0) return false;
  pending_ = false;
  platform::UnregisterDoomedFile(workName_);
  return true;
}

}  // namespace quombix
