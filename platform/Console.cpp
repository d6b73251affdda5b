#include "platform/Console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Clock.h"

namespace quombix::platform {
namespace {

constexpr char kLineEnd[] = "\n";

struct ConsoleState {
  char Buffer[4096];
  std::size_t Used = 0;
  bool AfterCount = false;     // the last thing written was a progress count
  int Terminal = -1;           // -1 unknown, else whether stdout is a terminal
  bool Flushed = false;        // LastFlush holds the time of a terminal flush
  std::uint64_t LastFlush = 0;  // microseconds
  Console::Sink Sink = nullptr;
};
ConsoleState state;

bool IsTerminal() {
  if (state.Terminal < 0) state.Terminal = ::isatty(STDOUT_FILENO) ? 1 : 0;
  return state.Terminal == 1;
}

void FlushTerminal() {
  Console::Flush();
  state.LastFlush = MonotonicMicroseconds();
  state.Flushed = true;
}

void Emit(const char* bytes, std::size_t count) {
  if (state.Sink != nullptr) {
    state.Sink(std::string_view(bytes, count));
    return;
  }
  while (count > 0) {
    if (state.Used == sizeof state.Buffer) Console::Flush();
    std::size_t n = sizeof state.Buffer - state.Used;
    if (n > count) n = count;
    std::memcpy(state.Buffer + state.Used, bytes, n);
    state.Used += n;
    bytes += n;
    count -= n;
  }
}

}  // namespace

void Console::WriteLine(std::string_view text) {
  if (state.AfterCount && (text.empty() || text[0] != '\r')) Emit("\r", 1);
  Emit(text.data(), text.size());
  Emit(kLineEnd, sizeof kLineEnd - 1);
  state.AfterCount = false;
  if (state.Sink == nullptr && IsTerminal()) FlushTerminal();
}

void Console::WriteProgress(std::uint32_t count) {
  // "\r" and the digits, laid out from the end: one count per topic, twice
  // per conversion, so no string is built for it.
  char text[11];
  char* p = text + sizeof text;
  do {
    *--p = static_cast<char>('0' + count % 10);
    count /= 10;
  } while (count != 0);
  *--p = '\r';
  Emit(p, static_cast<std::size_t>(text + sizeof text - p));
  state.AfterCount = true;
  if (state.Sink != nullptr || !IsTerminal()) return;
  if (!state.Flushed || MonotonicMicroseconds() - state.LastFlush >= FlushInterval) FlushTerminal();
}

void Console::Flush() {
  std::size_t done = 0;
  while (done < state.Used) {
    ssize_t n = ::write(STDOUT_FILENO, state.Buffer + done, state.Used - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nowhere to report a broken console
    done += static_cast<std::size_t>(n);
  }
  state.Used = 0;
}

void Console::SetTerminal(int terminal) {
  state.Terminal = terminal;
  state.Flushed = false;
}

void Console::SetSink(Sink sink) {
  Flush();
  state.Sink = sink;
  state.AfterCount = false;
}

}  // namespace quombix::platform
