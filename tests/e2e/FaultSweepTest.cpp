// Whole conversions, in-process, with one fault injected per run at every
// point where the storage hierarchy can fail: the Nth heap request, the Nth
// expanded-memory or XMS driver call, the temporary directory's disk filling
// up after so many bytes. Every run must end in one of two ways: exit 0 with a file
// whose decoded contents equal a clean run's, or exit 99 with one of the
// program's error messages, and in both cases nothing leaked, no temporary
// file or file beside the target left over, and an earlier target untouched
// by a failed run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/Converter.h"
#include "platform/Console.h"
#include "platform/ExpandedMemory.h"
#include "platform/FileSystem.h"
#include "platform/Heap.h"
#include "platform/Program.h"
#include "platform/XmsDriver.h"
#include "source/ConstructStatus.h"
#include "streams/XmsLayer.h"
#include "tests/support/OphBuilder.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/ProgramTexts.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TphReader.h"
#include "writer/Sort.h"
#include "writer/StringPool.h"

namespace quombix::test {
namespace {

namespace fs = std::filesystem;

// Names as given on the command line, relative to the sweep's directory, and
// as the messages show them.
const std::string SourceArg = "work/in.hlp";
const std::string TargetArg = "work/out.tph";
const std::string SourceShown = "WORK/IN.HLP";
const std::string TargetShown = "WORK/OUT.TPH";
const std::vector<unsigned char> OldTarget = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

constexpr unsigned RunSeconds = 60;  // a run taking longer counts as a hang

// Deterministic filler prose.
std::string Words(std::uint32_t seed, std::size_t count) {
  static const char* const Vocabulary[] = {"stream", "block",  "topic", "index",  "spill",
                                           "heap",   "page",   "file",  "record", "chain",
                                           "write",  "byte",   "table", "help",   "window"};
  std::string text;
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    if (i > 0) text += ' ';
    text += Vocabulary[(x >> 16) % 15];
  }
  return text;
}

// Thirty topics with emphasis, cross references and an index, two of them
// large: topic 7 (10 KB) fills more than one of a topic writer's 8 KB
// blocks; topic 29 (47 KB) runs through every medium when the heap is
// short. About 95 KB of text in all, so the builder's store takes three
// 32 KB blocks.
std::vector<std::uint8_t> SampleHelp() {
  OphBuilder b;
  std::vector<std::uint16_t> index;
  for (std::uint16_t t = 1; t <= 30; ++t) {
    std::size_t paragraphs = t == 7 ? 40 : t == 29 ? 180 : 5;
    std::string text = Line(Emph("Topic " + std::to_string(t)));
    for (std::size_t p = 0; p < paragraphs; ++p) {
      for (std::size_t line = 0; line < 4; ++line)
        text += Line(Words(static_cast<std::uint32_t>(t * 131u + p * 7u + line), 9));
      auto target = static_cast<std::uint16_t>(1 + (t * 7 + p) % 30);
      text += Line("See " + Xref(target, "topic " + std::to_string(target)) + ".");
      text += Line("    an indented example " + std::to_string(p));
      text += Line();
    }
    if (t == 30) text += Line("See " + Xref(31, "the cut-off topic") + ".");
    b.Topic(t, "Name of topic " + std::to_string(t), text, t % 3 != 0);
    if (t % 2 == 1) index.push_back(t);
  }
  // Topic 31's text lies past the end of the file: it is left out before
  // any topic is translated, and the links and the index entry naming it
  // become plain text.
  b.Topic(31, "Cut off", Line("See " + Xref(1, "topic 1"))).TopicEntry(31, 0x00FFFFFF, 4);
  index.push_back(31);
  b.Index(index).TextWidth(78);
  return b.Build();
}

// What the storage hierarchy holds for a run.
struct Media {
  std::uint16_t EmsPages = 0;  // 0: no expanded memory
  std::uint16_t XmsKb = 0;     // 0: no XMS driver
  // While topics are written, the heap has this many bytes beyond what it
  // holds at each progress count (0: no limit): room for a topic writer and
  // its first block, so that it spills to the other media.
  std::size_t TopicHeap = 0;
};

// Three pages of expanded memory: two hold the builder's first block, the
// third a topic writer's first spill. Topic 29's next spills go to 60 KB of
// XMS, whose rest holds the builder's second block (the builder's store is
// written a 32 KB piece at a time, so that block is needed only after topic
// 29); its third block is a temporary file. A topic writer's heap room holds
// its object, its list, its first 8 KB block and the stream objects of its
// spills, but not a second block.
constexpr Media Plain{};
constexpr Media Hierarchy{3, 60, 8192 + 6144};

// The decoded contents of a TPH file, one item per line; the compression
// table and the stored sizes are left out, as a run that absorbed a fault
// may compress differently.
std::string Contents(const TphFile& file) {
  std::string s = "flag " + std::to_string(file.FormatFlag) + " main " +
                  std::to_string(file.MainTopic) + " width " + std::to_string(file.Width) +
                  " max " + std::to_string(file.MaxTextSize) + " slots " +
                  std::to_string(file.Slots.size()) + "\n";
  for (std::size_t t = 0; t < file.Slots.size(); ++t) {
    const TphTopic* topic = file.TopicAt(static_cast<std::uint16_t>(t));
    if (topic == nullptr) continue;
    s += "topic " + std::to_string(t) + ": " + topic->Text + " xrefs";
    for (std::uint16_t x : topic->Xrefs) s += " " + std::to_string(x);
    s += "\n";
  }
  for (const TphIndexEntry& e : file.Index) s += "key " + e.Keyword + "=" + std::to_string(e.Topic) + "\n";
  for (const TphTitle& title : file.Titles) s += "title " + std::to_string(title.Entry) + " " + title.Text + "\n";
  return s;
}

// Where two Contents first differ: the item and both versions around the
// first differing byte, control bytes shown as dots.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  std::size_t line = expected.rfind('\n', at == 0 ? 0 : at - 1);
  line = line == std::string::npos ? 0 : line + 1;
  std::size_t from = at > line + 30 ? at - 30 : line;
  auto shown = [from](const std::string& s) {
    std::string out;
    for (unsigned char c : s.substr(from, 60)) out += c < 32 ? '.' : static_cast<char>(c);
    return out;
  };
  return "in \"" + expected.substr(line, expected.find_first_of(":\n", line) - line) + "\" expected \"" +
         shown(expected) + "\", got \"" + shown(actual) + "\"";
}

