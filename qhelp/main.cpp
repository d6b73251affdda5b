// qhelp: reads, inspects and checks POPHELP and TPH help files.

#include <new>
#include <string>
#include <vector>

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
    if (!quombix::platform::WriteStandard(stream_, buffer_)) failed_ = true;
    buffer_.clear();
  }
  bool Failed() const { return failed_; }

 private:
  StandardStream stream_;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  StandardOutput out(StandardStream::Output);
  StandardOutput err(StandardStream::Error);
  int code = quombix::qhelp::ExitFailure;
  try {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    quombix::qhelp::Context context{out, err};
    context.Terminal = quombix::platform::IsTerminal(StandardStream::Output);
    context.Color = context.Terminal && !quombix::platform::NoColorRequested();
    context.Columns = context.Terminal ? quombix::platform::TerminalColumns(StandardStream::Output) : 0;
    code = quombix::qhelp::RunQhelp(arguments, context);
    out.Flush();
  } catch (const std::bad_alloc&) {
    out.Flush();
    err.Write("qhelp: not enough memory\n");
    code = quombix::qhelp::ExitFailure;
  } catch (...) {
    out.Flush();
    err.Write("qhelp: internal error\n");
    code = quombix::qhelp::ExitFailure;
  }
  err.Flush();
  if (out.Failed()) code = quombix::qhelp::ExitFailure;
  return code;
}
