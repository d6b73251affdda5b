/*
 * Turns a program stop into a C++ exception: RunInProcess installs an exit handler that throws,
 * then catches the exception and returns its code. RunUntilExit is the same run for a body without
 * a result. Captured output, the nested-stop callback and the argument strings live in file-level
 * variables, so overlapping uses share them.
 */
#include "tests/support/ProgramHarness.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "platform/Console.h"
#include "platform/Program.h"
#include "platform/JobPool.h"

namespace quombix::test {
namespace {

std::string captured;

struct ExitCalled {
  int Code;
};

void Collect(std::string_view bytes) { captured.append(bytes); }

std::function<void(int)> nestedStopReport;

void ThrowExit(int code) {
  // An exception leaving a destructor during unwinding ends in std::terminate, so a second stop is
  // reported here, before the abort.
  if (std::uncaught_exceptions() > 0) {
    if (nestedStopReport) nestedStopReport(code);
    std::fprintf(stderr, "program harness: exit %d while an earlier stop unwound\n", code);
    std::abort();
  }
  throw ExitCalled{code};
}

std::vector<std::string> argumentStore;
std::vector<char*> argumentPointers;

}  // namespace

ConsoleCapture::ConsoleCapture() {
  captured.clear();
  platform::Console::SetSink(Collect);
}
ConsoleCapture::~ConsoleCapture() { platform::Console::SetSink(nullptr); }
std::string ConsoleCapture::Text() const { return captured; }
void ConsoleCapture::Clear() { captured.clear(); }

int RunInProcess(const std::function<int()>& main, const std::function<void(int code)>& onNestedStop) {
  nestedStopReport = onNestedStop;
  platform::SetExitHandler(ThrowExit);
  // One thread, so that runs under the fault controls repeat exactly.
  const bool threads = platform::ThreadsAllowed();
  platform::AllowThreads(false);
  int code = -1;
  try {
    code = main();
  } catch (const ExitCalled& exit) {
    code = exit.Code;
  }
  platform::AllowThreads(threads);
  platform::SetExitHandler(nullptr);
  nestedStopReport = nullptr;
  return code;
}

int RunUntilExit(const std::function<void()>& body) {
  return RunInProcess([&body] {
    body();
    return -1;
  });
}

void SetArguments(const std::vector<std::string>& arguments) {
  argumentStore.assign(1, "quombix");
  argumentStore.insert(argumentStore.end(), arguments.begin(), arguments.end());
  argumentPointers.clear();
  // Pointers are taken only after the store is complete, since growing it could move the strings.
  // One argument gives a count of 2 but three pointers, the last one null.
  for (auto& a : argumentStore) argumentPointers.push_back(a.data());
  argumentPointers.push_back(nullptr);
  platform::SetArguments(static_cast<int>(argumentStore.size()), argumentPointers.data());
}

}  // namespace quombix::test