// What one run did and left.
struct Outcome {
  int Code = -1;
  std::string Console;
  std::uint64_t HeapRequests = 0;
  std::uint64_t EmsCalls = 0;
  std::uint32_t XmsCalls[3] = {};  // functions 09h, 0Bh, 0Fh
  std::size_t PeakBytes = 0;
  std::string Problem;   // "" when the run ended as designed
  std::string Ending;    // "converted" or the error message
  std::vector<unsigned char> Output;  // the target's bytes after a clean end
};

constexpr std::uint8_t XmsFunctions[3] = {0x09, 0x0B, 0x0F};

// Console capture for the sweep.
std::string console;
std::string tempDirectory;                // absolute, ending in "/"
char currentPoint[160] = "";

std::size_t topicHeap = 0;  // Media::TopicHeap of the running sweep
bool writingTopics = false;

void CollectConsole(std::string_view bytes) {
  console.append(bytes);
  if (bytes.find("Writing ") != std::string_view::npos) writingTopics = true;
  if (bytes.find("Compressing") != std::string_view::npos) {
    writingTopics = false;
    if (topicHeap != 0) platform::HeapSetByteLimit(SIZE_MAX);
  }
  if (writingTopics && topicHeap != 0)
    platform::HeapSetByteLimit(platform::HeapStatistics().LiveBytes + topicHeap);
}

// A second stop while a run's error stop unwinds: where it happened.
void ReportNestedStop(int code) {
  std::fprintf(stderr, "fault sweep: exit %d while an earlier stop unwound, at %s\nconsole:\n%s\n", code,
               currentPoint, console.c_str());
}

