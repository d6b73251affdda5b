#include "platform/Replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/NameMapping.h"

namespace quombix::platform {

Replacement CheckReplacement(int at, const char* path) {
  struct stat st;
  if (::fstatat(at, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return Replacement::Allowed;
  if (S_ISREG(st.st_mode)) {
    // Mode bits, not access(), so that it holds for root too.
    if ((st.st_mode & S_IWUSR) == 0) return Replacement::ReadOnly;
    if (::faccessat(at, path, W_OK, AT_EACCESS) != 0) return Replacement::NotWritable;
  }
  const uid_t user = ::geteuid();
  if (user == 0 || st.st_uid == user) return Replacement::Allowed;
  // The directory holding the entry: its path up to the last "/", or "." in `at`.
  char directory[MaxHostPath];
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::strcpy(directory, ".");
  } else {
    std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);  // the root keeps its "/"
    if (length >= sizeof directory) return Replacement::Allowed;  // the rename will tell
    std::memcpy(directory, path, length);
    directory[length] = 0;
  }
  struct stat holder;
  if (::fstatat(at, directory, &holder, 0) != 0) return Replacement::Allowed;  // the rename will tell
  if ((holder.st_mode & S_ISVTX) != 0 && holder.st_uid != user) return Replacement::NotOwned;
  return Replacement::Allowed;
}

Replacement CheckReplacement(const char* path) { return CheckReplacement(AT_FDCWD, path); }

unsigned ReplacementMode(int at, const char* path) {
  struct stat st;
  if (::fstatat(at, path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  // Reading the umask means setting it, for the whole process, and back: a
  // file another thread created in between would get no mask. No thread
  // does: the job pool's jobs only write, sync and close files already open.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace quombix::platform
