#pragma once
// The rules for replacing an existing file by renaming a new one over it,
// shared by every program that writes its output that way: who may replace
// what, and the permissions the new file takes over.

#include <cstdint>

namespace quombix::platform {

enum class Replacement : std::uint8_t {
  Allowed,      // nothing there, or an entry this user may replace
  ReadOnly,     // a regular file without its owner's write bit (root too is stopped)
  NotWritable,  // a regular file this user may not write
  NotOwned,     // in a sticky directory, an entry neither this user nor the directory's owner owns
};

// Whether this user may replace the entry `path` (relative to the directory
// handle `at`, or to the current directory with AT_FDCWD) by a rename, as
// overwriting it would allow: the entry itself decides, a final symbolic link
// is not followed (the link is replaced, not what it names). The effective
// ids decide, as for an open.
Replacement CheckReplacement(int at, const char* path);
// The same for a path relative to the current directory.
Replacement CheckReplacement(const char* path);

// The permission bits a new file that replaces `path` gets: the read, write
// and execute bits of a regular file there (never its set-id or sticky bits),
// else, for nothing there or a symbolic link, those of a newly created file
// (0666 less the umask).
unsigned ReplacementMode(int at, const char* path);

}  // namespace quombix::platform