void OnAlarm(int) {
  const char prefix[] = "fault sweep: run did not end in time at ";
  (void)!::write(2, prefix, sizeof prefix - 1);
  (void)!::write(2, currentPoint, std::strlen(currentPoint));
  (void)!::write(2, "\n", 1);
  std::_Exit(3);
}

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The fault points 1..total: all of the first `exhaustive`, then evenly
// spaced so that at most `sampled` more are tried; the last always.
std::vector<std::uint64_t> Points(std::uint64_t total, std::uint64_t exhaustive,
                                  std::uint64_t sampled) {
  std::vector<std::uint64_t> points;
  for (std::uint64_t n = 1; n <= total && n <= exhaustive; ++n) points.push_back(n);
  if (total > exhaustive) {
    std::uint64_t rest = total - exhaustive;
    std::uint64_t stride = (rest + sampled - 1) / sampled;
    for (std::uint64_t n = exhaustive + stride; n < total; n += stride) points.push_back(n);
    points.push_back(total);
  }
  return points;
}

// One sweep: a scratch directory with the sample source, the media, and the
// clean run that every faulted run is compared with.
class FaultSweep {
 public:
  FaultSweep(const char* name, Media media) : name_(name), media_(media) {
    fs::create_directory(dir_ / "work");
    fs::create_directory(dir_ / "tmp");
    std::vector<std::uint8_t> source = SampleHelp();
    WriteBytes(dir_ / "work" / "IN.HLP", std::vector<unsigned char>(source.begin(), source.end()));
    tempDirectory = (dir_ / "tmp").string() + "/";
    previousDirectory_ = fs::current_path();
    fs::current_path(dir_.Path());
    platform::Console::SetSink(CollectConsole);
    std::signal(SIGALRM, OnAlarm);
    started_ = std::chrono::steady_clock::now();
  }
  ~FaultSweep() {
    ::alarm(0);
    std::signal(SIGALRM, SIG_DFL);
    platform::Console::SetSink(nullptr);
    platform::HeapResetControl();
    platform::FileResetControl();
    platform::EmsResetControl();
    platform::EmsUninstall();
    platform::XmsUninstall();
    platform::ClearEnvironmentOverrides();
    fs::current_path(previousDirectory_);
  }

  // The clean reference run, after a first run that settles what the
  // program detects once (expanded memory).
  void Prepare() {
    Run([] {});
    reference_ = Run([] {});
    ASSERT_EQ(reference_.Problem, "") << reference_.Console;
    ASSERT_EQ(reference_.Code, 0) << reference_.Console;
    TphFile file;
    ASSERT_EQ(ReadTph(std::vector<std::uint8_t>(reference_.Output.begin(), reference_.Output.end()), file), "");
    referenceContents_ = Contents(file);
    const Outcome& r = reference_;
    std::printf("clean run (%s): %zu output bytes, %llu heap requests, %zu heap bytes at most, "
                "%llu EMS calls, XMS calls 09h %u 0Bh %u 0Fh %u\n",
                name_, r.Output.size(), static_cast<unsigned long long>(r.HeapRequests), r.PeakBytes,
                static_cast<unsigned long long>(r.EmsCalls), r.XmsCalls[0], r.XmsCalls[1], r.XmsCalls[2]);
  }

  // A reference run that the program refuses with `message` (and that the
  // faulted runs must end in, or in another designed message).
  void PrepareRefused(const std::string& message) {
    Run([] {});
    reference_ = Run([] {});
    ASSERT_EQ(reference_.Problem, "") << reference_.Console;
    ASSERT_EQ(reference_.Code, 99) << reference_.Console;
    ASSERT_EQ(reference_.Ending, message);
  }

  // What the target holds before each run (an earlier file by default).
  void SetTarget(std::vector<unsigned char> bytes) { target_ = std::move(bytes); }

  const Outcome& Reference() const { return reference_; }

