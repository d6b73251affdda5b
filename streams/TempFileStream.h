#pragma once
// The last storage kind of a work stream: a buffered file stream on a file
// made under a unique name in one of the directories named by TEMP, deleted
// when the stream is destroyed. Before a directory is accepted, the disk is
// shown to hold a whole block: that much space is reserved for the new file,
// without lengthening it, and its first writes then use that space.
//
// Each file is registered as doomed from creation to deletion, so a run that
// stops early or is ended by a signal leaves none behind. A file that cannot
// be deleted stops the program (platform::RuntimeError).

#include <string_view>

#include "streams/BufferedFileStream.h"

namespace quombix {

// TEMP, else TMPDIR, else "./" (the current directory); unset and empty
// alike. The value is read whole; the view lasts until the environment changes.
std::string_view TempDirList();
// Takes the first entry off a list separated by platform::ListSeparator and
// makes it a full directory name ending in "/": an empty entry names "/",
// an absolute one is used as it is, a relative one is joined to the current
// directory. A trailing separator adds no entry. False (the entry taken off,
// `directory` to be ignored) when the directory name would be longer than a
// name may be: such an entry is skipped.
bool NextTempDir(std::string_view& list, PString& directory);
// The largest free space, in bytes, among the directories of TempDirList; 0
// when none of them exists.
std::int32_t TempDiskFree();

class TempFileStream : public BufferedFileStream {
 public:
  // Tries the directories in order. Returns nullptr when the heap cannot give
  // the buffer or no file could be created in the last directory. A stream
  // whose space proof failed in the last directory is returned with that
  // error in Status, and still owns (and on destruction deletes) its file.
  // On success the stream is positioned at minSize with size minSize.
  static TempFileStream* Create(std::uint16_t bufferSize, std::int32_t minSize,
                                std::int32_t maxSize);
  // Deletes the file and closes it, writing nothing more.
  ~TempFileStream() override;

  PString FileName;  // host path of the temporary file; empty when there is none

 private:
  // Bytes from which closing the deleted file is left to another thread.
  static constexpr std::int64_t LargeFile = 1 << 20;

  TempFileStream() = default;
  // Shows that maxSize bytes fit, by reserving them; the file is left at minSize.
  void ProveSpace(std::int32_t minSize, std::int32_t maxSize);
  // Closes without flushing and deletes the file of a refused directory.
  void Discard();
  // Deletes the file, stopping the program when that fails.
  void DeleteFile();
};

}  // namespace quombix
