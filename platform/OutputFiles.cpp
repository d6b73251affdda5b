#include "platform/OutputFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/Heap.h"
#include "platform/Program.h"

namespace quombix::platform {
namespace {

std::int64_t writeBudget = -1;   // bytes left before writes fail; -1: no limit
std::int64_t createBudget = -1;  // creates left before they fail; -1: no limit
int errorTerminal = -1;
ErrorSink errorSink = nullptr;
std::size_t progressLength = 0;  // characters of the progress line on screen

int WriteAll(int handle, const void* bytes, std::size_t count) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t n = ::write(handle, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing but reports no error would keep this loop going forever, so it
    // counts as a full disk.
    if (n == 0) return ENOSPC;
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return 0;
}

void WriteError(std::string_view bytes) {
  if (errorSink != nullptr) {
    errorSink(bytes);
    return;
  }
  (void)WriteAll(2, bytes.data(), bytes.size());
}

// Six characters for a temporary name; a clash is retried by the caller.
void AppendSuffix(std::string& name, unsigned attempt) {
  static unsigned counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The counter varies the seed between calls that read the same clock value, the process id
  // between programs running at once.
  std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^
                       (static_cast<std::uint64_t>(::getpid()) << 20) ^ (++counter * 7919u) ^ attempt;
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Base 36, lowest digit first: a seed of 37 gives 1, then 1, then zeros, hence "bbaaaa".
  for (int i = 0; i < 6; ++i) {
    name += kDigits[seed % 36];
    seed /= 36;
  }
}

// What a stop signal needs of an open OutputDirectory, kept where the
// handler can reach it without allocating or locking. Every change is made
// with the stop signals blocked (the job pool's threads block every signal), so
// the handler sees a record whole or not at all.
constexpr std::size_t kBlockBytes = 16 << 10;
struct NameBlock {
  NameBlock* Next = nullptr;
  std::size_t Used = 0;
  char Bytes[kBlockBytes];  // names, each ended by a 0
};

}  // namespace

struct DirectoryRecord {
  int Handle = -1;                       // the directory's; -1: the record is free
  char Pending[NAME_MAX + 16] = {};      // the temporary file being written; "" for none
  bool TakingBack = false;
  bool RemoveSelf = false;               // the directory was made by this run
  char Path[4096] = {};                  // for the directory's removal
  NameBlock* First = nullptr;            // the files committed while taking back
  NameBlock* Last = nullptr;
};

namespace {

// An HTML site of several help files holds a directory open for each.
constexpr int kMaxRecords = 64;
DirectoryRecord records[kMaxRecords];

// Async-signal-safe: unlinkat and rmdir only.
void TakeBackRecord(DirectoryRecord& record) {
  if (record.Handle < 0) return;
  if (record.Pending[0] != 0) ::unlinkat(record.Handle, record.Pending, 0);
  if (!record.TakingBack) return;
  for (const NameBlock* block = record.First; block != nullptr; block = block->Next) {
    for (std::size_t at = 0; at < block->Used; ++at) {
      ::unlinkat(record.Handle, block->Bytes + at, 0);
      while (block->Bytes[at] != 0) ++at;
    }
  }
  if (record.RemoveSelf) ::rmdir(record.Path);
}

// Records are taken lowest first, so from the top down a directory made
// inside another one of the run is emptied and removed before that one.
void OnStop() {
  for (int k = kMaxRecords - 1; k >= 0; --k) TakeBackRecord(records[k]);
}

void ForgetNames(DirectoryRecord& record) {
  for (NameBlock* block = record.First; block != nullptr;) {
    NameBlock* next = block->Next;
    HeapRelease(block, sizeof(NameBlock));
    block = next;
  }
  record.First = record.Last = nullptr;
}

// Stops taking back, forgetting the names. REQUIRES: the stop signals are blocked.
void KeepWrittenLocked(DirectoryRecord& record) {
  ForgetNames(record);
  record.TakingBack = false;
  record.RemoveSelf = false;
}

// Room for a name of `length` bytes in the record's last block; false when
// no memory is left for another block.
bool MakeRoom(DirectoryRecord& record, std::size_t length) {
  if (record.Last != nullptr && kBlockBytes - record.Last->Used >= length) return true;
  void* memory = HeapAllocate(sizeof(NameBlock));
  if (memory == nullptr) return false;
  NameBlock* block = new (memory) NameBlock;
  StopSignalBlock stops;
  if (record.Last == nullptr) record.First = block;
  else record.Last->Next = block;
  record.Last = block;
  return true;
}

}  // namespace

std::string ErrorText(int error) {
  std::string text = std::strerror(error);
  // With SIGXFSZ ignored, a write over `ulimit -f` fails with this.
  if (error == EFBIG) text += " (over the file-size limit, or the file system's largest file)";
  return text;
}

std::string ReplacementText(Replacement why) {
  switch (why) {
    case Replacement::ReadOnly: return "it is read-only";
    case Replacement::NotWritable: return "you may not write it";
    case Replacement::NotOwned:
      return "it belongs to another user, and in this directory only a file's owner may replace it";
    case Replacement::Allowed: break;
  }
  return {};
}

PathKind KindOfPath(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return PathKind::Missing;
  if (S_ISREG(st.st_mode)) return PathKind::File;
  if (S_ISDIR(st.st_mode)) return PathKind::Directory;
  if (S_ISLNK(st.st_mode)) return PathKind::Link;
  return PathKind::Other;
}

bool FileIsEmpty(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

bool SamePath(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // Device and inode together identify a file, so hard links and different spellings compare
  // equal.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

OutputFile::~OutputFile() { Discard(); }

int OutputFile::Write(const void* bytes, std::size_t count) {
  if (handle_ < 0) return EBADF;
  if (writeBudget >= 0) {
    // A write over the budget fails whole and uses up the rest: with 10 left, 6 bytes pass and
    // leave 4, then 5 bytes fail with none written.
    if (static_cast<std::int64_t>(count) > writeBudget) {
      writeBudget = 0;
      return ENOSPC;
    }
    writeBudget -= static_cast<std::int64_t>(count);
  }
  return WriteAll(handle_, bytes, count);
}

int OutputFile::Commit(bool durable) {
  if (handle_ < 0) return EBADF;
  int error = 0;
  if (durable && ::fsync(handle_) != 0 && errno != EINVAL) error = errno;
  if (::close(handle_) != 0 && error == 0) error = errno;
  handle_ = -1;
  const bool remember = record_ != nullptr && record_->TakingBack;
  if (error == 0 && remember && !MakeRoom(*record_, finalName_.size() + 1)) error = ENOMEM;
  if (error == 0) {
    // The rename and the name's record in one step: a stop between the two
    // would leave the file in place, unremembered.
    StopSignalBlock stops;
    if (::renameat(directory_, tempName_.c_str(), directory_, finalName_.c_str()) != 0) {
      error = errno;
    } else {
      if (remember) {
        NameBlock& block = *record_->Last;
        std::memcpy(block.Bytes + block.Used, finalName_.c_str(), finalName_.size() + 1);
        block.Used += finalName_.size() + 1;
      }
      if (record_ != nullptr) record_->Pending[0] = 0;
    }
  }
  if (error != 0) Discard();
  tempName_.clear();
  return error;
}

void OutputFile::Discard() {
  if (!tempName_.empty()) {
    if (handle_ >= 0) ::close(handle_);
    ::unlinkat(directory_, tempName_.c_str(), 0);
    if (record_ != nullptr) record_->Pending[0] = 0;
  }
  handle_ = -1;
  tempName_.clear();
}

OutputDirectory::~OutputDirectory() { Close(); }

int OutputDirectory::Open(const std::string& path, bool create, bool& created, bool follow) {
  Close();
  created = false;
  if (path.size() >= sizeof DirectoryRecord::Path) return ENAMETOOLONG;
  if (!AddStopCleanup(OnStop)) return ENOMEM;
  // Making the directory and recording it in one step: a stop between the
  // two would leave it behind.
  StopSignalBlock stops;
  DirectoryRecord* record = nullptr;
  for (DirectoryRecord& r : records) {
    if (r.Handle < 0) {
      record = &r;
      break;
    }
  }
  if (record == nullptr) return EMFILE;
  if (create && ::mkdir(path.c_str(), 0777) == 0) created = true;
  else if (create && errno != EEXIST) return errno;
  int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (handle < 0) {
    int error = errno == ELOOP ? ENOTDIR : errno;
    if (created) ::rmdir(path.c_str());
    created = false;
    return error;
  }
  handle_ = handle;
  path_ = path;
  record->Pending[0] = 0;
  record->TakingBack = created;
  record->RemoveSelf = created;
  std::memcpy(record->Path, path.c_str(), path.size() + 1);
  record->Handle = handle;
  record_ = record;
  return 0;
}

int OutputDirectory::IsEmpty(bool& empty) const {
  empty = false;
  // A separate descriptor, because closedir closes the one it reads and handle_ must stay open.
  int handle = ::openat(handle_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return errno;
  DIR* dir = ::fdopendir(handle);
  if (dir == nullptr) {
    int error = errno;
    ::close(handle);
    return error;
  }
  empty = true;
  // readdir returns null both at the end and on failure; only errno tells them apart. After a
  // failure empty is still true, so callers must check the result first.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  int error = errno;
  ::closedir(dir);
  return empty ? error : 0;
}

Replacement OutputDirectory::CheckReplace(std::string_view name) const {
  std::string n(name);
  return CheckReplacement(handle_, n.c_str());
}

int OutputDirectory::Create(std::string_view name, OutputFile& file) {
  file.Discard();
  if (handle_ < 0) return EBADF;
  if (createBudget == 0) return EACCES;
  if (createBudget > 0) --createBudget;
  const std::string finalName(name);
  if (CheckReplacement(handle_, finalName.c_str()) != Replacement::Allowed) return EACCES;
  struct stat existing;
  const bool replacing = ::fstatat(handle_, finalName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISREG(existing.st_mode);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string temp = finalName + ".tmp-";
    AppendSuffix(temp, attempt);
    if (temp.size() >= sizeof DirectoryRecord::Pending) return ENAMETOOLONG;
    int handle = -1;
    int error = 0;
    {
      // The file and its record in one step, so that a stop removes it.
      StopSignalBlock stops;
      // A file replacing another is closed to others until it has that
      // one's bits, so that a private file's new contents never show.
      handle = ::openat(handle_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        replacing ? 0600 : 0666);
      error = errno;
      if (handle >= 0) std::memcpy(record_->Pending, temp.c_str(), temp.size() + 1);
    }
    if (handle < 0) {
      if (error == EEXIST) continue;
      return error;
    }
    file.directory_ = handle_;
    file.record_ = record_;
    file.handle_ = handle;
    file.tempName_ = std::move(temp);
    file.finalName_ = finalName;
    if (replacing && ::fchmod(handle, static_cast<mode_t>(ReplacementMode(handle_, finalName.c_str()))) != 0) {
      error = errno;
      file.Discard();
      return error;
    }
    return 0;
  }
  return EEXIST;
}

void OutputDirectory::TakeBackOnStop() {
  if (record_ == nullptr) return;
  StopSignalBlock stops;
  record_->TakingBack = true;
}

void OutputDirectory::TakeBack() {
  if (record_ == nullptr) return;
  bool removed = false;
  {
    StopSignalBlock stops;
    TakeBackRecord(*record_);
    removed = record_->TakingBack && record_->RemoveSelf;
    record_->Pending[0] = 0;
    KeepWrittenLocked(*record_);
  }
  if (removed) Close();
}

void OutputDirectory::KeepWritten() {
  if (record_ == nullptr) return;
  StopSignalBlock stops;
  KeepWrittenLocked(*record_);
}

int OutputDirectory::Remove(std::string_view name) {
  std::string n(name);
  if (::unlinkat(handle_, n.c_str(), 0) != 0 && errno != ENOENT) return errno;
  return 0;
}

int OutputDirectory::RemoveSelf() {
  // Close keeps path_, which rmdir still needs.
  Close();
  if (::rmdir(path_.c_str()) != 0) return errno;
  return 0;
}

void OutputDirectory::Close() {
  if (record_ != nullptr) {
    StopSignalBlock stops;
    KeepWrittenLocked(*record_);
    record_->Pending[0] = 0;
    record_->Handle = -1;
    record_ = nullptr;
  }
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
}

int OutputDirectory::Sync() {
  if (handle_ >= 0 && ::fsync(handle_) != 0 && errno != EINVAL) return errno;
  return 0;
}

void OutputDirectory::OutputFailAfter(std::int64_t bytes) { writeBudget = bytes; }
void OutputDirectory::OutputCreateFailAfter(std::int64_t creates) { createBudget = creates; }
void OutputDirectory::OutputResetControl() {
  writeBudget = -1;
  createBudget = -1;
}

void WriteErrorProgress(std::string_view text) {
  std::string line = "\r";
  line += text;
  // Blanks over what is left of a longer line before.
  if (progressLength > text.size()) {
    // After "12345", the text "abc" is sent as "abc", two blanks, a carriage return and "abc"
    // again, leaving the cursor right behind the text.
    line.append(progressLength - text.size(), ' ');
    line += '\r';
    if (!text.empty()) line += text;
  }
  progressLength = text.size();
  WriteError(line);
}

bool ErrorIsTerminal() {
  if (errorTerminal >= 0) return errorTerminal == 1;
  return ::isatty(2) == 1;
}

void SetErrorTerminal(int terminal) { errorTerminal = terminal; }
void SetErrorSink(ErrorSink sink) { errorSink = sink; }

}  // namespace quombix::platform
