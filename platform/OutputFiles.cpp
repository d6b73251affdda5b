/*
 * Writes exports under a temporary name and renames them into place, so the final name does not
 * show a file still being written. An OutputDirectory holds a directory by handle; its Create
 * makes an exclusive temporary file there and passes it to an OutputFile, which Write fills and
 * Commit renames, while Discard or destruction unlinks it. The directory must stay open until
 * then, because the file borrows its handle. One process-wide slot holds the path of the latest
 * temporary file for the signal handler, and the test budgets are shared by all files too.
 */
#include "platform/OutputFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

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

// The temporary file being written, as a path a signal handler can unlink:
// the directory's path, "/", the name. Empty when there is none.
char pendingTemp[4096];
volatile std::sig_atomic_t pendingSet = 0;
constexpr int kCleanSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
struct sigaction earlier[sizeof kCleanSignals / sizeof kCleanSignals[0]];
bool handlersInstalled = false;

void SetPending(const std::string& directory, const std::string& name) {
  // Cleared first, so that a signal during the copy does not unlink a half-built path. A path too
  // long for the buffer stays unregistered: the file is still written, but a signal leaves it
  // behind.
  pendingSet = 0;
  if (directory.size() + 1 + name.size() >= sizeof pendingTemp) return;
  std::memcpy(pendingTemp, directory.data(), directory.size());
  pendingTemp[directory.size()] = '/';
  std::memcpy(pendingTemp + directory.size() + 1, name.data(), name.size());
  pendingTemp[directory.size() + 1 + name.size()] = 0;
  pendingSet = 1;
}

void OnCleanSignal(int signal) {
  if (pendingSet != 0) ::unlink(pendingTemp);
  pendingSet = 0;
  // The earlier disposition must be back before the raise, or the signal would only lead here
  // again.
  for (std::size_t k = 0; k < sizeof kCleanSignals / sizeof kCleanSignals[0]; ++k) {
    if (kCleanSignals[k] == signal) ::sigaction(signal, &earlier[k], nullptr);
  }
  ::raise(signal);  // delivered to the earlier disposition once this returns
}

}  // namespace

// In a program that also calls InstallSignalHandlers, this must come second: that function
// replaces the handlers for the same signals without keeping them, while this one saves them and
// passes the signal on.
void RemoveTemporaryOnSignals() {
  // A second pass would save OnCleanSignal itself as the earlier handler, and the raise would then
  // never get past it.
  if (handlersInstalled) return;
  handlersInstalled = true;
  for (std::size_t k = 0; k < sizeof kCleanSignals / sizeof kCleanSignals[0]; ++k) {
    struct sigaction action{};
    action.sa_handler = OnCleanSignal;
    sigfillset(&action.sa_mask);
    if (::sigaction(kCleanSignals[k], nullptr, &earlier[k]) != 0) continue;
    if (earlier[k].sa_handler == SIG_IGN) continue;
    ::sigaction(kCleanSignals[k], &action, nullptr);
  }
}

std::string ErrorText(int error) { return std::strerror(error); }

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
  // EINVAL means this kind of file cannot be synced and is let pass. The first error is the one
  // returned, and it prevents the rename, so an existing final file stays as it was.
  if (durable && ::fsync(handle_) != 0 && errno != EINVAL) error = errno;
  if (::close(handle_) != 0 && error == 0) error = errno;
  // Given up even if close failed, so that Discard cannot close a number since reused for another
  // file.
  handle_ = -1;
  if (error == 0 && ::renameat(directory_, tempName_.c_str(), directory_, finalName_.c_str()) != 0)
    error = errno;
  if (error != 0) ::unlinkat(directory_, tempName_.c_str(), 0);
  pendingSet = 0;
  tempName_.clear();
  return error;
}

void OutputFile::Discard() {
  if (handle_ < 0) return;
  ::close(handle_);
  handle_ = -1;
  ::unlinkat(directory_, tempName_.c_str(), 0);
  pendingSet = 0;
  tempName_.clear();
}

OutputDirectory::~OutputDirectory() { Close(); }

int OutputDirectory::Open(const std::string& path, bool create, bool& created, bool follow) {
  Close();
  created = false;
  // Something already there is no error yet; O_DIRECTORY in the open below decides whether it is a
  // directory.
  if (create && ::mkdir(path.c_str(), 0777) == 0) created = true;
  else if (create && errno != EEXIST) return errno;
  int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (handle < 0) return errno == ELOOP ? ENOTDIR : errno;
  handle_ = handle;
  path_ = path;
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

int OutputDirectory::Create(std::string_view name, OutputFile& file) {
  file.Discard();
  if (handle_ < 0) return EBADF;
  if (createBudget == 0) return EACCES;
  // Counted before the attempts, so a create that then fails uses one up as well.
  if (createBudget > 0) --createBudget;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string temp(name);
    temp += ".tmp-";
    AppendSuffix(temp, attempt);
    // Pending before the file exists: a signal taken as the open returns
    // must already find its name.
    SetPending(path_, temp);
    int handle = ::openat(handle_, temp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (handle < 0) {
      pendingSet = 0;
      if (errno == EEXIST) continue;
      return errno;
    }
    file.directory_ = handle_;
    file.handle_ = handle;
    file.tempName_ = std::move(temp);
    file.finalName_ = name;
    return 0;
  }
  return EEXIST;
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