  // One conversion with the fault that `arm` sets up; checks how it ended.
  Outcome Run(const std::function<void()>& arm) {
    platform::HeapResetControl();
    platform::FileResetControl();
    platform::EmsResetControl();
    if (media_.EmsPages != 0) platform::EmsInstall(media_.EmsPages); else platform::EmsUninstall();
    if (media_.XmsKb != 0) platform::XmsInstall(media_.XmsKb); else platform::XmsUninstall();
    platform::ClearEnvironmentOverrides();
    platform::SetEnvironmentOverride("TEMP", tempDirectory.c_str());
    platform::SetEnvironmentOverride("PATH", nullptr);
    ResetSortRandom();
    ConstructStatus = 0;
    // The XMS layer as a new program finds it: a failed driver call leaves
    // XmsError set, and XmsFreeBytes reports nothing until another call
    // succeeds, which in a run that made no XMS stream is never.
    XmsReset();
    WriteBytes(dir_ / "work" / "OUT.TPH", target_);
    SetArguments({SourceArg, TargetArg});
    console.clear();

    const platform::HeapCounters before = platform::HeapStatistics();
    topicHeap = media_.TopicHeap;
    writingTopics = false;
    arm();
    Outcome o;
    ::alarm(RunSeconds);
    o.Code = RunInProcess(RunConverter, ReportNestedStop);
    ::alarm(0);
    const platform::HeapCounters after = platform::HeapStatistics();
    o.HeapRequests = after.Requests;
    o.PeakBytes = after.PeakBytes - before.LiveBytes;
    o.EmsCalls = platform::EmsCalls();
    for (int f = 0; f < 3; ++f) o.XmsCalls[f] = platform::XmsCalls(XmsFunctions[f]);
    platform::HeapResetControl();
    platform::FileResetControl();
    platform::EmsResetControl();
    o.Console = console;

    std::string& p = o.Problem;
    auto problem = [&](const std::string& what) {
      if (p.empty()) p = what;
    };
    if (after.LiveBlocks != before.LiveBlocks)
      problem("heap blocks leaked: " + std::to_string(after.LiveBlocks - before.LiveBlocks));
    if (Pool != nullptr) problem("string pool left");
    if (platform::EmsUnallocatedPages() != platform::EmsTotalPages())
      problem("expanded memory pages left: " +
              std::to_string(platform::EmsTotalPages() - platform::EmsUnallocatedPages()));
    if (platform::XmsHandlesInUse() != 0) problem("XMS handles left: " + std::to_string(platform::XmsHandlesInUse()));
    std::vector<std::string> temp = Listing(dir_ / "tmp");
    if (!temp.empty()) problem("temporary file left: " + temp.front());
    std::vector<std::string> work = Listing(dir_ / "work");
    if (work != std::vector<std::string>{"IN.HLP", "OUT.TPH"}) {
      std::string names;
      for (const auto& n : work) names += " " + n;
      problem("work directory holds" + names);
    }
    if (o.Code == 0) {
      o.Ending = "converted";
      o.Output = ReadBytes(dir_ / "work" / "OUT.TPH");
      TphFile file;
      std::string error = ReadTph(std::vector<std::uint8_t>(o.Output.begin(), o.Output.end()), file);
      if (!error.empty()) problem("exit 0 with a broken file: " + error);
      else if (!referenceContents_.empty() && Contents(file) != referenceContents_)
        problem("exit 0 with contents unlike the clean run's: " +
                FirstDifference(referenceContents_, Contents(file)));
      if (!reference_.Console.empty() && o.Console != reference_.Console)
        problem("exit 0 with console output unlike the clean run's");
    } else if (o.Code == 99) {
      std::size_t at = o.Console.rfind("Error:  ");
      const std::string tail = "\n\n" + kUsage;
      if (o.Console.compare(0, kBanner.size(), kBanner) != 0 || at == std::string::npos ||
          o.Console.size() < at + tail.size() ||
          o.Console.compare(o.Console.size() - tail.size(), tail.size(), tail) != 0) {
        problem("exit 99 without the error routine's output");
      } else {
        o.Ending = o.Console.substr(at + 8, o.Console.size() - tail.size() - at - 8);
        if (!ProgramMessage(o.Ending)) problem("unexpected message: " + o.Ending);
      }
      if (ReadBytes(dir_ / "work" / "OUT.TPH") != target_) problem("earlier target damaged");
    } else {
      problem("exit code " + std::to_string(o.Code));
    }
    // Whatever went wrong, the next run starts clean.
    platform::DeleteDoomedFiles();
    for (const auto& n : temp) fs::remove(dir_ / "tmp" / n);
    return o;
  }

