// Emulated expanded memory: the manager's page accounting and the stream's
// growth a page at a time up to its maximum, refusals that take nothing, and
// the pages returned on destruction.

#include <gtest/gtest.h>

#include "streams/ExpandedMemoryStream.h"
#include "tests/streams/StreamDoubles.h"

namespace quombix {
namespace {

using platform::EmsPageSize;
using test::Pattern;
using test::ReadAll;

// The tests install an emulated manager with just enough pages to reach the limit in question,
// then read the outcome from the stream's Status and page fields and from the manager's count of
// unallocated pages. The manager is global state, so TearDown removes it; the tests that begin
// without one depend on that. Streams are locals of the test body and are destroyed before
// TearDown runs, so they return their pages while the manager still exists.
class ExpandedMemoryTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::EmsUninstall(); }
};

TEST_F(ExpandedMemoryTest, ManagerCountsPagesAndKnowsItsHandles) {
  platform::EmsHandle h = 0;
  EXPECT_EQ(platform::EmsAllocatePages(1, h), platform::EmsNoManager);
  EXPECT_EQ(platform::EmsUnallocatedPages(), 0);
  platform::EmsInstall(8);
  EXPECT_EQ(platform::EmsAllocatePages(0, h), platform::EmsZeroPages);
  // Two different refusals: 9 pages exceed the 8 the manager has in total, while the single page
  // asked for further down would fit the total but finds none free.
  EXPECT_EQ(platform::EmsAllocatePages(9, h), platform::EmsTooManyPages);
  ASSERT_EQ(platform::EmsAllocatePages(3, h), 0);
  EXPECT_EQ(platform::EmsUnallocatedPages(), 5);
  EXPECT_EQ(platform::EmsReallocatePages(h, 9), platform::EmsTooManyPages);
  // Reallocation takes the new total, not an increment: going from 3 to 8 pages uses up the 5 that
  // were free.
  EXPECT_EQ(platform::EmsReallocatePages(h, 8), 0);
  EXPECT_EQ(platform::EmsUnallocatedPages(), 0);
  platform::EmsHandle other = 0;
  EXPECT_EQ(platform::EmsAllocatePages(1, other), platform::EmsNoFreePages);
  std::uint8_t* page = nullptr;
  // Logical pages count from 0, so a handle with 8 pages ends at page 7.
  EXPECT_EQ(platform::EmsMapPage(h, 8, page), platform::EmsBadPage);
  ASSERT_EQ(platform::EmsMapPage(h, 7, page), 0);
  EXPECT_EQ(page[EmsPageSize - 1], 0);
  EXPECT_EQ(platform::EmsDeallocatePages(h), 0);
  EXPECT_EQ(platform::EmsDeallocatePages(h), platform::EmsBadHandle);
  EXPECT_EQ(platform::EmsUnallocatedPages(), 8);
}

TEST_F(ExpandedMemoryTest, WithoutAManagerTheStreamCannotBeMade) {
  ExpandedMemoryStream s(0, 32768);
  EXPECT_EQ(s.Status, ErrInit);
  EXPECT_EQ(s.StatusInfo, platform::EmsNoManager);
  platform::EmsInstall(1);
  ExpandedMemoryStream tooBig(2 * EmsPageSize, 2 * EmsPageSize);
  EXPECT_EQ(tooBig.Status, ErrInit);
  EXPECT_EQ(tooBig.StatusInfo, platform::EmsTooManyPages);
}

