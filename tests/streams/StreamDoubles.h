#pragma once
// Test doubles for the stream tests: the in-memory stream recording every
// call and able to be told to fail, and helpers to fill and compare bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <string>

#include "platform/ExpandedMemory.h"
#include "platform/FileSystem.h"
#include "platform/Heap.h"
#include "platform/Program.h"
#include "streams/Stream.h"
#include "tests/support/RunProgram.h"
#include "tests/support/VectorStream.h"

namespace quombix::test {

// The in-memory stream, logging the sizes of its transfers and counting its
// destruction. FailWrites makes every write fail with (FailCode, 0) without
// changing anything, as does a write that would end past Capacity. A read
// past the end hands out the bytes that are there.
class RecordingStream : public VectorStream {
 public:
  explicit RecordingStream(int* destroyed = nullptr) : destroyed_(destroyed) {}
  ~RecordingStream() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }

  void Flush() override { ++Flushes; }
  void Read(void* buffer, std::uint16_t count) override {
    Reads.push_back(count);
    const std::size_t at = static_cast<std::size_t>(Offset);
    if (at + count <= Bytes.size()) return VectorStream::Read(buffer, count);
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::uint16_t i = 0; i < count; ++i) out[i] = at + i < Bytes.size() ? Bytes[at + i] : 0;
    SetError(ErrRead, 0);
  }
  void Seek(std::int32_t position) override {
    Seeks.push_back(position);
    VectorStream::Seek(position);
  }
  void Write(const void* buffer, std::uint16_t count) override {
    Writes.push_back(count);
    if (FailWrites || static_cast<std::size_t>(Offset) + count > Capacity) {
      SetError(FailCode, 0);
      return;
    }
    VectorStream::Write(buffer, count);
  }

  std::vector<std::uint16_t> Reads, Writes;
  std::vector<std::int32_t> Seeks;
  int Flushes = 0;
  bool FailWrites = false;
  std::size_t Capacity = SIZE_MAX;  // a write that would end past it is refused whole
  std::int16_t FailCode = ErrWrite;

 private:
  int* destroyed_;
};

// count bytes of a pattern that differs from one position to the next.
inline std::vector<std::uint8_t> Pattern(std::size_t count, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return bytes;
}

inline std::vector<std::uint8_t> ReadAll(Stream& s, std::int32_t from, std::size_t count) {
  std::vector<std::uint8_t> out(count);
  s.Seek(from);
  std::size_t done = 0;
  while (done < count) {
    std::size_t n = count - done < 4096 ? count - done : 4096;
    s.Read(out.data() + done, static_cast<std::uint16_t>(n));
    done += n;
  }
  return out;
}

inline void WriteAll(Stream& s, const std::vector<std::uint8_t>& bytes, std::size_t piece = 4096) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t n = bytes.size() - done < piece ? bytes.size() - done : piece;
    s.Write(bytes.data() + done, static_cast<std::uint16_t>(n));
    done += n;
  }
}

// Heap blocks still live, for leak checks around a test body.
inline std::size_t LiveBlocks() { return platform::HeapStatistics().LiveBlocks; }

// While alive, TEMP names a fresh scratch directory (so temporary files land
// there); afterwards every test control of the host layer is reset.
class ScratchTemp {
 public:
  ScratchTemp() : temp_(dir_.Path().string() + "/") {
    platform::SetEnvironmentOverride("TEMP", temp_.c_str());
  }
  ~ScratchTemp() {
    platform::ClearEnvironmentOverrides();
    platform::FileResetControl();
    platform::HeapResetControl();
    platform::EmsUninstall();
  }
  ScratchTemp(const ScratchTemp&) = delete;
  ScratchTemp& operator=(const ScratchTemp&) = delete;
  const std::string& Temp() const { return temp_; }  // ends in "/"
  std::vector<std::string> Files() const { return dir_.Entries(); }
  const ScratchDir& Dir() const { return dir_; }

 private:
  ScratchDir dir_;
  std::string temp_;
};

}  // namespace quombix::test
