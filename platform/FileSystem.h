#pragma once
// DOS file services on a POSIX host. Names are DOS names, which each call maps
// onto the host's file system with MapName (platform/NameMapping.h). Every
// call returns 0 or a DOS-style error code (platform/DosCode.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/DosCode.h"
#include "platform/NameMapping.h"
#include "platform/PString.h"

namespace quombix::platform {

using FileHandle = int;
constexpr FileHandle NoHandle = -1;

constexpr std::uint8_t AttrReadOnly = 0x01;
constexpr std::uint8_t AttrDirectory = 0x10;

[[nodiscard]] std::uint16_t DosError(int err, bool writing = false);

// Attribute query: 0 with the DOS attributes (AttrDirectory for a directory),
// or the error code.
[[nodiscard]] std::uint16_t GetAttributes(const PString& name, std::uint8_t& attributes);
// An entry that exists and is not a directory.
bool IsExistingFile(const PString& name);

// Opens a regular file (or a link to one) for reading with an advisory
// shared lock (the deny-write share mode); anything else gives 5 without
// being opened, and the open never waits (a FIFO without a writer).
[[nodiscard]] std::uint16_t OpenRead(const PString& name, FileHandle& handle);
// What a name denotes itself, a symbolic link not followed.
enum class EntryKind : std::uint8_t { None, File, Link, Directory, Special };
EntryKind GetEntryKind(const PString& name);
// Reads the first count bytes (fewer at the end) of a regular file, as OpenRead opens it.
[[nodiscard]] std::uint16_t ReadFileStart(const PString& name, void* buffer, std::uint32_t count,
                                          std::uint32_t& done);
// A new file, or an existing one (also one matching without regard to case)
// truncated to length 0; read-write.
[[nodiscard]] std::uint16_t CreateFile(const PString& name, FileHandle& handle);
// An existing file, opened read-write without truncation.
[[nodiscard]] std::uint16_t OpenReadWrite(const PString& name, FileHandle& handle);
// Reads up to count bytes; `done` tells how many came. A short count is no error here.
[[nodiscard]] std::uint16_t ReadFile(FileHandle handle, void* buffer, std::uint32_t count,
                                     std::uint32_t& done);
// Writes all count bytes or fails (101 for a short write or a full disk).
[[nodiscard]] std::uint16_t WriteFile(FileHandle handle, const void* buffer, std::uint32_t count);
// ReadFile and WriteFile at a file position, in one system call where the
// host has it; the handle's own position is neither used nor moved.
[[nodiscard]] std::uint16_t ReadFileAt(FileHandle handle, std::int64_t position, void* buffer,
                                       std::uint32_t count, std::uint32_t& done);
[[nodiscard]] std::uint16_t WriteFileAt(FileHandle handle, std::int64_t position, const void* buffer,
                                        std::uint32_t count);
[[nodiscard]] std::uint16_t GetFileSize(FileHandle handle, std::int64_t& size);
// Sets the file's length to `size`.
[[nodiscard]] std::uint16_t TruncateFile(FileHandle handle, std::int64_t size);
// Reserves disk space for the first `size` bytes, leaving the file's length
// as it is where the file system can reserve; elsewhere the last byte is
// written, which lengthens the file.
[[nodiscard]] std::uint16_t ReserveFile(FileHandle handle, std::int64_t size);
// Flushes the file's data to the disk.
[[nodiscard]] std::uint16_t SyncFile(FileHandle handle);
// Asks the host to start writing count bytes from position to the disk now,
// without waiting, so that a later SyncFile has less to wait for. Only a
// hint: where the host has no such call it does nothing, and it reports no
// error (SyncFile does).
void StartWriteBack(FileHandle handle, std::int64_t position, std::int64_t count);
// Flushes the directory holding `name` to the disk (after a rename into it).
[[nodiscard]] std::uint16_t SyncDirectoryOf(const PString& name);
[[nodiscard]] std::uint16_t CloseFile(FileHandle handle);
// Closes a file whose contents no longer matter (one already deleted),
// ignoring errors. Closing a deleted file frees its pages, which for a large
// one takes milliseconds, so with `large` that is done on another thread
// when there is one; the program's end waits for it.
void CloseDeletedFile(FileHandle handle, bool large);
// For a regular file of at least a mebibyte that is about to be replaced by
// a rename: asks the host, on another thread, to drop the file's cached
// pages now, since the rename that replaces it would otherwise free them
// itself, which takes milliseconds. The file's contents stay as they are.
// Without threads, or where the host has no such call, it does nothing.
void ForgetCachedPages(const PString& name);
// Whether this user may replace the existing entry `name` by a rename
// (platform/Replacement.h): a regular file only when it is not read-only and
// the user may also write it (as overwriting it would need), and in a sticky
// directory only an entry the user or the directory's owner owns. True for an
// entry that does not exist.
bool MayReplace(const PString& name);
// True when both names are the same existing file (device and inode).
bool SameFile(const PString& a, const PString& b);

// Gives a file made by CreateUniqueFile the permissions a user expects of a
// file being replaced: the read/write/execute bits of `existing` when it is a
// regular file, else (absent, or a symbolic link) those of a newly created
// file (0666 less the umask).
[[nodiscard]] std::uint16_t SetReplacementMode(FileHandle handle, const PString& existing);

// A new file with a generated unique name of UniqueNameLength bytes in
// `directory` (empty, or ending in "/"), created exclusively with mode 0600;
// hostPath (MaxHostPath bytes) receives its host path, which may be longer
// than a name may be. The file is doomed (platform/Program.h) before any stop
// signal can be handled; the caller unregisters that path when it deletes or
// keeps the file.
constexpr std::size_t UniqueNameLength = 14;
[[nodiscard]] std::uint16_t CreateUniqueFile(const PString& directory, char* hostPath,
                                           FileHandle& handle);
// A file the program made, by the host path CreateUniqueFile gave: never
// matched without regard to case, so that once it is gone (a cleaner of the
// directory) no other file whose name differs in case is taken for it.
[[nodiscard]] std::uint16_t DeleteOwnFile(std::string_view hostPath);
[[nodiscard]] std::uint16_t RenameOwnFile(std::string_view hostPath, const PString& to);
// Free bytes of the file system holding `directory`, capped at 2^31 - 1;
// -1 when the directory does not exist.
std::int32_t DiskFree(const PString& directory);
// The current directory, without a trailing "/" (except for the root).
bool CurrentDirectory(PString& directory);

// Test controls for the write path. After FileWriteFailAfter(n) the next n
// bytes written by WriteFile/ReserveFile succeed and later ones fail with 101
// (a full disk). A DiskFree override replaces the real query. Reset removes all.
void FileWriteFailAfter(std::int64_t bytes);
void SetDiskFreeOverride(std::int32_t bytes);
// After FileReserveFailAfter(n, m) the next n ReserveFile calls proceed and the
// m after them fail with 101, as on a full disk (m = 0: all later ones fail).
void FileReserveFailAfter(std::uint64_t successes, std::uint64_t failures = 1);
// FileSyncFails(true): every SyncFile fails with 101. FileSyncCount: the
// SyncFile calls (files and directories) since the last reset.
void FileSyncFails(bool fails);
std::uint64_t FileSyncCount();
void FileResetControl();
void FileFaultInjected();

}  // namespace quombix::platform
