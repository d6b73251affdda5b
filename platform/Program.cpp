#include "platform/Program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/JobPool.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace quombix::platform {
namespace {

int argumentCount = 0;
char** argumentValues = nullptr;
ExitHandler exitHandler = nullptr;

struct Override {
  const char* Name;
  const char* Value;  // nullptr: unset
};
constexpr int kMaxOverrides = 8;
Override overrides[kMaxOverrides];
int overrideCount = 0;

// Doomed files as host paths, so that a signal handler can unlink them
// without mapping names. A slot is free when its first byte is 0; a slot is
// filled with its first byte last and with the stop signals blocked, so the
// handler never sees half a path.
constexpr int kMaxDoomed = 128;
char doomed[kMaxDoomed][MaxHostPath];

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Filled in order with the stop signals blocked; the handler reads the count
// first, so it never calls a slot not yet written.
constexpr int kMaxCleanups = 4;
StopCleanup cleanups[kMaxCleanups];
volatile sig_atomic_t cleanupCount = 0;

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kStopSignals) sigaddset(&set, signal);
  return set;
}

// Async-signal-safe: unlink, the clean-ups services added (which keep to
// such calls themselves), sigaction, sigprocmask and raise only. Every
// stop signal is blocked while it runs (sa_mask), so a second one cannot cut
// the clean-up short; the program then ends by the signal that came first.
void OnStopSignal(int signal) {
  for (auto& path : doomed)
    if (path[0] != 0) ::unlink(path);
  const int count = cleanupCount;
  for (int i = 0; i < count; ++i) cleanups[i]();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  ::raise(signal);  // pending until its own block is lifted here
  ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
}

}  // namespace

void SetArguments(int argc, char** argv) {
  argumentCount = argc > 0 ? argc - 1 : 0;
  argumentValues = argv;
}

void OpenStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is taken, which is fd since the lower ones are
    // open by now. Input reads nothing from /dev/null; output goes to a
    // directory opened for reading, where every write fails as it would on
    // the closed stream, so a program that reports a failed write still does.
    int opened = fd == 0 ? ::open("/dev/null", O_RDONLY) : -1;
    if (opened < 0) opened = ::open("/", O_RDONLY | O_DIRECTORY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

int ArgumentCount() { return argumentCount; }

std::string_view Argument(int index) {
  if (index < 1 || index > argumentCount) return {};
  return argumentValues[index];
}

bool ProgramDirectory(PString& directory) {
  char path[MaxHostPath];
#if defined(__APPLE__)
  uint32_t size = sizeof path;
  if (_NSGetExecutablePath(path, &size) != 0) return false;
  char resolved[PATH_MAX];
  if (::realpath(path, resolved) == nullptr) return false;
  std::strcpy(path, resolved);
#else
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = 0;
#endif
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return false;
  if (slash == path) ++slash;  // the root keeps its "/"
  *slash = 0;
  if (std::strlen(path) > PString::MaxLength) return false;
  directory.Assign(std::string_view(path));
  return true;
}

bool GetEnvironment(const char* name, std::string_view& value) {
  for (int i = 0; i < overrideCount; ++i) {
    if (std::strcmp(overrides[i].Name, name) == 0) {
      if (overrides[i].Value == nullptr) return false;
      value = overrides[i].Value;
      return true;
    }
  }
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  value = text;
  return true;
}

void SetEnvironmentOverride(const char* name, const char* value) {
  for (int i = 0; i < overrideCount; ++i) {
    if (std::strcmp(overrides[i].Name, name) == 0) {
      overrides[i].Value = value;
      return;
    }
  }
  if (overrideCount < kMaxOverrides) overrides[overrideCount++] = {name, value};
}

void ClearEnvironmentOverrides() { overrideCount = 0; }

bool RegisterDoomedFile(const PString& name) {
  char path[MaxHostPath];
  return MapName(name.view(), path) && RegisterDoomedPath(path);
}

bool RegisterDoomedPath(std::string_view hostPath) {
  if (hostPath.empty() || hostPath.size() >= MaxHostPath) return false;
  StopSignalBlock block;
  for (auto& slot : doomed) {
    if (slot[0] == 0) {
      std::memcpy(slot + 1, hostPath.data() + 1, hostPath.size() - 1);
      slot[hostPath.size()] = 0;
      slot[0] = hostPath[0];
      return true;
    }
  }
  return false;
}

void UnregisterDoomedPath(std::string_view hostPath) {
  for (auto& slot : doomed) {
    if (slot[0] != 0 && hostPath == slot) {
      slot[0] = 0;
      return;
    }
  }
}

void DeleteDoomedFiles() {
  StopSignalBlock block;
  for (auto& slot : doomed) {
    if (slot[0] != 0) {
      ::unlink(slot);
      slot[0] = 0;
    }
  }
}

bool AddStopCleanup(StopCleanup cleanup) {
  StopSignalBlock block;
  for (int i = 0; i < cleanupCount; ++i)
    if (cleanups[i] == cleanup) return true;
  if (cleanupCount == kMaxCleanups) return false;
  cleanups[cleanupCount] = cleanup;
  cleanupCount = cleanupCount + 1;
  return true;
}

void SetExitHandler(ExitHandler handler) { exitHandler = handler; }

void Exit(int code) {
  StopJobThreads();
  Console::Flush();
  DeleteDoomedFiles();
  if (exitHandler != nullptr) exitHandler(code);
  std::_Exit(code);
}

void RuntimeError(std::uint16_t code, const PString& name) {
  PString line = Concat({"Runtime error ", Decimal(code).view(), " deleting ", name.view(), "."});
  Console::WriteLine(line);
  Exit(code);
}

StopSignalBlock::StopSignalBlock() {
  sigset_t stops = StopSignalSet();
  ::sigprocmask(SIG_BLOCK, &stops, &previous_);
}

StopSignalBlock::~StopSignalBlock() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_mask = StopSignalSet();
  for (int signal : kStopSignals) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;  // nohup and the like: stays ignored
    ::sigaction(signal, &action, nullptr);
  }
  // A write past the file-size limit then fails (EFBIG) and is reported as a
  // write failure, instead of killing the program with its files left.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace quombix::platform
