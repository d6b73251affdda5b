// Inputs found by fuzz/fuzz_streams, replayed as plain operation sequences.

#include <gtest/gtest.h>

#include <cstdint>

#include <filesystem>
#include <string>

#include "platform/Heap.h"
#include "platform/Program.h"
#include "streams/BitFilterStream.h"
#include "streams/ChainStream.h"
#include "streams/MemoryStream.h"
#include "streams/TempFileStream.h"
#include "tests/support/ProgramHarness.h"
#include "tests/support/RunProgram.h"

namespace quombix {
namespace {

// Bits composed at the end of a full block, then a read in the same byte:
// the read first writes the composed byte out, and the block refuses it. The
// refusal must show in the filter's status; it used to stay in the base
// only, where the next call cleared it as stale, so the bits were lost
// without any error.
TEST(BitFilterFuzzRegression, ARefusedByteWrittenOutForAReadIsReported) {
  struct Case {
    std::uint8_t Bits;  // composed before the read: a partial or a complete byte
  };
  for (Case c : {Case{1}, Case{3}, Case{7}, Case{8}}) {
    SCOPED_TRACE(int(c.Bits));
    const std::size_t before = platform::HeapStatistics().LiveBlocks;
    {
      MemoryStream* full = MemoryStream::Create(2);
      ASSERT_NE(full, nullptr);
      const std::uint8_t content[2] = {0x11, 0x22};
      full->Write(content, 2);
      BitFilterStream bits(full);  // owns the block, positioned at its end

      bits.WriteValue(0xFF, c.Bits);
      ASSERT_EQ(bits.Status, 0);
      EXPECT_EQ(bits.ReadValue(1), 0u);
      EXPECT_EQ(bits.Status, ErrBase);
      EXPECT_EQ(bits.StatusInfo, ErrWrite);
      bits.Flush();  // still failed: nothing clears the error but the owner
      EXPECT_EQ(bits.Status, ErrBase);
      EXPECT_EQ(full->Length, 2);
    }
    EXPECT_EQ(platform::HeapStatistics().LiveBlocks, before);
  }
}

// A truncation exactly at the start of the second part, right after a write
// that ended there inside the first part: the second part was still where an
// earlier transfer had left it, and was cut there instead.
TEST(ChainFuzzRegression, TruncateAtTheJoinAfterAFirstPartWriteCutsAtTheJoin) {
  MemoryStream* first = MemoryStream::Create(4);
  MemoryStream* second = MemoryStream::Create(16);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  first->Write(bytes, 4);
  first->Seek(0);                    // as a work stream leaves it before chaining
  ChainStream chain(first, second);  // positioned at 4, the join
  chain.Write(bytes, 2);             // 4..6: the second part is at 2 now
  chain.Seek(3);
  chain.Write(bytes, 1);  // 3..4: first part only, the chain is at the join
  ASSERT_EQ(chain.Position(), 4);
  chain.Truncate();
  EXPECT_EQ(chain.Status, 0);
  EXPECT_EQ(chain.Size(), 4);
  chain.Seek(5);  // past the end now
  EXPECT_NE(chain.Status, 0);
}

// From fuzz/fuzz_convert: an error stop of an in-process run (the exit
// handler throws) first deletes the registered temporary files, then unwinds
// into the destructor of the work stream's temporary file. That destructor
// used to find its file gone and stop the program again, from inside the
// destructor, which terminated the run.
TEST(TempFileFuzzRegression, AFileDeletedByAnUnwindingStopIsNotDeletedAgain) {
  test::ScratchDir dir;
  platform::SetEnvironmentOverride("TEMP", dir.Path().c_str());
  TempFileStream* s = TempFileStream::Create(2048, 0, 1000);
  ASSERT_NE(s, nullptr);
  const std::string file(s->FileName.view());
  EXPECT_TRUE(std::filesystem::exists(file));

  platform::DeleteDoomedFiles();  // what Exit does before the handler unwinds
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(test::RunUntilExit([s] { delete s; }), -1);  // no second stop
  platform::ClearEnvironmentOverrides();
}

}  // namespace
}  // namespace quombix
