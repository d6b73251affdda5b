/*
 * Opens help files from disk through OphHelpFile::Create and keeps the construct status of the
 * last open beside the reader it returns. Bytes and built layouts are written to the scratch
 * directory first, so they take the same open path as a file given by name. The heap's live block
 * count is taken before a test and compared after it, so a test must let go of its readers before
 * TearDown.
 */
#pragma once
// Shared helpers of the source reader tests: a scratch directory, help files
// written into it, and the reader opened on them with its status.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Heap.h"
#include "platform/Program.h"
#include "source/ConstructStatus.h"
#include "source/OphHelpFile.h"
#include "tests/support/OphBuilder.h"
#include "tests/support/RunProgram.h"

namespace quombix::test {

struct DeleteReader {
  void operator()(OphHelpFile* file) const { delete file; }
};
using Reader = std::unique_ptr<OphHelpFile, DeleteReader>;

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { liveBlocks_ = platform::HeapStatistics().LiveBlocks; }
  void TearDown() override {
    platform::HeapResetControl();
    platform::ClearEnvironmentOverrides();
    EXPECT_EQ(platform::HeapStatistics().LiveBlocks, liveBlocks_) << "reader leaked heap blocks";
  }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  std::string WriteFile(const std::vector<std::uint8_t>& bytes, const std::string& name = "T.HLP") {
    test::WriteBytes(dir_ / name, bytes);
    return PathOf(name);
  }

  // Opens `name`; the status is left in status_.
  Reader Open(const std::string& name) {
    // A marker value: if Create never sets ConstructStatus, status_ shows 0xBEEF and not the
    // result of an earlier open.
    ConstructStatus = 0xBEEF;
    Reader reader(OphHelpFile::Create(PString(name)));
    status_ = ConstructStatus;
    return reader;
  }
  Reader OpenBytes(const std::vector<std::uint8_t>& bytes) { return Open(WriteFile(bytes)); }
  Reader OpenBuilt(const OphBuilder& builder, OphLayout* layout = nullptr) {
    return OpenBytes(builder.Build(layout));
  }

  static std::string Text(const OphHelpFile& file) {
    return {reinterpret_cast<const char*>(file.TopicText()), file.TextLength()};
  }
  static std::string Name(const OphHelpFile& file, std::uint16_t topic) {
    PString name;
    EXPECT_EQ(file.TopicName(topic, name), 0);
    return std::string(name.view());
  }

  ScratchDir scratch_;
  // Initialised from scratch_, so it has to stay declared after it.
  std::filesystem::path dir_ = scratch_.Path();
  std::uint16_t status_ = 0;
  std::size_t liveBlocks_ = 0;
};

}  // namespace quombix::test
