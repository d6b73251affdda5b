// The buffered file stream: every access pattern against the bytes on disk,
// failures as ErrAccess with the DOS-style code, and Close reporting.

#include <gtest/gtest.h>

#include <random>

#include "platform/JobPool.h"
#include "streams/BufferedFileStream.h"
#include "tests/streams/StreamDoubles.h"

namespace quombix {
namespace {

using test::Pattern;
using test::ReadAll;
using test::ReadBytes;

class BufferedFileStreamTest : public ::testing::Test {
 protected:
  PString Name(const char* file) const { return PString((temp_.Dir() / file).string()); }
  test::ScratchTemp temp_;
};

TEST_F(BufferedFileStreamTest, WritesReachTheFileOnFlushAndOnDestruction) {
  PString name = Name("out.bin");
  BufferedFileStream* s = BufferedFileStream::Create(name, 64);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Status, 0);
  s->Write("hello", 5);
  EXPECT_EQ(s->Size(), 5);
  EXPECT_TRUE(ReadBytes(temp_.Dir() / "out.bin").empty());  // still in the buffer
  s->Flush();
  EXPECT_EQ(ReadBytes(temp_.Dir() / "out.bin").size(), 5u);
  s->Write(" world", 6);
  delete s;
  auto bytes = ReadBytes(temp_.Dir() / "out.bin");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello world");
}

TEST_F(BufferedFileStreamTest, MixedTransfersOfEverySizeMatchAPlainArray) {
  // Sizes below, at and above the buffer size, seeks inside and outside the
  // window, past the end, and truncations; with and without asking the host
  // to write back early (a hint that must change no byte), and with full
  // windows written by another thread.
  struct Setting {
    std::int32_t WriteBackStep;
    bool WriteBehind;
  };
  for (const Setting setting : {Setting{0, false}, Setting{1, false}, Setting{100, false}, Setting{0, true},
                                Setting{100, true}}) {
    SCOPED_TRACE(testing::Message() << "write-back " << setting.WriteBackStep << " behind " << setting.WriteBehind);
    PString name = Name("model.bin");
    BufferedFileStream* s = BufferedFileStream::Create(name, 32);
    s->WriteBackEvery(setting.WriteBackStep);
    if (setting.WriteBehind) s->WriteBehind();
    std::vector<std::uint8_t> model;
    std::int32_t pos = 0;
    std::mt19937 random(7);
    auto data = Pattern(200, 3);
    for (int step = 0; step < 3000; ++step) {
      int action = static_cast<int>(random() % 10);
      std::uint16_t n = static_cast<std::uint16_t>(random() % 80);
      if (action < 4) {
        s->Write(data.data(), n);
        if (model.size() < static_cast<std::size_t>(pos) + n) model.resize(static_cast<std::size_t>(pos) + n);
        std::copy(data.begin(), data.begin() + n, model.begin() + pos);
        pos += n;
      } else if (action < 7) {
        std::size_t left = model.size() > static_cast<std::size_t>(pos) ? model.size() - static_cast<std::size_t>(pos) : 0;
        if (n > left) n = static_cast<std::uint16_t>(left);
        std::vector<std::uint8_t> got(n);
        s->Read(got.data(), n);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), model.begin() + pos)) << step;
        pos += n;
      } else if (action < 9) {
        pos = static_cast<std::int32_t>(random() % (model.size() + 40));
        s->Seek(pos);
      } else if (random() % 4 == 0) {
        s->Truncate();
        model.resize(static_cast<std::size_t>(pos));
      }
      ASSERT_EQ(s->Status, 0) << step;
      ASSERT_EQ(s->Position(), pos) << step;
      ASSERT_EQ(s->Size(), static_cast<std::int32_t>(model.size())) << step << " action " << action << " n " << n;
    }
    delete s;
    EXPECT_EQ(ReadBytes(temp_.Dir() / "model.bin"), model);
  }
}

TEST_F(BufferedFileStreamTest, ReadingPastTheEndIsAShortRead) {
  PString name = Name("short.bin");
  test::WriteBytes(temp_.Dir() / "short.bin", Pattern(100));
  for (std::uint16_t count : {std::uint16_t{50}, std::uint16_t{500}}) {  // buffered and direct
    BufferedFileStream* s = BufferedFileStream::Open(name, 128);
    ASSERT_EQ(s->Status, 0);
    s->Seek(70);
    std::vector<std::uint8_t> out(count, 0xEE);
    s->Read(out.data(), count);
    EXPECT_EQ(s->Status, ErrAccess);
    EXPECT_EQ(s->StatusInfo, 100);
    auto bytes = Pattern(100);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 30, bytes.begin() + 70));
    EXPECT_TRUE(std::all_of(out.begin() + 30, out.end(), [](std::uint8_t b) { return b == 0; }));
    s->ClearError();
    s->Seek(0);
    EXPECT_EQ(ReadAll(*s, 0, 100), bytes);
    delete s;
  }
}

