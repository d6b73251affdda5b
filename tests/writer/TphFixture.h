#pragma once
// Shared set-up of the TPH builder tests: TEMP names a fresh scratch
// directory (the builder's Store is a temporary file there), a string pool of
// the test's own, and helpers to make builders and look at their bytes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Heap.h"
#include "platform/Program.h"
#include "tests/support/TphReader.h"
#include "tests/support/VectorStream.h"
#include "writer/StringPool.h"
#include "writer/TphWriter.h"

namespace quombix::test {

class TphFixture : public ::testing::Test {
 public:
  void SetUp() override {
    static std::atomic<int> serial{0};
    platform::HeapResetControl();
    Scratch = std::filesystem::temp_directory_path() /
              ("quombix-tph-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(Scratch);
    TempValue = Scratch.string() + "/";
    platform::SetEnvironmentOverride("TEMP", TempValue.c_str());
    Strings = new (std::nothrow) StringPool();
    ASSERT_NE(Strings, nullptr);
  }

  void TearDown() override {
    delete Strings;
    platform::HeapResetControl();
    platform::ClearEnvironmentOverrides();
    std::error_code ignored;
    std::filesystem::remove_all(Scratch, ignored);
  }

  // A builder titled title with a kind-0 table, unless another is given.
  TphWriter* NewBuilder(const char* title = "X", const CompressionTable* table = nullptr) {
    CompressionTable zero{};
    return TphWriter::Create(0, table != nullptr ? *table : zero, title, Strings);
  }

  // WriteFile into a vector stream; the builder keeps the stream.
  static std::vector<std::uint8_t> WriteToVector(TphWriter& builder) {
    auto* out = new (std::nothrow) VectorStream;
    builder.WriteFile(out);
    return out->Bytes;
  }

  // All bytes of s; its position is kept.
  static std::string AllBytes(quombix::Stream& s) {
    std::int32_t saved = s.Position();
    s.Seek(0);
    std::string bytes(static_cast<std::size_t>(s.Size()), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      auto n = static_cast<std::uint16_t>(bytes.size() - done < 4096 ? bytes.size() - done : 4096);
      s.Read(bytes.data() + done, n);
      done += n;
    }
    s.Seek(saved);
    return bytes;
  }

  // Ends a topic holding the single line text.
  static void AddTopic(TphWriter& builder, std::uint16_t topic, const std::string& text) {
    TphTopicWriter* w = builder.NewTopic(topic, 0);
    ASSERT_NE(w, nullptr);
    w->WriteLine(PString(text));
    builder.EndTopic(w);
  }

  std::size_t TempFiles() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Scratch)) ++n;
    return n;
  }

  static std::size_t LiveBlocks() { return platform::HeapStatistics().LiveBlocks; }
  static std::size_t LiveBytes() { return platform::HeapStatistics().LiveBytes; }

  std::filesystem::path Scratch;
  std::string TempValue;
  StringPool* Strings = nullptr;
};

// The fixture with one fresh builder (NewBuilder()) per test.
class TphBuilderFixture : public TphFixture {
 protected:
  void SetUp() override {
    TphFixture::SetUp();
    Builder = NewBuilder();
    ASSERT_NE(Builder, nullptr);
  }
  void TearDown() override {
    delete Builder;
    TphFixture::TearDown();
  }

  TphWriter* Builder = nullptr;
};

// Bytes as a std::string, for comparisons that print readably.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

}  // namespace quombix::test
