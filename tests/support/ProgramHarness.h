#pragma once
// Runs program-level code in-process, for the tests, the fault sweeps and
// the fuzz targets alike: captures console output, turns the program's exit
// into a return value, and sets the program's arguments.

#include <functional>
#include <string>
#include <vector>

namespace quombix::test {

// While alive, console bytes are collected instead of written to stdout.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  std::string Text() const;
  void Clear();
};

// Runs main: its result, or the exit code when the program stopped inside
// it. A stop unwinds to here, releasing on the way what the program holds.
// A second stop while that unwinds (from a destructor) cannot be returned:
// onNestedStop, when given, reports it (with the code), then the process
// aborts.
int RunInProcess(const std::function<int()>& main,
               const std::function<void(int code)>& onNestedStop = nullptr);
// Runs body; the exit code if it ended the program, -1 if it returned.
int RunUntilExit(const std::function<void()>& body);

// The program's arguments (without the program name) for this test.
void SetArguments(const std::vector<std::string>& arguments);

}  // namespace quombix::test
