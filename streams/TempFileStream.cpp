#include "streams/TempFileStream.h"

#include <string_view>

#include "platform/Program.h"
#include "streams/StorageAllocator.h"

namespace quombix {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string_view TempDirList() {
  std::string_view value;
  if (platform::GetEnvironment("TEMP", value) && !value.empty()) return value;
  if (platform::GetEnvironment("TMPDIR", value) && !value.empty()) return value;
  return "./";
}

bool NextTempDir(std::string_view& list, PString& directory) {
  std::size_t split = list.find(platform::ListSeparator);
  std::string_view entry = list.substr(0, split);
  list = split == std::string_view::npos ? std::string_view() : list.substr(split + 1);

  directory.Clear();
  if (entry.empty()) {
    directory.Append(static_cast<std::uint8_t>('/'));
    return true;
  }
  PString current;
  if (!IsSeparator(entry[0]) && platform::CurrentDirectory(current)) {
    directory = current;
    if (!current.empty() && !IsSeparator(current[current.size() - 1])) directory.Append(static_cast<std::uint8_t>('/'));
  }
  const bool closed = IsSeparator(entry.back());
  // Skipped, never cut: a cut name would be some other directory.
  if (directory.size() + entry.size() + (closed ? 0 : 1) > PString::MaxLength) return false;
  directory.Append(entry);
  if (!closed) directory.Append(static_cast<std::uint8_t>('/'));
  return true;
}

std::int32_t TempDiskFree() {
  std::int32_t best = 0;
  std::string_view list = TempDirList();
  do {
    PString directory;
    if (!NextTempDir(list, directory)) continue;
    std::int32_t free = platform::DiskFree(directory);
    if (free > best) best = free;
  } while (!list.empty());
  return best;
}

TempFileStream* TempFileStream::Create(std::uint16_t bufferSize, std::int32_t minSize,
                                       std::int32_t maxSize) {
  auto* stream = WithBuffer(new (std::nothrow) TempFileStream, bufferSize);
  if (stream == nullptr) return nullptr;
  maxSize = MaxLong(MinLong(maxSize, TempDiskFree()), minSize);
  std::string_view list = TempDirList();
  bool created = false;
  do {
    PString directory;
    char path[platform::MaxHostPath];
    platform::FileHandle handle = platform::NoHandle;
    // FileName holds the whole path: a directory without room for it is
    // skipped like one too long to name.
    created = NextTempDir(list, directory) &&
              directory.size() + platform::UniqueNameLength <= PString::MaxLength &&
              platform::CreateUniqueFile(directory, path, handle) == 0;
    if (!created) continue;
    stream->FileName.Assign(std::string_view(path));
    stream->Attach(handle);
    stream->ProveSpace(minSize, maxSize);
    if (stream->Status == 0) return stream;
    if (!list.empty()) stream->Discard();
  } while (!list.empty());
  if (created) return stream;
  delete stream;
  return nullptr;
}

void TempFileStream::ProveSpace(std::int32_t minSize, std::int32_t maxSize) {
  // A write past the end would only make a sparse file here, so the range is
  // reserved instead; the reserved space is what the first writes take. The
  // file is cut to minSize only when its length differs: on ext4, cutting an
  // empty file makes its close write the whole file out, and a big work store
  // then costs tens of milliseconds to close and delete.
  if (Status == 0) {
    if (std::uint16_t code = platform::ReserveFile(FileHandle(), maxSize))
      SetError(ErrAccess, static_cast<std::int16_t>(code));
  }
  Seek(minSize);
  if (Status == 0 && RefreshLength() == minSize) return;
  Truncate();
}

void TempFileStream::Discard() {
  CloseUnflushed();
  DeleteFile();
  ClearError();
}

void TempFileStream::DeleteFile() {
  if (FileName.empty()) return;
  std::uint16_t code = platform::DeleteOwnFile(FileName.view());
  // A file already gone (a cleaner of the temporary directory, or an error
  // stop that deleted the doomed files first) is deleted as wanted.
  if (code == platform::DosFileNotFound) code = 0;
  if (code != 0) platform::RuntimeError(code, FileName);
  platform::UnregisterDoomedPath(FileName.view());
  FileName.Clear();
}

TempFileStream::~TempFileStream() {
  // The contents are discarded: nothing is written. The file is deleted
  // while still open, so that its pages are freed when it is closed, which
  // for a large work store is done on another thread.
  std::int64_t length = 0;
  const platform::FileHandle handle = ReleaseHandle(length);
  DeleteFile();
  if (handle != platform::NoHandle) platform::CloseDeletedFile(handle, length >= LargeFile);
}

}  // namespace quombix
