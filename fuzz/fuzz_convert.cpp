// The whole conversion, in-process, of arbitrary bytes as the source file.
// The first input byte chooses the conditions, the rest is the source:
//   bit 0      /F
//   bit 1      32 MiB of emulated expanded memory (else the builder's work
//              stream is a temporary file)
//   bit 2      heap faults: the request after (bits 3..7) * 7 successes and
//              every later one fail
// A run that ends with exit code 0 must leave a TPH file that the independent
// reader accepts, byte for byte the file of a run without expanded memory and
// without faults; a run that stops must end with 99 and leave no target. In
// both cases no temporary file, no file beside the target and (because the
// converter releases what it owns when an error stop unwinds) no heap block
// or expanded-memory page may be left behind.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/CommandLine.h"
#include "driver/Converter.h"
#include "fuzz/FuzzScratch.h"
#include "platform/Console.h"
#include "platform/ExpandedMemory.h"
#include "platform/Heap.h"
#include "platform/Program.h"
#include "source/ConstructStatus.h"
#include "source/OphHelpFile.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/TphReader.h"
#include "writer/Sort.h"
#include "writer/StringPool.h"

using namespace quombix;
namespace fs = std::filesystem;

namespace {

// Console output is dropped, or shown on standard error when
// QUOMBIX_FUZZ_VERBOSE is set (for looking at one input).
void Discard(std::string_view) {}
void Show(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stderr); }

constexpr std::uint16_t EmsPages = 2048;  // 32 MiB

struct Paths {
  std::string Work;    // holds the source and the target, nothing else
  std::string Temp;    // TEMP of the runs
  std::string Source;
  std::string Target;
};

// Source and target live in a scratch directory below the current one, so
// that the messages name them the same way in every run; it goes when the
// process ends.
std::string* workDir = nullptr;
void RemoveWork() {
  std::error_code ignored;
  if (workDir != nullptr) fs::remove_all(*workDir, ignored);
}

const Paths& Setup() {
  static const Paths paths = [] {
    Paths p;
    p.Work = "quombix-convert-" + std::to_string(::getpid()) + "/";
    p.Temp = quombix::fuzz::ScratchDir() + "temp/";
    std::error_code error;
    fs::create_directories(p.Work, error);
    if (error) quombix::fuzz::Fail("cannot make the work directory");
    workDir = new std::string(p.Work);
    std::atexit(RemoveWork);
    fs::create_directories(p.Temp, error);
    if (error) quombix::fuzz::Fail("cannot make the TEMP directory");
    p.Source = p.Work + "IN.HLP";
    p.Target = p.Work + "OUT.TPH";
    platform::Console::SetSink(std::getenv("QUOMBIX_FUZZ_VERBOSE") != nullptr ? Show : Discard);
    return p;
  }();
  return paths;
}

int Convert(bool fixedLines) {
  const Paths& p = Setup();
  static std::string arguments[4];
  static char* argv[5];
  arguments[0] = "quombix";
  arguments[1] = p.Source;
  arguments[2] = p.Target;
  arguments[3] = "/F";
  for (int i = 0; i < 4; ++i) argv[i] = arguments[i].data();
  argv[4] = nullptr;
  platform::SetArguments(fixedLines ? 4 : 3, argv);
  return quombix::test::RunInProcess(RunConverter);
}