TEST_F(BufferedFileStreamTest, OpenFailuresCarryTheDosCode) {
  struct Case {
    const char* File;
    std::int16_t Code;
  };
  for (const Case& c : {Case{"missing.bin", 2}, Case{"nodir/x.bin", 2}}) {
    BufferedFileStream* s = BufferedFileStream::Open(Name(c.File), 64);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Status, ErrAccess) << c.File;
    EXPECT_EQ(s->StatusInfo, c.Code) << c.File;
    s->ClearError();
    s->Write("x", 1);  // no handle
    EXPECT_EQ(s->StatusInfo, 6);
    delete s;
  }
}

TEST_F(BufferedFileStreamTest, AFullDiskFailsTheWriteAndAddsNothing) {
  BufferedFileStream* s = BufferedFileStream::Create(Name("full.bin"), 16);
  s->Write(Pattern(10).data(), 10);
  s->Flush();
  platform::FileWriteFailAfter(5);
  s->Write(Pattern(40).data(), 40);  // direct
  EXPECT_EQ(s->Status, ErrAccess);
  EXPECT_EQ(s->StatusInfo, 101);
  s->ClearError();
  EXPECT_EQ(s->Size(), 10);
  EXPECT_EQ(ReadBytes(temp_.Dir() / "full.bin").size(), 10u);
  s->Write("abc", 3);  // buffered: the failure shows at the flush
  EXPECT_EQ(s->Status, 0);
  s->Flush();
  EXPECT_EQ(s->StatusInfo, 101);
  platform::FileResetControl();
  s->ClearError();
  s->Flush();  // the buffer was kept, so a retry writes it
  EXPECT_EQ(s->Status, 0);
  EXPECT_EQ(ReadBytes(temp_.Dir() / "full.bin").size(), 13u);
  // A write that fills the window and needs a flush to go on, which fails,
  // takes its first part back.
  platform::FileWriteFailAfter(0);
  s->Write(Pattern(10).data(), 10);
  EXPECT_EQ(s->StatusInfo, 101);
  s->ClearError();
  EXPECT_EQ(s->Size(), 13);
  platform::FileResetControl();
  s->Flush();
  EXPECT_EQ(ReadBytes(temp_.Dir() / "full.bin").size(), 13u);
  delete s;
}


// Written behind, a failed write of a full window shows at the next
// operation that touches the file, and the file keeps only what was written
// before it.
TEST_F(BufferedFileStreamTest, AWindowWrittenBehindFailsAtTheNextOperation) {
  if (platform::PoolThreads() == 0) GTEST_SKIP() << "no second processor to write behind on";
  for (int operation = 0; operation < 4; ++operation) {
    SCOPED_TRACE(operation);
    BufferedFileStream* s = BufferedFileStream::Create(Name("behind.bin"), 16);
    s->WriteBehind();
    platform::FileWriteFailAfter(16);  // the first window's bytes, not the second's
    const std::vector<std::uint8_t> bytes = Pattern(32);
    s->Write(bytes.data(), 32);  // hands over the first window, which arrives
    s->Write("x", 1);            // hands over the second, which fails
    EXPECT_EQ(s->Status, 0);
    EXPECT_EQ(s->Size(), 33);
    // Once that write has failed, the disk has room again: what fails next
    // is the failure the stream kept.
    platform::FinishJobs();
    platform::FileResetControl();
    switch (operation) {
      case 0:
        s->Flush();
        break;
      case 1:
        s->Seek(0);
        break;
      case 2:
        s->Sync();
        break;
      default:
        s->Close();
    }
    EXPECT_EQ(s->Status, ErrAccess);
    EXPECT_EQ(s->StatusInfo, 101);
    delete s;
    EXPECT_EQ(ReadBytes(temp_.Dir() / "behind.bin"), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 16));
  }
}