  // Runs one fault point and records how it ended.
  Outcome Try(const std::string& point, const std::function<void()>& arm) {
    // QUOMBIX_FAULT_POINT="heap request 74" runs that point alone, to look at it.
    const char* only = std::getenv("QUOMBIX_FAULT_POINT");
    if (only != nullptr && point != only) return Outcome{};
    std::snprintf(currentPoint, sizeof currentPoint, "%s: %s", name_, point.c_str());
    Outcome o = Run(arm);
    ++points_;
    if (TookEffect(o)) ++effective_;
    ++endings_[o.Ending.empty() ? "(none)" : o.Ending];
    if (!o.Problem.empty()) {
      if (failures_.size() < 20) failures_.push_back(point + ": " + o.Problem + "\n" + o.Console);
      ++failureCount_;
    }
    return o;
  }

  // The closing line; the sweep fails with the first failures it saw.
  void Finish() {
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::string endings;
    for (const auto& [ending, count] : endings_) endings += "\n  " + std::to_string(count) + " x " + ending;
    std::printf("fault sweep (%s): %d fault points tried, %d changed the run, %s (%.1f s)%s\n", name_,
                points_, effective_,
                failureCount_ == 0 ? "all ended as designed"
                                   : (std::to_string(failureCount_) + " did not end as designed").c_str(),
                seconds, endings.c_str());
    std::fflush(stdout);
    for (const std::string& f : failures_) ADD_FAILURE() << f;
    // A sweep whose faults all went unnoticed proves nothing: its fault
    // control, or the path it aims at, is not in use.
    if (std::getenv("QUOMBIX_FAULT_POINT") == nullptr) {
      EXPECT_GT(effective_, 0) << name_ << ": no fault point changed the course of a run";
    }
  }

 private:
  // Whether a run went otherwise than the clean one: another ending, other
  // output, or another count of calls on some medium. A fault that was
  // injected always shows in one of them; a run without one repeats the
  // clean run exactly.
  bool TookEffect(const Outcome& o) const {
    const Outcome& r = reference_;
    return o.Code != r.Code || o.Output != r.Output || o.HeapRequests != r.HeapRequests ||
           o.EmsCalls != r.EmsCalls || !std::equal(o.XmsCalls, o.XmsCalls + 3, r.XmsCalls);
  }

  // The program's messages that a fault in storage or memory may lead to.
  static bool ProgramMessage(const std::string& message) {
    static const std::vector<std::string> messages = {
        "Unable to create work stream.",
        "Unable to write work stream.",
        "Not enough memory.",
        "Unable to open output file " + TargetShown + ".",
        "Unable to write output file " + TargetShown + ".",
        "Unable to open input file " + SourceShown + ".",
        "File " + SourceShown + " not found.",
        "Output file " + TargetShown + " is an OPH format file.",
    };
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }

  const char* name_;
  Media media_;
  ScratchDir dir_;
  fs::path previousDirectory_;
  Outcome reference_;
  std::string referenceContents_;
  std::vector<unsigned char> target_ = OldTarget;
  std::chrono::steady_clock::time_point started_;
  int points_ = 0;
  int effective_ = 0;  // points whose run TookEffect
  int failureCount_ = 0;
  std::vector<std::string> failures_;
  std::map<std::string, int> endings_;
};

void HeapSweep(FaultSweep& sweep, bool fromNthOn) {
  for (std::uint64_t n : Points(sweep.Reference().HeapRequests, 1500, 500)) {
    sweep.Try((fromNthOn ? "heap requests from " : "heap request ") + std::to_string(n),
              [n, fromNthOn] { platform::HeapFailAfter(n - 1, fromNthOn ? 0 : 1); });
  }
}

TEST(FaultSweep, HeapRequestNFails) {
  FaultSweep sweep("heap, Nth request", Plain);
  ASSERT_NO_FATAL_FAILURE(sweep.Prepare());
  HeapSweep(sweep, false);
  sweep.Finish();
}

TEST(FaultSweep, HeapRequestsFromNOnFail) {
  FaultSweep sweep("heap, from Nth request on", Plain);
  ASSERT_NO_FATAL_FAILURE(sweep.Prepare());
  HeapSweep(sweep, true);
  sweep.Finish();
}

