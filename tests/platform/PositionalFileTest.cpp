// Reads and writes at a file position: they leave the handle's own position
// alone, a read past the end is short rather than failed, and the write-fault
// control of the tests applies to them as to plain writes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/FileSystem.h"

namespace quombix::platform {
namespace {

class PositionalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("quombix-pos-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ASSERT_EQ(CreateFile(PString((dir_ / "f.bin").string()), handle_), 0);
  }
  void TearDown() override {
    FileResetControl();
    EXPECT_EQ(CloseFile(handle_), 0);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  FileHandle handle_ = NoHandle;
};

TEST_F(PositionalFileTest, TransfersAtAPositionLeaveTheHandlePositionAlone) {
  ASSERT_EQ(WriteFile(handle_, "0123456789", 10), 0);  // the handle is now at 10
  EXPECT_EQ(WriteFileAt(handle_, 2, "ab", 2), 0);
  EXPECT_EQ(WriteFileAt(handle_, 12, "yz", 2), 0);  // past the end: a gap of zeros
  char got[16] = {};
  std::uint32_t done = 0;
  EXPECT_EQ(ReadFileAt(handle_, 0, got, 14, done), 0);
  EXPECT_EQ(done, 14u);
  EXPECT_EQ(std::string(got, 14), std::string("01ab456789\0\0yz", 14));
  ASSERT_EQ(WriteFile(handle_, "!", 1), 0);  // lands at 10, where the handle was
  EXPECT_EQ(ReadFileAt(handle_, 9, got, 8, done), 0);
  EXPECT_EQ(done, 5u);  // short at the end, no error
  EXPECT_EQ(std::string(got, 5), std::string("9!\0yz", 5));
}

TEST_F(PositionalFileTest, InjectedWriteFaultsApply) {
  FileWriteFailAfter(3);
  EXPECT_EQ(WriteFileAt(handle_, 0, "abc", 3), 0);
  EXPECT_EQ(WriteFileAt(handle_, 3, "d", 1), 101);
  std::uint32_t done = 0;
  char c = 0;
  EXPECT_EQ(ReadFileAt(-1, 0, &c, 1, done), 6);
}

}  // namespace
}  // namespace quombix::platform
