#pragma once
// A scratch directory per fuzzing process, for inputs that the code under test
// must read from disk and for the temporary files it makes. It is created on
// first use and removed, with everything in it, when the process ends
// normally. Several fuzz workers run at once, so the name carries the pid.
// Linked into every target, it also switches the job pool's threads off.

#include <cstddef>
#include <cstdint>
#include <string>

namespace quombix::fuzz {

// The directory, ending in "/".
const std::string& ScratchDir();
// Writes the bytes to ScratchDir() + name, replacing it; aborts when it cannot.
std::string WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size);
// Entries in `directory` now (files and directories alike).
std::size_t CountEntries(const std::string& directory);
// Removes every entry of `directory`, keeping the directory.
void EmptyDirectory(const std::string& directory);

// Prints the message to standard error and aborts, so that libFuzzer keeps the input.
[[noreturn]] void Fail(const char* what);
#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) ::quombix::fuzz::Fail(#condition); \
  } while (0)

}  // namespace quombix::fuzz