TEST(FaultSweep, HeapUnderBudgetWithAllMedia) {
  FaultSweep sweep("heap, all media", Hierarchy);
  ASSERT_NO_FATAL_FAILURE(sweep.Prepare());
  for (bool fromNthOn : {false, true}) {
    for (std::uint64_t n : Points(sweep.Reference().HeapRequests, 1000, 500)) {
      sweep.Try((fromNthOn ? "heap requests from " : "heap request ") + std::to_string(n),
                [n, fromNthOn] { platform::HeapFailAfter(n - 1, fromNthOn ? 0 : 1); });
    }
  }
  sweep.Finish();
}

// A heap that holds only so many bytes for the whole run, from nothing up
// to the clean run's peak: every request beyond the budget is refused, and
// the largest free block the program asks about shrinks with it.
TEST(FaultSweep, HeapBudget) {
  FaultSweep sweep("heap budget", Plain);
  ASSERT_NO_FATAL_FAILURE(sweep.Prepare());
  const std::size_t peak = sweep.Reference().PeakBytes;
  for (std::size_t budget = 0; budget <= peak + 512; budget += 512) {
    sweep.Try("heap budget " + std::to_string(budget), [budget] {
      platform::HeapSetByteLimit(platform::HeapStatistics().LiveBytes + budget);
    });
  }
  sweep.Finish();
}

// A help file in the source format as the target (`quombix *.hlp`) is
// refused after the work storage was made: a heap fault up to there ends in
// its own designed message, and the target is never touched.
TEST(FaultSweep, OphTargetIsRefusedUnderHeapFaults) {
  FaultSweep sweep("OPH target", Plain);
  std::vector<std::uint8_t> oph = SampleHelp();
  sweep.SetTarget(std::vector<unsigned char>(oph.begin(), oph.end()));
  ASSERT_NO_FATAL_FAILURE(sweep.PrepareRefused("Output file " + TargetShown + " is an OPH format file."));
  HeapSweep(sweep, false);
  HeapSweep(sweep, true);
  sweep.Finish();
}

TEST(FaultSweep, AllMediaAreUsed) {
  FaultSweep sweep("media", Hierarchy);
  ASSERT_NO_FATAL_FAILURE(sweep.Prepare());
  const Outcome& r = sweep.Reference();
  EXPECT_GT(r.EmsCalls, 0u);
  EXPECT_GE(r.XmsCalls[0], 2u);  // a topic writer's spill and the builder's block
  // Without room for temporary files the same run cannot finish, so it
  // needed them too.
  Outcome noDisk = sweep.Run([] { platform::SetDiskFreeOverride(0); });
  EXPECT_EQ(noDisk.Problem, "");
  EXPECT_EQ(noDisk.Code, 99);
}

void EmsSweep(const char* name, bool fromNthOn) {
  FaultSweep sweep(name, Hierarchy);
  ASSERT_NO_FATAL_FAILURE(sweep.Prepare());
  for (std::uint64_t n : Points(sweep.Reference().EmsCalls, 500, 250)) {
    sweep.Try((fromNthOn ? "EMS calls from " : "EMS call ") + std::to_string(n),
              [n, fromNthOn] { platform::EmsFailAfter(n - 1, fromNthOn ? 0 : 1); });
  }
  sweep.Finish();
}

TEST(FaultSweep, ExpandedMemoryCallNFails) { EmsSweep("expanded memory, Nth call", false); }

TEST(FaultSweep, ExpandedMemoryCallsFromNOnFail) { EmsSweep("expanded memory, from Nth call on", true); }

void XmsSweep(FaultSweep& sweep, int f, std::uint8_t code, bool fromNthOn,
              std::uint64_t exhaustive) {
  for (std::uint64_t n : Points(sweep.Reference().XmsCalls[f], exhaustive, exhaustive / 2)) {
    char point[64];
    std::snprintf(point, sizeof point, "XMS %02Xh call%s %llu", XmsFunctions[f],
                  fromNthOn ? "s from" : "", static_cast<unsigned long long>(n));
    std::uint8_t function = XmsFunctions[f];
    sweep.Try(point, [=] {
      platform::XmsFailAfter(function, static_cast<std::uint32_t>(n - 1), code,
                             fromNthOn ? 0xFFFFFFFFu : 1u);
    });
  }
}

