#pragma once
// The DOS-style error codes of the host layer's file services, as they reach
// ConstructStatus and a stream's StatusInfo. Mapped from errno by DosError.

#include <cstdint>

namespace quombix::platform {

enum DosCode : std::uint16_t {
  DosSuccess = 0,
  DosFileNotFound = 2,      // ENOENT
  DosPathNotFound = 3,      // ENOTDIR, ENAMETOOLONG, or a name the host cannot map
  DosTooManyOpenFiles = 4,  // EMFILE, ENFILE
  DosAccessDenied = 5,      // EACCES, EPERM, EROFS, EISDIR, or not a regular file
  DosInvalidHandle = 6,     // EBADF
  DosNoMemory = 8,          // ENOMEM
  DosFailure = 31,          // any other failure
  DosReadPastEnd = 100,     // a read found fewer bytes than asked for
  DosWriteFailed = 101,     // ENOSPC, EFBIG, EDQUOT, EIO on a write, a short write
};

}  // namespace quombix::platform
