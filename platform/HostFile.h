#pragma once
// Opening a file by the host path exactly as the user typed it: no DOS name
// mapping, no search, no length cut beyond the host's own. Used by programs
// that take host paths (qhelp); the handle then works with every call of
// platform/FileSystem.h.

#include <cstdint>
#include <string>

#include "platform/FileSystem.h"

namespace quombix::platform {

enum class HostOpen : std::uint8_t {
  Done,
  NotFound,     // no such file or directory
  Directory,    // a directory
  NotRegular,   // a FIFO, device or socket: refused before it could block
  Denied,       // no permission
  Failed,       // any other failure
};

// Opens path read-only. Done: handle is open, and the caller closes it with CloseFile.
[[nodiscard]] HostOpen OpenHostFile(const std::string& path, FileHandle& handle);

}  // namespace quombix::platform
