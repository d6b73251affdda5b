#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/DosCode.h"
#include "platform/FaultCountdown.h"
#include "platform/Program.h"
#include "platform/JobPool.h"
#include "platform/Replacement.h"

namespace quombix::platform {
namespace {

struct FileControl {
  bool WriteLimited = false;
  std::int64_t WriteBudget = 0;  // bytes still allowed to be written
  bool DiskFreeOverridden = false;
  std::int32_t DiskFreeValue = 0;
  FaultCountdown Reservations;       // FileReserveFailAfter
  bool SyncFails = false;              // SyncFile fails with 101, as on EIO
  std::uint64_t Syncs = 0;             // SyncFile calls since the last reset
};
FileControl control;

bool ConsumeWrite(std::uint32_t count) {
  if (!control.WriteLimited) return true;
  if (control.WriteBudget < static_cast<std::int64_t>(count)) {
    control.WriteBudget = 0;
    FileFaultInjected();
    return false;
  }
  control.WriteBudget -= count;
  return true;
}

bool ReserveRefused() {
  if (!control.Reservations.Refuse()) return false;
  FileFaultInjected();
  return true;
}

std::uint16_t OpenMapped(const PString& name, int flags, FileHandle& handle) {
  handle = NoHandle;
  char path[MaxHostPath];
  if (!MapName(name.view(), path)) return DosPathNotFound;
  int fd = ::open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) return DosError(errno);
  handle = fd;
  return 0;
}

// Cuts a host path to the directory that holds its last component.
void CutToDirectory(char* path) {
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::strcpy(path, ".");
  } else {
    slash[slash == path ? 1 : 0] = 0;  // the root keeps its "/"
  }
}

}  // namespace

void FileFaultInjected() {}

std::uint16_t DosError(int err, bool writing) {
  switch (err) {
    case 0: return DosSuccess;
    case ENOENT: return DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return DosPathNotFound;
    case EMFILE:
    case ENFILE: return DosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return DosAccessDenied;
    case EBADF: return DosInvalidHandle;
    case ENOMEM: return DosNoMemory;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return DosWriteFailed;
    case EIO: return writing ? DosWriteFailed : DosFailure;
    default: return DosFailure;
  }
}

std::uint16_t GetAttributes(const PString& name, std::uint8_t& attributes) {
  attributes = 0;
  char path[MaxHostPath];
  if (name.empty()) return DosFileNotFound;
  if (!MapName(name.view(), path)) return DosPathNotFound;
  struct stat st;
  if (::stat(path, &st) != 0) return DosError(errno);
  if (S_ISDIR(st.st_mode)) attributes |= AttrDirectory;
  // The DOS read-only attribute: no write permission for the owner. Mode bits,
  // not access(), so that it holds for root too.
  if ((st.st_mode & S_IWUSR) == 0) attributes |= AttrReadOnly;
  return 0;
}

bool IsExistingFile(const PString& name) {
  std::uint8_t attributes;
  return GetAttributes(name, attributes) == 0 && (attributes & AttrDirectory) == 0;
}

std::uint16_t OpenRead(const PString& name, FileHandle& handle) {
  handle = NoHandle;
  char path[MaxHostPath];
  if (!MapName(name.view(), path)) return DosPathNotFound;
  // Only a regular file is read: the status is looked at before the open, so
  // no device is opened, and the open does not wait (a FIFO without a writer
  // would block it for ever); the open file is checked again in case the
  // entry was swapped in between.
  struct stat st;
  if (::stat(path, &st) != 0) return DosError(errno);
  if (!S_ISREG(st.st_mode)) return DosAccessDenied;
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return DosError(errno);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return DosAccessDenied;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  (void)::flock(fd, LOCK_SH | LOCK_NB);  // advisory; refusal is harmless
  handle = fd;
  return 0;
}

EntryKind GetEntryKind(const PString& name) {
  char path[MaxHostPath];
  if (name.empty() || !MapName(name.view(), path)) return EntryKind::None;
  struct stat st;
  if (::lstat(path, &st) != 0) return EntryKind::None;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  return EntryKind::Special;
}

