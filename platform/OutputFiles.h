#pragma once
// Host services for writing exports: a directory held open by handle, so that
// every file is made inside it whatever happens to the path meanwhile, files
// created fresh beside their final name and renamed into place once whole,
// what an export wrote taken back when it fails or is stopped, and a
// progress line on standard error.
//
// A stop signal (platform::InstallSignalHandlers, which the program calls at
// start) removes the temporary file being written in every open
// OutputDirectory and takes back those that take back on a stop.
//
// Paths here are host paths (UTF-8 bytes as typed), not DOS names: nothing is
// upper-cased or matched without regard to case. Calls return 0 or the
// host's errno, and ErrorText turns that into a message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Replacement.h"

namespace quombix::platform {

// The host's text for an errno value; over the file-size limit it says so.
std::string ErrorText(int error);
// Why an existing file is not replaced, for "NAME: cannot be replaced: WHY".
// REQUIRES: why is not Allowed.
std::string ReplacementText(Replacement why);

enum class PathKind : std::uint8_t { Missing, File, Directory, Link, Other };
// What `path` is, without following a final symbolic link. Other: a device,
// FIFO or socket.
PathKind KindOfPath(const std::string& path);
// A regular file of 0 bytes (a final symbolic link not followed).
bool FileIsEmpty(const std::string& path);
// True when both paths name the same existing file (links followed).
bool SamePath(const std::string& a, const std::string& b);

struct DirectoryRecord;  // what a stop signal needs of an open OutputDirectory

// A file being written under a temporary name in an OutputDirectory. Not
// copyable; closing or destroying an uncommitted file removes it.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool IsOpen() const { return handle_ >= 0; }
  // Writes all of bytes; 0 or errno.
  [[nodiscard]] int Write(const void* bytes, std::size_t count);
  // Closes and renames the file to its final name, with `durable` first
  // flushing it to the disk (so that a crash leaves the old file or the new
  // one whole); 0 or errno, and on failure the temporary file is gone.
  [[nodiscard]] int Commit(bool durable);
  // Closes and removes the temporary file.
  void Discard();

 private:
  friend class OutputDirectory;
  int directory_ = -1;      // handle of the directory (not owned)
  DirectoryRecord* record_ = nullptr;  // the directory's (not owned)
  int handle_ = -1;
  std::string tempName_;    // names inside the directory
  std::string finalName_;
};

// A directory that receives output files. Not copyable.
class OutputDirectory {
 public:
  OutputDirectory() = default;
  ~OutputDirectory();
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;

  // Opens `path` as a directory, creating it (mode 0777 less the umask) when
  // `create` is set and it does not exist. A symbolic link as its last
  // component is followed only with `follow` (the directory a file goes
  // into), never for a directory of the program's own. `created` tells
  // whether this call made it; a directory it made takes back from the
  // start (TakeBackOnStop), so that a stop before the first file leaves no
  // empty directory either.
  [[nodiscard]] int Open(const std::string& path, bool create, bool& created, bool follow = false);
  // Whether the directory has no entries besides "." and "..".
  [[nodiscard]] int IsEmpty(bool& empty) const;
  // Whether an existing entry `name` in the directory may be replaced.
  Replacement CheckReplace(std::string_view name) const;
  // Creates a fresh file "NAME.tmp-XXXXXX" (exclusively, never through a
  // symbolic link) that Commit renames to `name`. Its mode is that of a file
  // it replaces (ReplacementMode), and a file this user may not replace
  // (CheckReplace) is refused with EACCES.
  // REQUIRES: name is a plain file name (no "/"), not "." or "..".
  [[nodiscard]] int Create(std::string_view name, OutputFile& file);

  // For a directory that was new or empty: from now on every file committed
  // here is remembered, and TakeBack or a stop signal removes them all, the
  // file being written and, when Open made it, the directory itself, until
  // KeepWritten. Committing then fails with ENOMEM when no memory is left to
  // remember a name.
  void TakeBackOnStop();
  // Removes what TakeBackOnStop remembered, as a stop would, and closes the
  // directory when it removed it.
  void TakeBack();
  // The export is whole: its files stay, whatever comes now.
  void KeepWritten();
  // Removes the file `name` in the directory; 0 when it is already gone.
  int Remove(std::string_view name);
  // Removes the (empty) directory itself by its path and closes it.
  int RemoveSelf();
  void Close();
  // Syncs the directory, so that renames into it survive a crash.
  int Sync();

  // Test controls: after OutputFailAfter(n) the next n bytes written succeed
  // and later writes fail with ENOSPC; OutputCreateFailAfter(n) lets n
  // creates succeed and fails the later ones with EACCES. Reset removes both.
  static void OutputFailAfter(std::int64_t bytes);
  static void OutputCreateFailAfter(std::int64_t creates);
  static void OutputResetControl();

 private:
  int handle_ = -1;
  std::string path_;
  DirectoryRecord* record_ = nullptr;
};

// A progress line on standard error: a carriage return and the text, no line
// end; an empty text clears the line written before.
void WriteErrorProgress(std::string_view text);
// Whether standard error is a terminal. Tests set it (1 yes, 0 no, -1 ask).
bool ErrorIsTerminal();
void SetErrorTerminal(int terminal);
// Tests capture standard error instead of writing it.
using ErrorSink = void (*)(std::string_view bytes);
void SetErrorSink(ErrorSink sink);

}  // namespace quombix::platform