TEST(FaultSweep, XmsAllocateOrResizeNFails) {
  FaultSweep sweep("XMS allocate and resize", Hierarchy);
  ASSERT_NO_FATAL_FAILURE(sweep.Prepare());
  for (bool fromNthOn : {false, true}) {
    XmsSweep(sweep, 0, platform::XmsNoMemory, fromNthOn, 1000);
    XmsSweep(sweep, 2, platform::XmsNoMemory, fromNthOn, 1000);
  }
  sweep.Finish();
}

void XmsMoveSweep(const char* name, bool fromNthOn) {
  FaultSweep sweep(name, Hierarchy);
  ASSERT_NO_FATAL_FAILURE(sweep.Prepare());
  XmsSweep(sweep, 1, platform::XmsBadLength, fromNthOn, 400);
  sweep.Finish();
}

TEST(FaultSweep, XmsMoveNFails) { XmsMoveSweep("XMS move, Nth call", false); }

TEST(FaultSweep, XmsMovesFromNOnFail) { XmsMoveSweep("XMS move, from Nth call on", true); }

// The disk is full after `budget` more bytes.
Outcome DiskFullAfter(FaultSweep& sweep, std::int64_t budget) {
  return sweep.Try("disk full after " + std::to_string(budget) + " bytes",
                   [budget] { platform::FileWriteFailAfter(budget); });
}

// The smallest write budget with which a run converts: the bytes the run
// writes to files (temporary files and the output, reservations included).
std::int64_t FileTraffic(FaultSweep& sweep) {
  std::int64_t low = 0, high = 64 << 20;
  while (low + 1 < high) {
    std::int64_t mid = (low + high) / 2;
    (DiskFullAfter(sweep, mid).Code == 0 ? high : low) = mid;
  }
  return high;
}

void DiskSweep(FaultSweep& sweep) {
  const std::int64_t traffic = FileTraffic(sweep);
  std::printf("file traffic of the clean run: %lld bytes\n", static_cast<long long>(traffic));
  std::vector<std::int64_t> budgets;
  for (std::int64_t b = 0; b < 256 && b <= traffic; ++b) budgets.push_back(b);
  for (std::int64_t b = 256; b < 4096 && b <= traffic; b += 16) budgets.push_back(b);
  for (std::int64_t b = 4096; b <= traffic + 4096; b += 4096) budgets.push_back(b);
  for (std::int64_t d : {-2, -1, 0, 1}) budgets.push_back(traffic + d);
  for (std::int64_t b : budgets) DiskFullAfter(sweep, b);

  // Reservations (the space proof of each new temporary file): the Nth one
  // refused, or all from the Nth on, until a run no longer reaches the Nth.
  for (bool fromNthOn : {false, true}) {
    for (std::uint64_t n = 1; n <= 64; ++n) {
      auto arm = [n, fromNthOn] { platform::FileReserveFailAfter(n - 1, fromNthOn ? 0 : 1); };
      Outcome o =
          sweep.Try((fromNthOn ? "reservations refused from " : "reservation refused ") + std::to_string(n), arm);
      if (o.Code == 0 && o.HeapRequests == sweep.Reference().HeapRequests && o.Output == sweep.Reference().Output)
        break;  // no Nth reservation: the run went as the clean one
    }
  }

  // The new output cannot be flushed to the disk before it would replace the target.
  sweep.Try("sync fails", [] { platform::FileSyncFails(true); });

  // The free space the temporary directory reports, around the block sizes.
  for (std::int32_t free : {0, 1, 2047, 2048, 8191, 8192, 8193, 16384, 32767, 32768, 32769, 65536, 98304,
                            131072, 1 << 20}) {
    sweep.Try("disk free " + std::to_string(free), [free] { platform::SetDiskFreeOverride(free); });
  }
}

TEST(FaultSweep, TemporaryDiskFillsUp) {
  FaultSweep sweep("disk", Plain);
  ASSERT_NO_FATAL_FAILURE(sweep.Prepare());
  DiskSweep(sweep);
  sweep.Finish();
}

TEST(FaultSweep, TemporaryDiskFillsUpWithAllMedia) {
  FaultSweep sweep("disk, all media", Hierarchy);
  ASSERT_NO_FATAL_FAILURE(sweep.Prepare());
  DiskSweep(sweep);
  sweep.Finish();
}

}  // namespace
}  // namespace quombix::test