std::uint16_t ReadFileStart(const PString& name, void* buffer, std::uint32_t count,
                            std::uint32_t& done) {
  done = 0;
  FileHandle handle = NoHandle;
  if (std::uint16_t code = OpenRead(name, handle)) return code;
  std::uint16_t code = ReadFile(handle, buffer, count, done);
  (void)::close(handle);
  return code;
}

std::uint16_t CreateFile(const PString& name, FileHandle& handle) {
  return OpenMapped(name, O_RDWR | O_CREAT | O_TRUNC, handle);
}

std::uint16_t OpenReadWrite(const PString& name, FileHandle& handle) {
  return OpenMapped(name, O_RDWR, handle);
}

namespace {

// Repeats a read call (one of read and pread, given as `call(at, n, offset)`)
// until count bytes came, the end was reached or it failed.
template <class Call>
std::uint16_t ReadAll(void* buffer, std::uint32_t count, std::uint32_t& done, Call call) {
  done = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (done < count) {
    ssize_t got = call(out + done, count - done, done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return DosError(errno);
    }
    if (got == 0) break;
    done += static_cast<std::uint32_t>(got);
  }
  return 0;
}

// The same for writes, which must complete.
template <class Call>
std::uint16_t WriteAll(const void* buffer, std::uint32_t count, Call call) {
  if (!ConsumeWrite(count)) return DosWriteFailed;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    ssize_t put = call(in + done, count - done, done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return DosError(errno, true);
    }
    if (put == 0) return DosWriteFailed;
    done += static_cast<std::uint32_t>(put);
  }
  return 0;
}

}  // namespace

std::uint16_t ReadFile(FileHandle handle, void* buffer, std::uint32_t count, std::uint32_t& done) {
  return ReadAll(buffer, count, done, [handle](std::uint8_t* at, std::uint32_t n, std::uint32_t) {
    return ::read(handle, at, n);
  });
}

std::uint16_t WriteFile(FileHandle handle, const void* buffer, std::uint32_t count) {
  return WriteAll(buffer, count, [handle](const std::uint8_t* at, std::uint32_t n, std::uint32_t) {
    return ::write(handle, at, n);
  });
}

std::uint16_t ReadFileAt(FileHandle handle, std::int64_t position, void* buffer, std::uint32_t count,
                         std::uint32_t& done) {
  return ReadAll(buffer, count, done,
                 [handle, position](std::uint8_t* at, std::uint32_t n, std::uint32_t offset) {
                   return ::pread(handle, at, n, static_cast<off_t>(position + offset));
                 });
}

std::uint16_t WriteFileAt(FileHandle handle, std::int64_t position, const void* buffer,
                          std::uint32_t count) {
  return WriteAll(buffer, count,
                  [handle, position](const std::uint8_t* at, std::uint32_t n, std::uint32_t offset) {
                    return ::pwrite(handle, at, n, static_cast<off_t>(position + offset));
                  });
}

std::uint16_t GetFileSize(FileHandle handle, std::int64_t& size) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return DosError(errno);
  size = st.st_size;
  return 0;
}

std::uint16_t TruncateFile(FileHandle handle, std::int64_t size) {
  if (::ftruncate(handle, static_cast<off_t>(size)) != 0) return DosError(errno, true);
  return 0;
}

