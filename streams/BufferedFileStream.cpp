/*
 * Moves a file's bytes through one window, described by BufStart, BufPtr, BufEnd and the dirty
 * range, with the stream's position being BufStart + BufPtr. Read and Seek replace the window and
 * Write fills it; each goes through FlushBuffer or FlushFullWindow before unwritten bytes are left
 * behind. With write-behind on, a full window is swapped with Spare and written by WriteJob, and
 * Settle collects the result before the file is touched again. FileLength grows only after a write
 * has succeeded, which lets RestoreLength undo the growth of a failed one.
 */
#include "streams/BufferedFileStream.h"

#include <cstdint>
#include <cstring>

namespace quombix {
namespace {

constexpr std::uint16_t kInvalidHandle = platform::DosInvalidHandle;
constexpr std::uint16_t kShortRead = platform::DosReadPastEnd;
constexpr std::uint16_t kWriteFailed = platform::DosWriteFailed;
constexpr std::uint16_t kOtherFailure = platform::DosFailure;

// Shared end of Create and Open. A failed open still yields a stream, so the caller can read the
// code from it; nullptr means no memory, and then a handle that was opened is closed here because
// no stream took it over.
BufferedFileStream* Opened(std::uint16_t code, platform::FileHandle handle,
                           std::uint16_t bufferSize) {
  BufferedFileStream* stream = BufferedFileStream::OnHandle(handle, bufferSize);
  if (stream == nullptr) {
    if (code == 0) (void)platform::CloseFile(handle);
    return nullptr;
  }
  if (code != 0) stream->SetError(ErrAccess, static_cast<std::int16_t>(code));
  return stream;
}

}  // namespace

BufferedFileStream* BufferedFileStream::Create(const PString& name, std::uint16_t bufferSize) {
  platform::FileHandle handle = platform::NoHandle;
  std::uint16_t code = platform::CreateFile(name, handle);
  return Opened(code, code == 0 ? handle : platform::NoHandle, bufferSize);
}

BufferedFileStream* BufferedFileStream::Open(const PString& name, std::uint16_t bufferSize) {
  platform::FileHandle handle = platform::NoHandle;
  std::uint16_t code = platform::OpenReadWrite(name, handle);
  return Opened(code, code == 0 ? handle : platform::NoHandle, bufferSize);
}

BufferedFileStream* BufferedFileStream::OnHandle(platform::FileHandle handle,
                                                 std::uint16_t bufferSize) {
  auto* stream = WithBuffer(new (std::nothrow) BufferedFileStream, bufferSize);
  if (stream != nullptr && handle != platform::NoHandle) stream->Attach(handle);
  return stream;
}

BufferedFileStream::~BufferedFileStream() {
  Close();
  // The job reads from one of the two buffers, so neither may be released before it has finished.
  WriteJob.Wait();
  platform::HeapRelease(Buffer, BufSize);
  if (Spare != nullptr) platform::HeapRelease(Spare, BufSize);
}

void BufferedFileStream::WriteBehind() {
  if (WritingBehind || !platform::ThreadsAllowed() || platform::PoolThreads() == 0) return;
  auto* spare = static_cast<std::uint8_t*>(platform::HeapAllocate(BufSize));
  if (spare == nullptr) return;
  WritingBehind = true;
  Spare = spare;
}

// While the job runs it changes only Code, and the stream reads Code only after waiting. The other
// fields are filled in before Start and stay unchanged until Settle, so both sides may read them
// without a lock.
void BufferedFileStream::PendingWrite::Run(void* self) {
  auto& write = *static_cast<PendingWrite*>(self);
  write.Code = platform::WriteFileAt(write.Handle, write.Position, write.Bytes, write.Count);
  if (write.Code == 0 && write.WriteBackCount > 0)
    platform::StartWriteBack(write.Handle, write.WriteBackFrom, write.WriteBackCount);
}

bool BufferedFileStream::Settle() {
  if (!Pending.Busy) return true;
  WriteJob.Wait();
  Pending.Busy = false;
  // The failure belongs to an earlier window, so an error already in Status is kept. FileLength
  // does not yet count that window, which makes it the right length to cut back to.
  if (Pending.Code != 0) {
    if (Status == 0) SetError(ErrAccess, static_cast<std::int16_t>(Pending.Code));
    RestoreLength();
    return false;
  }
  const std::int64_t end = Pending.Position + Pending.Count;
  if (end > FileLength) FileLength = end;
  return true;
}

bool BufferedFileStream::FlushFullWindow() {
  // Only a window written from its aligned start is handed over whole; any
  // other goes out here.
  if (!WritingBehind || !Dirty || DirtyStart != 0 || BufStart % BufSize != 0) return FlushBuffer();
  // Only one write is in flight at a time: Spare can be taken as the new Buffer only once the job
  // has finished reading it.
  if (!Settle()) return false;
  Pending.Handle = Handle;
  Pending.Position = BufStart;
  Pending.Bytes = Buffer;
  Pending.Count = DirtyEnd;
  const std::int64_t end = BufStart + DirtyEnd;
  Pending.WriteBackCount = 0;
  // With a step of 8192 and windows of 4096, the window at 0 ends at 4096 and gives no hint; the
  // one at 4096 ends at 8192, so the job gets the range 0 to 8192 and the next count begins at
  // 8192.
  if (WriteBackStep > 0 && end - WriteBackFrom >= WriteBackStep) {
    Pending.WriteBackFrom = WriteBackFrom;
    Pending.WriteBackCount = end - WriteBackFrom;
    WriteBackFrom = end;
  }
  Pending.Busy = true;
  // After the swap BufStart and BufEnd still describe the window handed over, while Buffer holds
  // other bytes. The caller must therefore move BufStart and drop the window at once, as Write
  // does.
  std::uint8_t* written = Buffer;
  Buffer = Spare;
  Spare = written;
  Dirty = false;
  // Waited for once the next window is full: the pool's threads take it
  // up between their other jobs.
  WriteJob.Start(PendingWrite::Run, &Pending, platform::Job::Urgency::Soon);
  return true;
}

bool BufferedFileStream::AllocateBuffer(std::uint16_t size) {
  // BufSize is a divisor in the alignment sums (BufStart % BufSize), so it must not be 0.
  if (size == 0) size = 1;
  if (platform::HeapMaxAvail() < size) return false;
  Buffer = static_cast<std::uint8_t*>(platform::HeapAllocate(size));
  if (Buffer == nullptr) return false;
  BufSize = size;
  return true;
}

void BufferedFileStream::Attach(platform::FileHandle handle) {
  Handle = handle;
  DropBuffer();
  BufStart = 0;
  FileLength = 0;
  if (std::uint16_t code = platform::GetFileSize(Handle, FileLength))
    SetError(ErrAccess, static_cast<std::int16_t>(code));
}

// The job's write is settled first, so that the host's answer includes it. Bytes still in the
// window are not counted.
std::int64_t BufferedFileStream::RefreshLength() {
  (void)Settle();
  std::int64_t length = -1;
  if (platform::GetFileSize(Handle, length) != 0) return -1;
  FileLength = length;
  return length;
}

void BufferedFileStream::CloseUnflushed() {
  (void)Settle();
  (void)platform::CloseFile(Handle);
  Handle = platform::NoHandle;
  DropBuffer();
}

platform::FileHandle BufferedFileStream::ReleaseHandle(std::int64_t& length) {
  (void)Settle();
  const platform::FileHandle handle = Handle;
  length = BufStart + BufEnd > FileLength ? BufStart + BufEnd : FileLength;
  Handle = platform::NoHandle;
  DropBuffer();
  return handle;
}

// BufStart is left alone, and with BufPtr at 0 it becomes the stream's position, so callers set it
// to the position they want to keep.
void BufferedFileStream::DropBuffer() {
  BufPtr = 0;
  BufEnd = 0;
  Dirty = false;
  DirtyStart = 0;
  DirtyEnd = 0;
}

bool BufferedFileStream::Ready() {
  // Status is tested first so that a missing handle does not replace an earlier error.
  if (Status != 0) return false;
  if (Handle == platform::NoHandle) {
    SetError(ErrAccess, kInvalidHandle);
    return false;
  }
  return true;
}

void BufferedFileStream::RestoreLength() {
  std::int64_t size = 0;
  if (platform::GetFileSize(Handle, size) == 0 && size > FileLength)
    (void)platform::TruncateFile(Handle, FileLength);
}

bool BufferedFileStream::FlushBuffer() {
  // Settling comes even before the Dirty test: callers go on to read, cut or sync the file and
  // need the job's bytes in it. If it fails, the current window stays dirty and unwritten.
  if (!Settle()) return false;
  if (!Dirty) return true;
  if (std::uint16_t code = platform::WriteFileAt(Handle, BufStart + DirtyStart, Buffer + DirtyStart,
                                                 static_cast<std::uint32_t>(DirtyEnd - DirtyStart))) {
    SetError(ErrAccess, static_cast<std::int16_t>(code));
    RestoreLength();
    return false;
  }
  Dirty = false;
  if (BufStart + DirtyEnd > FileLength) FileLength = BufStart + DirtyEnd;
  // With a step of 65536 and nothing hinted yet, a flush that brings the file to 70000 hints 0 to
  // 70000; the next hint waits until the length reaches 135536. Overwriting inside the known
  // length does not advance this count.
  if (WriteBackStep > 0 && FileLength - WriteBackFrom >= WriteBackStep) {
    platform::StartWriteBack(Handle, WriteBackFrom, FileLength - WriteBackFrom);
    WriteBackFrom = FileLength;
  }
  return true;
}

void BufferedFileStream::Flush() {
  if (!Ready()) return;
  // A window already handed to the job is on its way.
  if (WritingBehind && !Dirty) return;
  (void)FlushBuffer();
}

std::int32_t BufferedFileStream::Position() {
  return static_cast<std::int32_t>(BufStart + BufPtr);
}

std::int32_t BufferedFileStream::Size() {
  // Only unwritten bytes can lie past the end of the file: those in the
  // window and those the job has not finished with.
  std::int64_t end = Dirty ? BufStart + DirtyEnd : 0;
  // Position and Count can be read while the job runs, so asking for the size does not wait for
  // it.
  if (Pending.Busy && Pending.Position + Pending.Count > end) end = Pending.Position + Pending.Count;
  return static_cast<std::int32_t>(end > FileLength ? end : FileLength);
}

void BufferedFileStream::Read(void* buffer, std::uint16_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (count == 0) {
    (void)Ready();
    return;
  }
  if (!Ready()) {
    std::memset(out, 0, count);
    return;
  }
  std::uint16_t take = static_cast<std::uint16_t>(BufEnd - BufPtr);
  if (take > count) take = count;
  std::memcpy(out, Buffer + BufPtr, take);
  BufPtr = static_cast<std::uint16_t>(BufPtr + take);
  out += take;
  count = static_cast<std::uint16_t>(count - take);
  if (count == 0) return;

  // The window is used up: the rest comes from the file.
  std::int64_t position = BufStart + BufPtr;
  // The window is about to be replaced, and the file must hold its unwritten bytes before it is
  // read.
  if (!FlushBuffer()) {
    std::memset(out, 0, count);
    return;
  }
  std::uint32_t done = 0;
  std::uint16_t code = 0;
  // With a buffer of 4096, 1000 bytes left in the window and 10000 wanted, 1000 are copied above
  // and 9000 are read straight into the caller's memory, leaving an empty window behind them.
  if (count >= BufSize) {
    code = platform::ReadFileAt(Handle, position, out, count, done);
    BufStart = position + done;
    DropBuffer();
  } else {
    // The window starts at the position itself, not at a multiple of BufSize: a small read at 5000
    // with a buffer of 4096 loads 5000 to 9096. Write allows for such starts when it works out its
    // limit.
    code = platform::ReadFileAt(Handle, position, Buffer, BufSize, done);
    BufStart = position;
    DropBuffer();
    BufEnd = static_cast<std::uint16_t>(done);
    take = static_cast<std::uint16_t>(done < count ? done : count);
    std::memcpy(out, Buffer, take);
    BufPtr = take;
    // From here done means bytes delivered to the caller in both branches, so the short-read test
    // and the zero fill work for either.
    done = take;
  }
  if (code == 0 && done < count) code = kShortRead;
  if (code != 0) {
    SetError(ErrAccess, static_cast<std::int16_t>(code));
    std::memset(out + done, 0, count - done);
  }
}

void BufferedFileStream::Seek(std::int32_t position) {
  if (!Ready()) return;
  if (position < 0) {
    SetError(ErrAccess, kOtherFailure);
    return;
  }
  // The end of the window counts as inside, so seeking to where the bytes stop keeps the window
  // and appending can go on in it.
  if (position >= BufStart && position <= BufStart + BufEnd) {
    BufPtr = static_cast<std::uint16_t>(position - BufStart);
    return;
  }
  if (!FlushBuffer()) return;
  BufStart = position;
  DropBuffer();
}

void BufferedFileStream::Truncate() {
  if (!Ready()) return;
  std::int64_t position = BufStart + BufPtr;
  // Unwritten bytes before the cut must reach the file, and the job must be finished, or its write
  // could grow the file again afterwards.
  if (!FlushBuffer()) return;
  if (std::uint16_t code = platform::TruncateFile(Handle, position)) {
    SetError(ErrAccess, static_cast<std::int16_t>(code));
    return;
  }
  FileLength = position;
  BufStart = position;
  DropBuffer();
}

void BufferedFileStream::Write(const void* buffer, std::uint16_t count) {
  // The usual case first: a piece that goes on where the window's bytes end
  // and fits before the window's end (healthy, so Ready would change nothing).
  if (Status == 0 && Handle != platform::NoHandle && count > 0 && BufPtr == BufEnd &&
      count <= BufSize - BufStart % BufSize - BufPtr && BufStart + BufPtr + count <= INT32_MAX) {
    // The room is computed in signed 64 bits, so after a read that left BufPtr beyond the aligned
    // limit it is negative and the slower path below is taken.
    std::memcpy(Buffer + BufPtr, buffer, count);
    if (!Dirty) DirtyStart = BufPtr;
    Dirty = true;
    BufPtr = static_cast<std::uint16_t>(BufPtr + count);
    BufEnd = BufPtr;
    DirtyEnd = BufPtr;
    return;
  }
  if (!Ready()) return;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int64_t position = BufStart + BufPtr;
  // The sum is 64-bit and cannot wrap. The check precedes any change, so a refused write leaves
  // window and file as they were.
  if (position + count > INT32_MAX) {
    SetError(ErrAccess, kWriteFailed);
    return;
  }
  // Writing behind, every write goes through the window, to be handed over.
  if (count >= BufSize && !WritingBehind) {
    // Earlier unwritten bytes go out first; the window is dropped once the direct write has
    // succeeded.
    if (!FlushBuffer()) return;
    if (std::uint16_t code = platform::WriteFileAt(Handle, position, in, count)) {
      SetError(ErrAccess, static_cast<std::int16_t>(code));
      RestoreLength();
      return;
    }
    if (position + count > FileLength) FileLength = position + count;
    BufStart = position + count;
    DropBuffer();
    return;
  }
  // The window is filled up to the next multiple of the buffer's size and
  // then flushed, so that a file written from 0 goes out in whole,
  // aligned pieces (which the host writes in larger pages). A refused write
  // adds nothing: when that flush fails, the bytes this write put in the
  // window are taken back. Where they replaced bytes the window already
  // held, those are no longer there to restore, so the window is flushed
  // first and afterwards dropped, to be read from the file again.
  const auto room = static_cast<std::uint16_t>(BufSize - BufStart % BufSize);
  // With a buffer of 4096, a window at 0 filled to 4096 and BufPtr at 4000, writing 200 bytes
  // replaces 96 held bytes and then needs a flush, so this is true. Writing 50 there stays inside
  // the window and it is false.
  const bool overwrites = BufPtr < room && count > room - BufPtr && BufPtr < BufEnd;
  if (overwrites && !FlushBuffer()) return;
  const std::uint16_t savedPtr = BufPtr, savedEnd = BufEnd, savedStart = DirtyStart, savedDirtyEnd = DirtyEnd;
  const bool savedDirty = Dirty;
  bool placed = false;
  while (count > 0) {
    const auto limit = static_cast<std::uint16_t>(BufSize - BufStart % BufSize);
    // A full window is flushed only when another byte arrives, so a write ending exactly at the
    // limit leaves it dirty.
    if (BufPtr >= limit) {
      if (!FlushFullWindow()) {
        if (placed && overwrites) {
          BufStart += savedPtr;
          DropBuffer();
        } else if (placed) {
          BufPtr = savedPtr;
          BufEnd = savedEnd;
          Dirty = savedDirty;
          DirtyStart = savedStart;
          DirtyEnd = savedDirtyEnd;
        }
        return;
      }
      // Adding BufPtr before the drop keeps the position; a window at 4096 filled with 4096 bytes
      // is followed by one at 8192.
      BufStart += BufPtr;
      DropBuffer();
      continue;
    }
    placed = true;
    const std::uint16_t n = count < limit - BufPtr ? count : static_cast<std::uint16_t>(limit - BufPtr);
    std::memcpy(Buffer + BufPtr, in, n);
    // A flush clears Dirty but not the range, so a clean window's old bounds must be ignored; that
    // is why Dirty is set only after both tests. The range is one span: writes at 10 to 20 and 50
    // to 60 give 10 to 60, the bytes between being the window's own contents.
    if (!Dirty || BufPtr < DirtyStart) DirtyStart = BufPtr;
    BufPtr = static_cast<std::uint16_t>(BufPtr + n);
    if (!Dirty || BufPtr > DirtyEnd) DirtyEnd = BufPtr;
    if (BufPtr > BufEnd) BufEnd = BufPtr;
    Dirty = true;
    in += n;
    count = static_cast<std::uint16_t>(count - n);
  }
}

void BufferedFileStream::Close() {
  if (Handle == platform::NoHandle) return;
  (void)Settle();
  // A stream already in error drops its window unwritten. The handle is closed whatever the flush
  // gives, and the first error is the one that stays.
  if (Status == 0) (void)FlushBuffer();
  std::uint16_t code = platform::CloseFile(Handle);
  Handle = platform::NoHandle;
  DropBuffer();
  if (code != 0 && Status == 0) SetError(ErrAccess, static_cast<std::int16_t>(code));
}

// FlushBuffer also waits for the job, so its bytes are covered by the sync. Without an open file
// this returns and sets no error.
void BufferedFileStream::Sync() {
  if (Handle == platform::NoHandle || Status != 0 || !FlushBuffer()) return;
  if (std::uint16_t code = platform::SyncFile(Handle)) SetError(ErrAccess, static_cast<std::int16_t>(code));
}

}  // namespace quombix