// A write into a window that holds the file's bytes, refused when the window
// is flushed, must not stay visible: after ClearError the window reads as the
// file (and any earlier unwritten bytes) did before the write.
TEST_F(BufferedFileStreamTest, ARefusedWriteInsideAReadWindowLeavesNoTrace) {
  for (bool earlierWrite : {false, true}) {
    SCOPED_TRACE(earlierWrite ? "window already dirty" : "window clean");
    test::WriteBytes(temp_.Dir() / "in.bin", Pattern(64));
    BufferedFileStream* s = BufferedFileStream::Open(Name("in.bin"), 32);
    std::vector<std::uint8_t> expected = Pattern(64);
    std::uint8_t first[4];
    s->Read(first, 4);  // the window now holds bytes 0 to 31 of the file
    if (earlierWrite) {
      s->Seek(21);
      s->Write("ab", 2);
      expected[21] = 'a';
      expected[22] = 'b';
    }
    s->Seek(20);
    platform::FileWriteFailAfter(0);
    s->Write(Pattern(20, 9).data(), 20);  // crosses the window's end: needs a flush
    EXPECT_EQ(s->Status, ErrAccess);
    EXPECT_EQ(s->StatusInfo, 101);
    platform::FileResetControl();
    s->ClearError();
    EXPECT_EQ(s->Position(), 20);
    EXPECT_EQ(s->Size(), 64);
    EXPECT_EQ(ReadAll(*s, 0, 64), expected);
    delete s;
    EXPECT_EQ(ReadBytes(temp_.Dir() / "in.bin"), expected);
  }
}


// A flush writes the bytes changed since the last one, not the whole window:
// a stream flushed after every small append (the work store's pattern) would
// otherwise write its window over and over.
TEST_F(BufferedFileStreamTest, AFlushWritesOnlyTheChangedBytes) {
  BufferedFileStream* s = BufferedFileStream::Create(Name("log.bin"), 64);
  platform::FileWriteFailAfter(12);
  for (int i = 0; i < 4; ++i) {
    s->Write(Pattern(3, i).data(), 3);
    s->Flush();
    ASSERT_EQ(s->Status, 0) << "append " << i;
  }
  s->Seek(4);
  s->Write("x", 1);  // inside the window, a byte that was written already
  s->Flush();
  EXPECT_EQ(s->StatusInfo, 101);  // the budget is spent: only 12 bytes were written
  platform::FileResetControl();
  s->ClearError();
  s->Flush();
  EXPECT_EQ(s->Status, 0);
  delete s;
  std::vector<std::uint8_t> expected;
  for (int i = 0; i < 4; ++i) {
    auto piece = Pattern(3, i);
    expected.insert(expected.end(), piece.begin(), piece.end());
  }
  expected[4] = 'x';
  EXPECT_EQ(ReadBytes(temp_.Dir() / "log.bin"), expected);
}
TEST_F(BufferedFileStreamTest, CloseReportsAFailedFlushAndIsFinal) {
  BufferedFileStream* s = BufferedFileStream::Create(Name("close.bin"), 64);
  s->Write("data", 4);
  platform::FileWriteFailAfter(0);
  s->Close();
  EXPECT_EQ(s->Status, ErrAccess);
  EXPECT_EQ(s->StatusInfo, 101);
  EXPECT_FALSE(s->IsOpen());
  platform::FileResetControl();
  s->ClearError();
  s->Close();  // a second close does nothing
  EXPECT_EQ(s->Status, 0);
  s->Read(nullptr, 0);
  EXPECT_EQ(s->StatusInfo, 6);
  delete s;
}

TEST_F(BufferedFileStreamTest, OnHandleTakesOverTheHandle) {
  platform::FileHandle handle = platform::NoHandle;
  ASSERT_EQ(platform::CreateFile(Name("h.bin"), handle), 0);
  BufferedFileStream* s = BufferedFileStream::OnHandle(handle, 2048);
  ASSERT_NE(s, nullptr);
  test::WriteAll(*s, Pattern(5000), 300);
  s->Close();
  EXPECT_EQ(s->Status, 0);
  EXPECT_EQ(ReadBytes(temp_.Dir() / "h.bin"), Pattern(5000));
  delete s;
}

TEST_F(BufferedFileStreamTest, NoBufferNoStreamAndNothingLeaks) {
  std::size_t before = test::LiveBlocks();
  platform::HeapFailAfter(1);  // the stream object, but not its buffer
  platform::FileHandle handle = platform::NoHandle;
  ASSERT_EQ(platform::CreateFile(Name("nb.bin"), handle), 0);
  EXPECT_EQ(BufferedFileStream::OnHandle(handle, 2048), nullptr);
  EXPECT_EQ(platform::CloseFile(handle), 0);  // still the caller's
  platform::HeapResetControl();
  platform::HeapFailAfter(0);
  EXPECT_EQ(BufferedFileStream::Create(Name("nb2.bin"), 2048), nullptr);
  platform::HeapResetControl();
  EXPECT_EQ(test::LiveBlocks(), before);
}

}  // namespace
}  // namespace quombix
