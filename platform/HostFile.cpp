#include "platform/HostFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quombix::platform {

HostOpen OpenHostFile(const std::string& path, FileHandle& handle) {
  handle = NoHandle;
  if (path.empty()) return HostOpen::NotFound;
  // O_NONBLOCK: a FIFO without a writer must not hang the open; it is
  // refused just below as not a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
        return HostOpen::NotFound;
      case EACCES:
      case EPERM:
        return HostOpen::Denied;
      default:
        return HostOpen::Failed;
    }
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    bool directory = S_ISDIR(status.st_mode);
    ::close(fd);
    return directory ? HostOpen::Directory : HostOpen::NotRegular;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle = fd;
  return HostOpen::Done;
}

}  // namespace quombix::platform
