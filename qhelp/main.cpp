// qhelp: reads, inspects and checks POPHELP and TPH help files.

#include <cerrno>
#include <string>
#include <vector>

#include "platform/OutputFiles.h"
#include "platform/Program.h"
#include "platform/Terminal.h"
#include "qhelp/Program.h"

namespace {

using quombix::platform::StandardStream;

class StandardOutput final : public quombix::qhelp::Output {
 public:
  explicit StandardOutput(StandardStream stream) : stream_(stream) {}
  ~StandardOutput() override { Flush(); }
  void Write(std::string_view bytes) override {
    buffer_ += bytes;
    if (buffer_.size() >= 1 << 16) Flush();
  }
  void Flush() {
    if (!failed_ && !quombix::platform::WriteStandard(stream_, buffer_)) {
      failed_ = true;
      error_ = errno;
    }
    buffer_.clear();
  }
  bool Failed() const { return failed_; }
  int Error() const { return error_; }

 private:
  StandardStream stream_;
  std::string buffer_;
  bool failed_ = false;
  int error_ = 0;  // the failed write's errno
};

}  // namespace

int main(int argc, char** argv) {
  // A closed standard stream must not lend its number to a file the program
  // opens (an export's output), or messages would be written into it; output
  // to a closed stream still fails and is reported.
  quombix::platform::OpenStandardStreams();
  // A stop signal takes back an unfinished export; a write over the
  // file-size limit fails and is reported instead of killing the program.
  quombix::platform::InstallSignalHandlers();
  StandardOutput out(StandardStream::Output);
  StandardOutput err(StandardStream::Error);
  quombix::qhelp::Context context{out, err};
  context.Terminal = quombix::platform::IsTerminal(StandardStream::Output);
  context.Color = context.Terminal && !quombix::platform::NoColorRequested();
  context.Columns = context.Terminal ? quombix::platform::TerminalColumns(StandardStream::Output) : 0;
  int code = quombix::qhelp::ExitFailure;
  try {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    code = quombix::qhelp::RunQhelpGuarded(arguments, context);
  } catch (...) {
    err.Write("qhelp: not enough memory\n");  // the arguments could not be copied
  }
  out.Flush();
  // A full disk or a closed output must not pass for success, nor silently.
  if (out.Failed())
    err.Write("qhelp: cannot write to standard output: " + quombix::platform::ErrorText(out.Error()) + "\n");
  err.Flush();
  return out.Failed() ? quombix::qhelp::ExitFailure : code;
}