std::uint16_t ReserveFile(FileHandle handle, std::int64_t size) {
  if (size <= 0) return 0;
  if (ReserveRefused()) return DosWriteFailed;
  std::int64_t current = 0;
  if (std::uint16_t code = GetFileSize(handle, current)) return code;
  if (size > current && !ConsumeWrite(static_cast<std::uint32_t>(
                            size - current > INT32_MAX ? INT32_MAX : size - current)))
    return DosWriteFailed;
  // The length is kept: cutting a file back afterwards is not free (ext4
  // then writes the whole file out when it is closed).
#if defined(__APPLE__)
  fstore_t store{F_ALLOCATEALL, F_PEOFPOSMODE, 0, static_cast<off_t>(size - current), 0};
  int err = size <= current || ::fcntl(handle, F_PREALLOCATE, &store) != -1 ? 0 : errno;
  if (err == 0) return 0;
  if (err != ENOTSUP && err != EINVAL) return DosError(err, true);
#elif defined(__linux__)
  int err = ::fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
  if (err == 0) return 0;
  if (err != EOPNOTSUPP && err != EINVAL && err != ENOSYS) return DosError(err, true);
#else
  int err = ::posix_fallocate(handle, 0, static_cast<off_t>(size));
  if (err == 0) return 0;
  if (err != EOPNOTSUPP && err != EINVAL) return DosError(err, true);
#endif
  // No reservation on this file system: write the last byte, as DOS did.
  const std::uint8_t one = 1;
  if (::pwrite(handle, &one, 1, static_cast<off_t>(size - 1)) != 1) return DosError(errno, true);
  return 0;
}

std::uint16_t SyncFile(FileHandle handle) {
  ++control.Syncs;
  if (control.SyncFails) {
    FileFaultInjected();
    return DosWriteFailed;
  }
#if defined(__APPLE__)
  // fsync there leaves the data in the drive's cache; a full sync does not.
  if (::fcntl(handle, F_FULLFSYNC) == 0) return 0;
#endif
  // EINVAL and EROFS: a file or file system that has nothing to sync.
  if (::fsync(handle) != 0 && errno != EINVAL && errno != EROFS) return DosError(errno, true);
  return 0;
}

void StartWriteBack(FileHandle handle, std::int64_t position, std::int64_t count) {
#if defined(__linux__)
  (void)::sync_file_range(handle, static_cast<off_t>(position), static_cast<off_t>(count),
                          SYNC_FILE_RANGE_WRITE);
#else
  (void)handle;
  (void)position;
  (void)count;
#endif
}

std::uint16_t SyncDirectoryOf(const PString& name) {
  char path[MaxHostPath];
  if (!MapName(name.view(), path)) return DosPathNotFound;
  CutToDirectory(path);
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return DosError(errno);
  std::uint16_t code = SyncFile(fd);
  (void)::close(fd);
  return code;
}

void CloseDeletedFile(FileHandle handle, bool large) {
  // One closing at a time, each waiting for the one before. Closing the
  // last handle of a large deleted file frees its blocks, which takes a
  // while: a job does it.
  static Job closer;
  auto close = [](void* fd) { (void)::close(static_cast<int>(reinterpret_cast<std::intptr_t>(fd))); };
  void* fd = reinterpret_cast<void*>(static_cast<std::intptr_t>(handle));
  closer.Wait();
  if (large)
    closer.Start(close, fd);
  else
    close(fd);
}

void ForgetCachedPages(const PString& name) {
#if defined(POSIX_FADV_DONTNEED)
  constexpr off_t large = 1 << 20;
  char path[MaxHostPath];
  if (!ThreadsAllowed() || !MapName(name.view(), path)) return;
  // Not through a link, and only a regular file: nothing else is touched.
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < large) {
    (void)::close(fd);
    return;
  }
  static Job dropper;
  auto drop = [](void* context) {
    const int file = static_cast<int>(reinterpret_cast<std::intptr_t>(context));
    (void)::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
    (void)::close(file);
  };
  dropper.Wait();
  dropper.Start(drop, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
#else
  (void)name;
#endif
}

std::uint16_t CloseFile(FileHandle handle) {
  if (::close(handle) != 0 && errno != EINTR) return DosError(errno, true);
  return 0;
}

bool MayReplace(const PString& name) {
  char path[MaxHostPath];
  return !MapName(name.view(), path) || CheckReplacement(AT_FDCWD, path) == Replacement::Allowed;
}

