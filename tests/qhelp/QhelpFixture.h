#pragma once
// Helpers for qhelp's tests: running the program in-process with captured
// outputs, writing test files into a scratch directory, converting them with
// the built quombix, and opening them through the document model.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/HelpDocument.h"
#include "qhelp/OpenDocument.h"
#include "qhelp/Program.h"
#include "tests/support/OphBuilder.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TphBytes.h"

namespace quombix::test {

class CapturedOutput final : public qhelp::Output {
 public:
  void Write(std::string_view bytes) override { Text.append(bytes); }
  std::string Text;
};

struct QhelpRun {
  int Code = -1;
  std::string Out;
  std::string Err;
};

struct TerminalSetting {
  bool Terminal = false;
  bool Color = false;
  int Columns = 0;
};

inline QhelpRun RunQhelpHere(const std::vector<std::string>& arguments, TerminalSetting terminal = {}) {
  CapturedOutput out;
  CapturedOutput err;
  qhelp::Context context{out, err};
  context.Terminal = terminal.Terminal;
  context.Color = terminal.Color;
  context.Columns = terminal.Columns;
  QhelpRun run;
  run.Code = qhelp::RunQhelp(arguments, context);
  run.Out = out.Text;
  run.Err = err.Text;
  return run;
}

inline std::string WriteFile(const ScratchDir& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path path = dir / name;
  WriteBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
  return path.string();
}

// Converts source (a file in dir) with the built quombix; the TPH's path.
inline std::string Convert(const ScratchDir& dir, const std::string& source, const std::string& target,
                           bool fixedLines = false) {
  RunOptions options;
  options.WorkingDirectory = dir.Path();
  std::vector<std::string> arguments = {source, target};
  if (fixedLines) arguments.push_back("/F");
  RunResult result = RunProgram(arguments, options);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  return (dir / target).string();
}

inline std::unique_ptr<document::HelpDocument> Open(const std::string& path) {
  std::string error;
  std::unique_ptr<document::HelpDocument> document = qhelp::OpenDocument(path, error);
  EXPECT_NE(document, nullptr) << path << ": " << error;
  return document;
}

}  // namespace quombix::test
