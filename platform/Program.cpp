#include "platform/Program.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/Console.h"
#include "platform/FileSystem.h"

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
// without mapping names. A slot is free when its first byte is 0.
constexpr int kMaxDoomed = 128;
char doomed[kMaxDoomed][MaxHostPath];
volatile std::sig_atomic_t cleaning = 0;

void OnSignal(int signal) {
  if (cleaning == 0) {
    cleaning = 1;
    for (auto& path : doomed)
      if (path[0] != 0) ::unlink(path);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void SetArguments(int argc, char** argv) {
  argumentCount = argc > 0 ? argc - 1 : 0;
  argumentValues = argv;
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
  if (!MapName(name.view(), path)) return false;
  for (auto& slot : doomed) {
    if (slot[0] == 0) {
      std::strcpy(slot, path);
      return true;
    }
  }
  return false;
}

void UnregisterDoomedFile(const PString& name) {
  char path[MaxHostPath];
  if (!MapName(name.view(), path)) return;
  for (auto& slot : doomed) {
    if (std::strcmp(slot, path) == 0) {
      slot[0] = 0;
      return;
    }
  }
}

bool IsDoomedFile(const PString& name) {
  char path[MaxHostPath];
  if (!MapName(name.view(), path)) return false;
  for (const auto& slot : doomed) {
    if (slot[0] != 0 && std::strcmp(slot, path) == 0) return true;
  }
  return false;
}

void DeleteDoomedFiles() {
  for (auto& slot : doomed) {
    if (slot[0] != 0) {
      ::unlink(slot);
      slot[0] = 0;
    }
  }
}

void SetExitHandler(ExitHandler handler) { exitHandler = handler; }

void Exit(int code) {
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

void InstallSignalHandlers() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, OnSignal);
}

}  // namespace quombix::platform
