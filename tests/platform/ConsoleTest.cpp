// Console output on a terminal: lines go out at once, progress counts at most
// once per flush interval, and the bytes are those of flushing every count.
// Standard output is a pipe here, treated as a terminal, with a test clock.

#include "platform/Console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace quombix::platform {
namespace {

std::uint64_t now = 0;
std::uint64_t TestClock() { return now; }

// Standard output into a pipe for the life of the object.
class CapturedStdout {
 public:
  CapturedStdout() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    int ends[2];
    ok_ = saved_ >= 0 && ::pipe(ends) == 0;
    if (!ok_) return;
    read_ = ends[0];
    ::fcntl(read_, F_SETFL, O_NONBLOCK);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
  }
  ~CapturedStdout() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
    if (read_ >= 0) ::close(read_);
  }
  // What reached standard output since the last call.
  std::string Take() {
    std::string got;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(read_, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
    return got;
  }
  bool ok_ = false;

 private:
  int saved_ = -1;
  int read_ = -1;
};

TEST(Console, TerminalCountsAreFlushedAtMostOncePerInterval) {
  Console::SetSink(nullptr);  // a clean start: nothing held, no count last
  std::vector<std::string> seen;  // what was out after each step
  {
    CapturedStdout out;
    ASSERT_TRUE(out.ok_);
    SetClockOverride(TestClock);
    Console::SetTerminal(1);
    now = 1000000;
    Console::WriteLine("Writing 5 topics to temp file...");
    seen.push_back(out.Take());  // a line: at once
    Console::WriteProgress(1);
    seen.push_back(out.Take());  // within the interval of the line's flush: held
    now += Console::FlushInterval - 1;
    Console::WriteProgress(2);
    seen.push_back(out.Take());  // still within
    now += 1;
    Console::WriteProgress(3);
    seen.push_back(out.Take());  // the interval has passed: all held bytes
    Console::WriteProgress(4);
    Console::WriteProgress(5);
    seen.push_back(out.Take());  // held
    Console::WriteLine("\rAdding index topic...");
    seen.push_back(out.Take());  // the line brings them
    Console::WriteProgress(0);
    Console::Flush();  // the end of the run
    seen.push_back(out.Take());
    Console::SetTerminal(-1);
    SetClockOverride(nullptr);
  }
  const std::vector<std::string> want = {
      "Writing 5 topics to temp file...\n", "", "", "\r1\r2\r3", "", "\r4\r5\rAdding index topic...\n",
      "\r0"};
  EXPECT_EQ(seen, want);
}

TEST(Console, OffATerminalNothingGoesOutBeforeTheEnd) {
  Console::SetSink(nullptr);
  std::string before, after;
  {
    CapturedStdout out;
    ASSERT_TRUE(out.ok_);
    Console::SetTerminal(0);
    Console::WriteLine("line");
    Console::WriteProgress(7);
    before = out.Take();
    Console::Flush();
    after = out.Take();
    Console::SetTerminal(-1);
  }
  EXPECT_EQ(before, "");
  EXPECT_EQ(after, "line\n\r7");
}

}  // namespace
}  // namespace quombix::platform
