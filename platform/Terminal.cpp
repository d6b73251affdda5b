/*
 * Answers each question about standard output and error afresh from the environment or the
 * descriptor, keeping no state between calls, and writes straight to the descriptor, past any
 * stdio buffering.
 */
#include "platform/Terminal.h"

#include <cerrno>
#include <charconv>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/Program.h"

namespace quombix::platform {

bool IsTerminal(StandardStream stream) { return ::isatty(static_cast<int>(stream)) == 1; }

int TerminalColumns(StandardStream stream) {
  std::string_view columns;
  if (GetEnvironment("COLUMNS", columns)) {
    int value = 0;
    auto [end, error] = std::from_chars(columns.data(), columns.data() + columns.size(), value);
    // The whole value has to be a positive number: "80" is taken, while "80x", "0" or an
    // overflowing number falls through to the terminal's own answer.
    if (error == std::errc() && end == columns.data() + columns.size() && value > 0) return value;
  }
  struct winsize size {};
  if (::ioctl(static_cast<int>(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 0;
}

bool NoColorRequested() {
  std::string_view value;
  return GetEnvironment("NO_COLOR", value) && !value.empty();
}

bool WriteStandard(StandardStream stream, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = ::write(static_cast<int>(stream), bytes.data(), bytes.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      // A stream left non-blocking by whoever shares it: wait until it drains.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        struct pollfd ready {static_cast<int>(stream), POLLOUT, 0};
        // A signal during the wait is no failure: the write is simply tried again.
        if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return false;
    }
    // write may take fewer bytes than it was offered, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

}  // namespace quombix::platform
