#pragma once
// The output help file is written to a new file beside the target and moved
// over the target only after every byte was written, flushed and closed
// without error. Until then the new file is doomed: any stop of the program
// deletes it, and an earlier file of the target's name stays untouched.

#include <cstdint>

#include "platform/FileSystem.h"
#include "platform/PString.h"

namespace quombix {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // deletes the new file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  enum class OpenResult : std::uint8_t {
    Opened,
    Refused,  // the new file cannot be made, or the target cannot be replaced
    OphFile,  // the target is a POPHELP file, which is never replaced
  };
  // False for a target that names no file: empty, or a last component that
  // is empty, "." or "..", or has no base name (nothing before its first ".").
  static bool NamesAFile(const PString& target);
  // Creates the new file beside target. Refused when it cannot be created or
  // the target exists and cannot be replaced: a read-only file, one this user
  // may not write or (in a sticky directory) does not own, or anything but a
  // regular file or a symbolic link (which is replaced, not followed).
  // OphFile when the target, or the file a link names, starts with "OPH1";
  // Refused for any other existing target named *.HLP, which `quombix *.hlp`
  // may pass as well (a help file of another format).
  [[nodiscard]] OpenResult Open(const PString& target);
  // The open handle; the caller closes it (before Commit).
  platform::FileHandle Handle() const { return Handle_; }
  void HandleClosed() { Handle_ = platform::NoHandle; }
  // Moves the new file over the target, then flushes the directory to the
  // disk. REQUIRES: the handle was synced (platform::SyncFile) and closed, so
  // that a crash leaves either the old file or the new one whole.
  [[nodiscard]] bool Commit();

 private:
  PString Target;
  // The new file's host path beside the target; it may be longer than a
  // name may be, since the target itself may use all 255 characters.
  char WorkPath_[platform::MaxHostPath] = {};
  platform::FileHandle Handle_ = platform::NoHandle;
  bool Pending = false;  // the new file exists and is not yet the target
};

}  // namespace quombix
