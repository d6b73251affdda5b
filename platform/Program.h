#pragma once
// The running program: its arguments and directory, the environment, and the
// ways it ends. Files registered as doomed are deleted whenever the program
// stops before they were released: on Exit, on a run-time error and on
// SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGPIPE (after which the program ends by
// that signal).

#include <signal.h>

#include <cstdint>
#include <string_view>

#include "platform/PString.h"

namespace quombix::platform {

void SetArguments(int argc, char** argv);
// Gives each of standard input, output and error that was closed at start a
// harmless stand-in (input reads nothing, writes to output and error fail as
// before), so that no file the program opens later takes its number: the
// console's writes would land in that file.
void OpenStandardStreams();
int ArgumentCount();  // not counting the program name
// Argument 1 to ArgumentCount(), whole (it may be longer than a PString).
std::string_view Argument(int index);

// The directory of the running executable, without a trailing "/"; false when
// it cannot be found (the program-directory search is then skipped).
bool ProgramDirectory(PString& directory);

// The value of an environment variable; false when unset. The view stays
// valid until the environment is changed. Tests replace values with
// SetEnvironmentOverride (value nullptr: unset) and remove them with
// ClearEnvironmentOverrides.
bool GetEnvironment(const char* name, std::string_view& value);
void SetEnvironmentOverride(const char* name, const char* value);
void ClearEnvironmentOverrides();

// Host list separator of PATH and TEMP.
constexpr char ListSeparator = ':';

// Files to delete if the program stops early, kept as host paths: a DOS name
// is mapped once, a host path (of a file the program made) is kept as it is.
// Registration fails (false) only when the fixed table is full or the path
// does not fit.
bool RegisterDoomedFile(const PString& name);
bool RegisterDoomedPath(std::string_view hostPath);
void UnregisterDoomedPath(std::string_view hostPath);
void DeleteDoomedFiles();

// Ends the program: flushes the console, deletes doomed files, exits with code.
// Tests may install a handler that is called instead of exiting; it must not return.
[[noreturn]] void Exit(int code);
using ExitHandler = void (*)(int code);
void SetExitHandler(ExitHandler handler);

// The fatal run-time stop: "Runtime error N deleting NAME." and exit status N.
[[noreturn]] void RuntimeError(std::uint16_t code, const PString& name);

// Installs the handlers that delete the doomed files on a stop signal and
// then end the program by it. A stop signal ignored at start stays ignored
// (nohup). SIGXFSZ is ignored, so a write over the file-size limit fails.
void InstallSignalHandlers();

// A clean-up of its own that a service adds to the stop-signal handler, run
// after the doomed files are deleted and before the program ends by the
// signal. It runs with every stop signal blocked, so it must be
// async-signal-safe (unlink, unlinkat, rmdir and the like). Adding the same
// one twice adds it once; false only when the small fixed table is full.
using StopCleanup = void (*)();
bool AddStopCleanup(StopCleanup cleanup);

// While alive, the stop signals are held back (delivered when it ends), for
// steps that must not be cut in two, such as creating a file and dooming it.
class StopSignalBlock {
 public:
  StopSignalBlock();
  ~StopSignalBlock();
  StopSignalBlock(const StopSignalBlock&) = delete;
  StopSignalBlock& operator=(const StopSignalBlock&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace quombix::platform
