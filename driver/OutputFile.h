#pragma once
// The output help file is written to a new file beside the target and moved
// over the target only after every byte was written, flushed and closed
// without error. Until then the new file is doomed: any stop of the program
// deletes it, and an earlier file of the target's name stays untouched.

#include "platform/FileSystem.h"
#include "platform/PString.h"

namespace quombix {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // deletes the new file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the new file beside target. False when it cannot be created or
  // the target exists and cannot be replaced (read-only, or a directory).
  [[nodiscard]] bool Open(const PString& target);
  // The open handle; the caller closes it (before Commit).
  platform::FileHandle Handle() const { return Handle_; }
  void HandleClosed() { Handle_ = platform::NoHandle; }
  const PString& WorkName() const { return WorkName_; }
  // Moves the new file over the target. REQUIRES: the handle was closed.
  [[nodiscard]] bool Commit();

 private:
  PString Target;
  PString WorkName_;  // the new file's name beside the target
  platform::FileHandle Handle_ = platform::NoHandle;
  bool Pending = false;  // the new file exists and is not yet the target
};

}  // namespace quombix
