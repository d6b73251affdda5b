#include "streams/TempFileStream.h"

#include <string_view>

#include "platform/Program.h"
#include "streams/StorageAllocator.h"

namespace quombix {
namespace {

constexpr std::uint16_t NotFound = 2;  // DOS error code: the file does not exist

bool EndsInSeparator(const PString& s) {
  return !s.empty() && (s[s.size() - 1] == '/' || s[s.size() - 1] == '\\');
}

}  // namespace

PString TempDirList() {
  std::string_view value;
  if (platform::GetEnvironment("TEMP", value) && !value.empty()) return PString(value);
  if (platform::GetEnvironment("TMPDIR", value) && !value.empty()) return PString(value);
  return PString("./");
}

PString NextTempDir(PString& list) {
  std::string_view text = list.view();
  std::size_t split = text.find(platform::ListSeparator);
  PString entry(text.substr(0, split));
  PString rest;
  if (split != std::string_view::npos) rest.Assign(text.substr(split + 1));
  list = rest;

  if (entry.empty()) return PString("/");
  PString result;
  if (entry[0] != '/' && entry[0] != '\\') {
    PString current;
    if (platform::CurrentDirectory(current)) {
      result = current;
      if (!EndsInSeparator(result)) result.Append(static_cast<std::uint8_t>('/'));
    }
  }
  result.Append(entry);
  if (!EndsInSeparator(result)) result.Append(static_cast<std::uint8_t>('/'));
  return result;
}

std::int32_t TempDiskFree() {
  std::int32_t best = 0;
  PString list = TempDirList();
  do {
    std::int32_t free = platform::DiskFree(NextTempDir(list));
    if (free > best) best = free;
  } while (!list.empty());
  return best;
}

TempFileStream* TempFileStream::Create(std::uint16_t bufferSize, std::int32_t minSize,
                                       std::int32_t maxSize) {
  auto* stream = WithBuffer(new (std::nothrow) TempFileStream, bufferSize);
  if (stream == nullptr) return nullptr;
  maxSize = MaxLong(MinLong(maxSize, TempDiskFree()), minSize);
  PString list = TempDirList();
  bool created = false;
  do {
    PString directory = NextTempDir(list);
    PString name;
    platform::FileHandle handle = platform::NoHandle;
    created = platform::CreateUniqueFile(directory, name, handle) == 0;
    if (!created) continue;
    stream->FileName = name;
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
  std::uint16_t code = platform::DeleteFile(FileName);
  // A stop that unwinds (an in-process run) has deleted the registered files
  // before this destructor runs: a file that is gone and no longer registered
  // is deleted as wanted, and stopping again here would stop inside a
  // destructor. A file that vanished while still registered is still fatal.
  if (code == NotFound && !platform::IsDoomedFile(FileName)) code = 0;
  if (code != 0) platform::RuntimeError(code, FileName);
  platform::UnregisterDoomedFile(FileName);
  FileName.Clear();
}

TempFileStream::~TempFileStream() {
  Close();
  DeleteFile();
}

}  // namespace quombix
