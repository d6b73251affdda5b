#pragma once
// DOS file services on a POSIX host. Names are DOS names, which each call maps
// onto the host's file system with MapName (platform/NameMapping.h). Every
// call returns 0 or a DOS-style error code (2 not found, 3 path not found, 4
// too many open files, 5 access denied, 6 invalid handle, 8 no memory, 100
// short read, 101 write failed, 31 any other failure).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/NameMapping.h"
#include "platform/PString.h"

namespace quombix::platform {

using FileHandle = int;
constexpr FileHandle NoHandle = -1;

constexpr std::uint8_t AttrReadOnly = 0x01;
constexpr std::uint8_t AttrDirectory = 0x10;

std::uint16_t DosError(int err, bool writing = false);

// Attribute query: 0 with the DOS attributes (AttrDirectory for a directory),
// or the error code.
std::uint16_t GetAttributes(const PString& name, std::uint8_t& attributes);
// An entry that exists and is not a directory.
bool IsExistingFile(const PString& name);

// Opens for reading with an advisory shared lock (the deny-write share mode).
std::uint16_t OpenRead(const PString& name, FileHandle& handle);
// A new file, or an existing one (also one matching without regard to case)
// truncated to length 0; read-write.
std::uint16_t CreateFile(const PString& name, FileHandle& handle);
// An existing file, opened read-write without truncation.
std::uint16_t OpenReadWrite(const PString& name, FileHandle& handle);
// A new file that did not exist before (O_EXCL), read-write, mode 0600.
std::uint16_t CreateNewFile(const PString& name, FileHandle& handle);
// Reads up to count bytes; `done` tells how many came. A short count is no error here.
std::uint16_t ReadFile(FileHandle handle, void* buffer, std::uint32_t count, std::uint32_t& done);
// Writes all count bytes or fails (101 for a short write or a full disk).
std::uint16_t WriteFile(FileHandle handle, const void* buffer, std::uint32_t count);
std::uint16_t SeekFile(FileHandle handle, std::int64_t position);
// ReadFile and WriteFile at a file position, in one system call where the
// host has it; the handle's own position is neither used nor moved.
std::uint16_t ReadFileAt(FileHandle handle, std::int64_t position, void* buffer, std::uint32_t count,
                         std::uint32_t& done);
std::uint16_t WriteFileAt(FileHandle handle, std::int64_t position, const void* buffer,
                          std::uint32_t count);
std::uint16_t GetFileSize(FileHandle handle, std::int64_t& size);
// Sets the file's length to `size`.
std::uint16_t TruncateFile(FileHandle handle, std::int64_t size);
// Reserves disk space for the first `size` bytes, leaving the file's length
// as it is where the file system can reserve; elsewhere the last byte is
// written, which lengthens the file.
std::uint16_t ReserveFile(FileHandle handle, std::int64_t size);
std::uint16_t SyncFile(FileHandle handle);
std::uint16_t CloseFile(FileHandle handle);
std::uint16_t DeleteFile(const PString& name);
std::uint16_t RenameFile(const PString& from, const PString& to);
// True when both names are the same existing file (device and inode).
bool SameFile(const PString& a, const PString& b);

// Gives a file made by CreateUniqueFile the permissions a user expects of a
// file being replaced: those of `existing` when it exists, else those of a
// newly created file (0666 less the umask).
std::uint16_t SetReplacementMode(FileHandle handle, const PString& existing);

// A new file with a generated unique name in `directory` (which ends in "/"),
// created exclusively with mode 0600; fullName receives directory + name.
// The file is doomed (platform/Program.h) before any stop signal can be
// handled; the caller unregisters it when it deletes or keeps the file.
std::uint16_t CreateUniqueFile(const PString& directory, PString& fullName, FileHandle& handle);
// Free bytes of the file system holding `directory`, capped at 2^31 - 1;
// -1 when the directory does not exist.
std::int32_t DiskFree(const PString& directory);
// The current directory, without a trailing "/" (except for the root).
bool CurrentDirectory(PString& directory);

// Test controls for the write path. After FileWriteFailAfter(n) the next n
// bytes written by WriteFile/ReserveFile succeed and later ones fail with 101
// (a full disk). A DiskFree override replaces the real query. Reset removes both.
void FileWriteFailAfter(std::int64_t bytes);
void SetDiskFreeOverride(std::int32_t bytes);
// After FileReserveFailAfter(n, m) the next n ReserveFile calls proceed and the
// m after them fail with 101, as on a full disk (m = 0: all later ones fail).
void FileReserveFailAfter(std::uint64_t successes, std::uint64_t failures = 1);
void FileResetControl();
void FileFaultInjected();

}  // namespace quombix::platform