bool SameFile(const PString& a, const PString& b) {
  char pa[MaxHostPath];
  char pb[MaxHostPath];
  if (!MapName(a.view(), pa) || !MapName(b.view(), pb)) return false;
  struct stat sa, sb;
  if (::stat(pa, &sa) != 0 || ::stat(pb, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::uint16_t CreateUniqueFile(const PString& directory, char* hostPath, FileHandle& handle) {
  static std::uint32_t counter = 0;
  handle = NoHandle;
  hostPath[0] = 0;
  char path[MaxHostPath];
  if (!MapName(directory.view(), path)) return DosPathNotFound;
  const std::size_t length = std::strlen(path);
  if (length + UniqueNameLength >= MaxHostPath) return DosPathNotFound;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    ++counter;
    std::snprintf(path + length, UniqueNameLength + 1, "QX%05X%03X.TMP",
                  static_cast<unsigned>(::getpid()) & 0xFFFFFu, counter & 0xFFFu);
    int fd = NoHandle;
    int err = 0;
    bool doomed = false;
    {
      // No signal may come between creating the file and dooming it, or an
      // interrupted run would leave it behind.
      StopSignalBlock block;
      fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      err = errno;
      doomed = fd >= 0 && RegisterDoomedPath(path);
      if (fd >= 0 && !doomed) {
        ::close(fd);
        ::unlink(path);
      }
    }
    if (doomed) {
      std::strcpy(hostPath, path);
      handle = fd;
      return 0;
    }
    if (fd >= 0) return DosTooManyOpenFiles;  // no room to remember it for clean-up
    if (err != EEXIST) return DosError(err);
  }
  return DosAccessDenied;
}

namespace {

// A zero-terminated copy of a host path; false when it does not fit.
bool CopyPath(std::string_view hostPath, char* path) {
  if (hostPath.size() >= MaxHostPath) return false;
  std::memcpy(path, hostPath.data(), hostPath.size());
  path[hostPath.size()] = 0;
  return true;
}

}  // namespace

std::uint16_t DeleteOwnFile(std::string_view hostPath) {
  char path[MaxHostPath];
  if (!CopyPath(hostPath, path)) return DosPathNotFound;
  if (::unlink(path) != 0) return DosError(errno);
  return 0;
}

std::uint16_t RenameOwnFile(std::string_view hostPath, const PString& to) {
  char source[MaxHostPath];
  char target[MaxHostPath];
  if (!CopyPath(hostPath, source) || !MapName(to.view(), target)) return DosPathNotFound;
  if (::rename(source, target) != 0) return DosError(errno, true);
  return 0;
}

std::uint16_t SetReplacementMode(FileHandle handle, const PString& existing) {
  char path[MaxHostPath];
  // A name that cannot be mapped names nothing there: a new file's bits.
  if (!MapName(existing.view(), path)) path[0] = 0;
  if (::fchmod(handle, static_cast<mode_t>(ReplacementMode(AT_FDCWD, path))) != 0) return DosError(errno);
  return 0;
}

std::int32_t DiskFree(const PString& directory) {
  char path[MaxHostPath];
  if (!MapName(directory.view(), path)) return -1;
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  if (control.DiskFreeOverridden) return control.DiskFreeValue;
  struct statvfs vfs;
  if (::statvfs(path, &vfs) != 0) return -1;
  unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  return bytes > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(bytes);
}

bool CurrentDirectory(PString& directory) {
  char path[MaxHostPath];
  if (::getcwd(path, sizeof path) == nullptr) return false;
  directory.Assign(std::string_view(path));
  return std::strlen(path) <= PString::MaxLength;
}

void FileWriteFailAfter(std::int64_t bytes) {
  control.WriteLimited = true;
  control.WriteBudget = bytes;
}

void SetDiskFreeOverride(std::int32_t bytes) {
  control.DiskFreeOverridden = true;
  control.DiskFreeValue = bytes;
}

void FileReserveFailAfter(std::uint64_t successes, std::uint64_t failures) {
  control.Reservations.Arm(successes, failures);
}

void FileSyncFails(bool fails) { control.SyncFails = fails; }

std::uint64_t FileSyncCount() { return control.Syncs; }

void FileResetControl() { control = FileControl{}; }

}  // namespace quombix::platform