TEST_F(ExpandedMemoryTest, TakesTheMinimumAndGrowsAPageAtATimeUpToTheMaximum) {
  platform::EmsInstall(10);
  struct Case {
    std::int32_t Min, Max;
    std::uint16_t StartPages, MaxPages;
  };
  // Sizes round up to whole pages of 16384 bytes: 40000 needs 3, because 2 hold only 32768. A
  // minimum of 0 still takes one page, and a minimum of 20000 (2 pages) raises a maximum of 10
  // bytes to 2 pages.
  for (const Case& c : {Case{0, 32768, 1, 2}, Case{1, 1, 1, 1}, Case{20000, 10, 2, 2},
                        Case{0, 40000, 1, 3}}) {
    ExpandedMemoryStream s(c.Min, c.Max);
    ASSERT_EQ(s.Status, 0);
    EXPECT_EQ(s.Pages, c.StartPages);
    EXPECT_EQ(s.MaxPages, c.MaxPages);
    EXPECT_EQ(platform::EmsUnallocatedPages(), 10 - c.StartPages);
  }
  EXPECT_EQ(platform::EmsUnallocatedPages(), 10);

  // The limit is counted in pages, not bytes: a maximum of 40000 allows 3 pages, so all 49152
  // bytes fit.
  ExpandedMemoryStream s(0, 40000);
  auto bytes = Pattern(3 * EmsPageSize);
  s.Write(bytes.data(), 20000);  // across the first page boundary
  EXPECT_EQ(s.Pages, 2);
  test::WriteAll(s, std::vector<std::uint8_t>(bytes.begin() + 20000, bytes.end()));
  EXPECT_EQ(s.Status, 0);
  EXPECT_EQ(s.Pages, 3);
  EXPECT_EQ(s.Size(), static_cast<std::int32_t>(3 * EmsPageSize));
  EXPECT_EQ(ReadAll(s, 0, bytes.size()), bytes);
}

TEST_F(ExpandedMemoryTest, RefusesAWriteThatDoesNotFitAndAddsNothing) {
  platform::EmsInstall(3);
  platform::EmsHandle hog = 0;
  // The stream may grow to 4 pages, so the refusal below comes from the manager running out and
  // not from the stream's own maximum.
  ExpandedMemoryStream s(0, 4 * EmsPageSize);
  ASSERT_EQ(platform::EmsAllocatePages(1, hog), 0);  // leaves one free page
  std::vector<std::uint8_t> big(EmsPageSize, 1);
  s.Write(big.data(), static_cast<std::uint16_t>(EmsPageSize - 10));
  s.Write(big.data(), static_cast<std::uint16_t>(EmsPageSize));  // needs page 2: granted
  EXPECT_EQ(s.Status, 0);
  // 16374 + 16384 = 32758 bytes are stored and 10 remain in page 2. The 20 bytes are refused as a
  // whole; the 10 that would fit are not written.
  s.Write(big.data(), 20);  // needs a third page: none free
  EXPECT_EQ(s.Status, ErrWrite);
  EXPECT_EQ(s.Size(), static_cast<std::int32_t>(2 * EmsPageSize - 10));
  EXPECT_EQ(s.Pages, 2);
  s.Write(big.data(), 5);  // ignored while failed
  s.ClearError();
  s.Write(big.data(), 10);  // fills the last page exactly
  EXPECT_EQ(s.Status, 0);
  EXPECT_EQ(s.Size(), static_cast<std::int32_t>(2 * EmsPageSize));
  (void)platform::EmsDeallocatePages(hog);

  // Freeing the other handle left one page, which this stream takes at construction.
  ExpandedMemoryStream capped(0, 100);  // one page at most
  capped.Write(big.data(), static_cast<std::uint16_t>(EmsPageSize));
  capped.Write(big.data(), 1);
  EXPECT_EQ(capped.Status, ErrWrite);
  EXPECT_EQ(capped.Size(), static_cast<std::int32_t>(EmsPageSize));
  EXPECT_EQ(platform::EmsUnallocatedPages(), 0);
}

TEST_F(ExpandedMemoryTest, ReadSeekAndTruncateKeepToTheContents) {
  platform::EmsInstall(2);
  ExpandedMemoryStream s(0, 100);
  s.Write("abcdef", 6);
  std::uint8_t out[8] = {};
  s.Seek(4);
  // Only 2 bytes remain after position 4, so a read of 3 fails and the position does not move.
  s.Read(out, 3);
  EXPECT_EQ(s.Status, ErrRead);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(s.Position(), 4);
  s.ClearError();
  s.Seek(7);
  EXPECT_EQ(s.Status, ErrRead);
  s.ClearError();
  s.Seek(3);
  s.Truncate();
  EXPECT_EQ(s.Size(), 3);
  s.Seek(0);
  s.Read(out, 3);
  EXPECT_EQ(std::string(out, out + 3), "abc");
}

}  // namespace
}  // namespace quombix
