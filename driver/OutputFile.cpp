#include "driver/OutputFile.h"

#include <cstring>
#include <string_view>

#include "platform/NameMapping.h"
#include "platform/Program.h"

namespace quombix {
namespace {

// Where the name's last component starts: after its last separator.
std::size_t LastComponent(const PString& name) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (name[i] == '/' || name[i] == '\\') start = i + 1;
  return start;
}

// Whether the name's last component ends in ".HLP", in any case.
bool HasHelpExtension(const PString& name) {
  std::string_view last = name.view().substr(LastComponent(name));
  return last.size() > 4 && platform::SameNameIgnoringCase(last.substr(last.size() - 4), ".HLP");
}

}  // namespace

OutputFile::~OutputFile() {
  if (Handle_ != platform::NoHandle) (void)platform::CloseFile(Handle_);
  if (Pending) {
    (void)platform::DeleteOwnFile(WorkPath_);
    platform::UnregisterDoomedPath(WorkPath_);
  }
}

bool OutputFile::NamesAFile(const PString& target) {
  std::string_view last = target.view().substr(LastComponent(target));
  return !last.empty() && last != "." && last != ".." && !platform::BaseName(target).empty();
}

OutputFile::OpenResult OutputFile::Open(const PString& target) {
  Target = target;
  platform::EntryKind kind = platform::GetEntryKind(target);
  if (kind == platform::EntryKind::Directory || kind == platform::EntryKind::Special)
    return OpenResult::Refused;
  if (kind != platform::EntryKind::None) {
    // The second help file of `quombix *.hlp` arrives here as the target.
    std::uint8_t start[4];
    std::uint32_t done = 0;
    if (platform::ReadFileStart(target, start, sizeof start, done) == 0 && done == sizeof start &&
        std::memcmp(start, "OPH1", sizeof start) == 0)
      return OpenResult::OphFile;
    // The wildcard meets help files of other formats under that extension
    // too (Windows help, for one); none of them is the TPH file meant.
    if (HasHelpExtension(target)) return OpenResult::Refused;
  }
  std::uint8_t attributes;
  if (kind == platform::EntryKind::File && platform::GetAttributes(target, attributes) == 0 &&
      (attributes & platform::AttrReadOnly) != 0)
    return OpenResult::Refused;
  // Another user's file: refused here rather than by the rename at the end.
  if (!platform::MayReplace(target)) return OpenResult::Refused;
  // The directory part, with its separator; empty for the current directory.
  PString directory(target.data(), LastComponent(target));
  if (platform::CreateUniqueFile(directory, WorkPath_, Handle_) != 0) return OpenResult::Refused;
  Pending = true;
  if (platform::SetReplacementMode(Handle_, target) != 0) return OpenResult::Refused;
  // The file the rename will replace: its cached pages go meanwhile.
  if (kind == platform::EntryKind::File) platform::ForgetCachedPages(target);
  return OpenResult::Opened;
}

bool OutputFile::Commit() {
  if (!Pending || Handle_ != platform::NoHandle) return false;
  if (platform::RenameOwnFile(WorkPath_, Target) != 0) return false;
  Pending = false;
  platform::UnregisterDoomedPath(WorkPath_);
  // The target now is the new file, whole; a directory that cannot be
  // synced leaves only the rename's durability to the file system.
  (void)platform::SyncDirectoryOf(Target);
  return true;
}

}  // namespace quombix
