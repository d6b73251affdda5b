// The converted file does not depend on how the converter got there: topics
// translated ahead on the pool's threads (the program itself), ahead on one
// thread (in-process, threads off), or one at a time (the heap too short for
// the jobs' blocks).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/Converter.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/Heap.h"
#include "platform/Program.h"
#include "tests/support/OphBuilder.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/RunProgram.h"

namespace quombix::test {
namespace {

namespace fs = std::filesystem;

// Over a mebibyte of source, so that the program translates on threads: 420
// topics of prose with emphasis, links (some to a topic that has no text),
// escaped and shown control bytes, indented examples and names, a few large
// ones, and one of control bytes that are shown as two characters each.
std::vector<std::uint8_t> MixedHelp() {
  static const char* const Vocabulary[] = {"stream", "block", "topic", "index", "spill",  "heap",
                                           "page",   "file",  "record", "chain", "window", "byte"};
  OphBuilder b;
  std::uint32_t x = 12345;
  auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return (x >> 16) & 0x7FFF;
  };
  std::vector<std::uint16_t> index;
  for (std::uint16_t t = 1; t <= 420; ++t) {
    std::string text;
    if (t == 200) {
      for (std::size_t done = 0; done < 20000; done += 100) text += Line(std::string(100, '\x07'));
    } else {
      text = Line(Emph("Topic " + std::to_string(t)));
      const unsigned paragraphs = t % 97 == 0 ? 400 : 3 + next() % 40;
      for (unsigned p = 0; p < paragraphs; ++p) {
        std::string line;
        for (unsigned w = 0; w < 60; ++w) {
          line += Vocabulary[next() % 12];
          line += w % 11 == 10 ? "\r" : " ";
        }
        text += Line(line);
        const auto target = static_cast<std::uint16_t>(1 + next() % 430);
        text += Line("See " + Xref(target, "topic " + std::to_string(target)) + Literal(1) + "\x1b" + Emph("now", 2));
        if (p % 3 == 0) text += Line("    an indented example " + std::to_string(p));
        text += Line();
      }
    }
    b.Topic(t, "Topic " + std::to_string(t), text, t % 5 != 0);
    if (t % 3 == 0) index.push_back(t);
  }
  b.Index(index);
  return b.Build();
}

std::size_t roomWhileWriting = 0;  // heap bytes beyond the live ones while topics are written
bool writing = false;

// Keeps the heap short while topics are written, as the fault sweeps do.
void LimitHeapWhileWriting(std::string_view bytes) {
  if (bytes.find("Writing ") != std::string_view::npos) writing = true;
  if (bytes.find("Compressing") != std::string_view::npos) {
    writing = false;
    platform::HeapSetByteLimit(SIZE_MAX);
  }
  if (writing) platform::HeapSetByteLimit(platform::HeapStatistics().LiveBytes + roomWhileWriting);
}

class SameOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "tmp");
    const std::vector<std::uint8_t> source = MixedHelp();
    ASSERT_GE(source.size(), std::size_t{1} << 20);
    WriteBytes(dir_ / "in.hlp", std::vector<unsigned char>(source.begin(), source.end()));
  }

  std::vector<unsigned char> ConvertByProgram(const std::vector<std::string>& options) {
    RunOptions run;
    run.WorkingDirectory = dir_.Path();
    run.Environment["TEMP"] = (dir_ / "tmp").string();
    std::vector<std::string> arguments = {"in.hlp", "out.tph"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    RunResult r = RunProgram(arguments, run);
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    return ReadBytes(dir_ / "out.tph");
  }

  // In this process, threads off; with heapRoom, the heap holds no more
  // than that beyond what is live while topics are written.
  std::vector<unsigned char> ConvertInProcess(const std::vector<std::string>& options, std::size_t heapRoom) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir_.Path());
    const std::string temp = (dir_ / "tmp").string();
    platform::SetEnvironmentOverride("TEMP", temp.c_str());
    std::vector<std::string> arguments = {"in.hlp", "out.tph"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    SetArguments(arguments);
    roomWhileWriting = heapRoom;
    writing = false;
    if (heapRoom != 0) platform::Console::SetSink(LimitHeapWhileWriting);
    const int code = RunInProcess(RunConverter);
    platform::Console::SetSink(nullptr);
    platform::HeapSetByteLimit(SIZE_MAX);
    platform::ClearEnvironmentOverrides();
    fs::current_path(previous);
    EXPECT_EQ(code, 0);
    return ReadBytes(dir_ / "out.tph");
  }

  ScratchDir dir_;
};

TEST_F(SameOutput, TopicsTranslatedOnThreadsOnOneThreadOrOneAtATime) {
  // Less than one job's block: every topic goes one at a time.
  const std::size_t noJobs = 256 * 1024;
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"/F"}}) {
    SCOPED_TRACE(options.empty() ? "word wrap" : "/F");
    const std::vector<unsigned char> threaded = ConvertByProgram(options);
    ASSERT_GT(threaded.size(), 500000u);
    EXPECT_TRUE(ConvertInProcess(options, 0) == threaded) << "translated ahead on one thread";
    EXPECT_TRUE(ConvertInProcess(options, noJobs) == threaded) << "translated one at a time";
  }
}

}  // namespace
}  // namespace quombix::test
