#include "driver/OutputFile.h"

#include "platform/Program.h"

namespace quombix {

OutputFile::~OutputFile() {
  if (Handle_ != platform::NoHandle) (void)platform::CloseFile(Handle_);
  if (Pending) {
    (void)platform::DeleteFile(WorkName_);
    platform::UnregisterDoomedFile(WorkName_);
  }
}

bool OutputFile::Open(const PString& target) {
  Target = target;
  std::uint8_t attributes;
  if (platform::GetAttributes(target, attributes) == 0 &&
      (attributes & (platform::AttrDirectory | platform::AttrReadOnly)) != 0)
    return false;
  // The directory part, with its separator; empty for the current directory.
  std::size_t cut = 0;
  for (std::size_t i = 0; i < target.size(); ++i)
    if (target[i] == '/' || target[i] == '\\') cut = i + 1;
  PString directory(target.data(), cut);
  if (platform::CreateUniqueFile(directory, WorkName_, Handle_) != 0) return false;
  Pending = true;
  return platform::SetReplacementMode(Handle_, target) == 0;
}

bool OutputFile::Commit() {
  if (!Pending || Handle_ != platform::NoHandle) return false;
  if (platform::RenameFile(WorkName_, Target) != 0) return false;
  Pending = false;
  platform::UnregisterDoomedFile(WorkName_);
  return true;
}

}  // namespace quombix
