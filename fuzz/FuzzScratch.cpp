/*
 * Provides disk space for fuzz targets and the abort that reports a failed check. ScratchDir
 * creates the directory on its first call and registers its removal, and WriteScratchFile goes
 * through it, so no set-up call is needed. CountEntries and EmptyDirectory work on whatever path
 * they get and pass over file system errors, while ScratchDir and WriteScratchFile end in Fail.
 */
#include "fuzz/FuzzScratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/JobPool.h"

namespace quombix::fuzz {
namespace {

// Every target runs its jobs on one thread, so that an input does the same
// things in the same order each time it is run.
[[maybe_unused]] const bool threadsOff = (platform::AllowThreads(false), true);

// Never deleted, so the path is still valid when RemoveScratch runs at exit.
std::string* scratch = nullptr;

// An exit handler does not run on abort, so the directory stays behind after Fail.
void RemoveScratch() {
  if (scratch == nullptr) return;
  std::error_code ignored;
  std::filesystem::remove_all(*scratch, ignored);
}

}  // namespace

const std::string& ScratchDir() {
  if (scratch == nullptr) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    auto dir = base / ("quombix-fuzz-" + std::to_string(::getpid()));
    // Success clears an error left by the lookup above. A directory that already exists is
    // accepted with its contents.
    std::filesystem::create_directories(dir, error);
    if (error) Fail("cannot create the scratch directory");
    scratch = new std::string(dir.string() + "/");
    std::atexit(RemoveScratch);
  }
  return *scratch;
}

std::string WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::string path = ScratchDir() + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing first flushes the buffer, so the test below also sees a late write error.
  out.close();
  if (!out) Fail("cannot write the scratch file");
  return path;
}

std::size_t CountEntries(const std::string& directory) {
  std::size_t n = 0;
  std::error_code error;
  // A directory that cannot be opened counts as 0, and a subdirectory counts as one entry whatever
  // it holds.
  for (auto it = std::filesystem::directory_iterator(directory, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++n;
  return n;
}

void EmptyDirectory(const std::string& directory) {
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(directory, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    // Kept apart from the loop's error, so an entry that cannot be removed does not stop the
    // others from being removed.
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace quombix::fuzz