// Every source topic with a readable text is in the file under its new
// number (its position among the source topics whose text can be loaded, in
// signed order, plus 2).
void CheckTopics(const quombix::test::TphFile& file, const std::string& source) {
  std::unique_ptr<OphHelpFile> reader(OphHelpFile::Create(PString(source)));
  FUZZ_CHECK(reader != nullptr);
  std::vector<std::int16_t> present;
  for (std::uint32_t t = 1; t <= reader->TopicCount(); ++t)
    if (reader->TopicLoadable(static_cast<std::uint16_t>(t))) present.push_back(static_cast<std::int16_t>(t));
  std::sort(present.begin(), present.end());
  std::uint32_t last = 0;
  for (std::size_t k = 0; k < present.size(); ++k) {
    FUZZ_CHECK(reader->LoadTopic(static_cast<std::uint16_t>(present[k])) == 0);
    last = static_cast<std::uint32_t>(k + 2);
    FUZZ_CHECK(file.TopicAt(static_cast<std::uint16_t>(last)) != nullptr);
  }
  // The index topic exists when the source has an index, and is then the
  // main topic; otherwise the main topic is the first converted one.
  const auto index = static_cast<std::uint16_t>(last == 0 ? 1 : last + 1);
  if (reader->IndexCount() != 0) {
    FUZZ_CHECK(file.TopicAt(index) != nullptr);
    FUZZ_CHECK(file.MainTopic == index);
  } else {
    FUZZ_CHECK(file.MainTopic == 2);
  }
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One conversion of the source under the given conditions, with everything
// that one run leaves in the process reset first, and the checks every run
// must pass whatever its end. The exit code.
int RunOnce(bool fixedLines, bool expanded, bool heapFaults, std::uint64_t failAfter) {
  const Paths& p = Setup();
  std::error_code ignored;
  fs::remove(p.Target, ignored);
  platform::HeapResetControl();
  platform::ClearEnvironmentOverrides();
  platform::SetEnvironmentOverride("TEMP", p.Temp.c_str());
  platform::SetEnvironmentOverride("PATH", nullptr);
  ResetSortRandom();
  ConstructStatus = 0;
  if (expanded) platform::EmsInstall(EmsPages); else platform::EmsUninstall();
  const std::size_t liveBefore = platform::HeapStatistics().LiveBlocks;
  if (heapFaults) platform::HeapFailAfter(failAfter, 0);

  const int code = Convert(fixedLines);
  platform::HeapResetControl();

  FUZZ_CHECK(code == ExitSuccess || code == ExitFailure);
  FUZZ_CHECK(Pool == nullptr);
  FUZZ_CHECK(platform::HeapStatistics().LiveBlocks == liveBefore);
  FUZZ_CHECK(quombix::fuzz::CountEntries(p.Temp) == 0);
  FUZZ_CHECK(platform::EmsUnallocatedPages() == platform::EmsTotalPages());
  if (code == ExitSuccess) {
    FUZZ_CHECK(quombix::fuzz::CountEntries(p.Work) == 2);
  } else {
    FUZZ_CHECK(!fs::exists(p.Target));
    FUZZ_CHECK(quombix::fuzz::CountEntries(p.Work) == 1);
  }
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Paths& p = Setup();
  const bool fixedLines = (data[0] & 1) != 0;
  const bool expanded = (data[0] & 2) != 0;
  const bool heapFaults = (data[0] & 4) != 0;
  {
    std::ofstream out(p.Source, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    if (!out) quombix::fuzz::Fail("cannot write the source");
  }
  const std::uint64_t failAfter = (data[0] >> 3) * 7u;
  const int code = RunOnce(fixedLines, expanded, heapFaults, failAfter);
  if (code != ExitSuccess) return 0;

  quombix::test::TphFile file;
  std::string error = quombix::test::ReadTphFile(p.Target, file);
  if (!error.empty()) {
    std::fprintf(stderr, "converted file is broken: %s\n", error.c_str());
    quombix::fuzz::Fail("a successful conversion gave a valid TPH file");
  }
  CheckTopics(file, p.Source);

  // Where the work streams keep their data, and allocations that failed on
  // the way, are invisible in a conversion that succeeds.
  if (expanded || heapFaults) {
    const std::vector<std::uint8_t> output = ReadAll(p.Target);
    FUZZ_CHECK(RunOnce(fixedLines, false, false, 0) == ExitSuccess);
    if (ReadAll(p.Target) != output) quombix::fuzz::Fail("the output depends on the storage or on heap faults");
  }
  return 0;
}
