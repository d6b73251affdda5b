#pragma once
// A stream over a host file through a buffer from the platform heap. The
// buffer is a window onto the file at BufStart: reads are served from it and
// writes land in it until it is flushed. A window being written ends at the
// next multiple of the buffer's size, and a flush writes only the bytes
// changed since the last one, so a file written from 0 goes out in whole,
// aligned pieces. Transfers of at least the buffer's size go straight to the
// file. The stream owns its handle and closes it when destroyed (after
// flushing) or by Close.
//
// Every transfer is one positional file call (the handle's own position is
// never used), so moving about the file costs no calls of its own.
//
// Every failed file call leaves ErrAccess with the DOS-style code (100 for a
// read that found fewer bytes than asked for). While Status is non-zero, the
// operations do nothing (a read zero-fills its buffer).

#include "platform/FileSystem.h"
#include "platform/JobPool.h"
#include "streams/Stream.h"

namespace quombix {

class BufferedFileStream : public Stream {
 public:
  // The factories yield nullptr only when the heap cannot supply the stream
  // or its buffer. A file that cannot be opened gives a stream without a
  // handle whose Status is ErrAccess with the DOS code.
  //
  // Creates the file, or truncates an existing one.
  static BufferedFileStream* Create(const PString& name, std::uint16_t bufferSize);
  // Opens an existing file read-write, positioned at 0.
  static BufferedFileStream* Open(const PString& name, std::uint16_t bufferSize);
  // Takes over an open read-write handle; the stream is positioned at 0. On
  // nullptr the handle stays with the caller.
  static BufferedFileStream* OnHandle(platform::FileHandle handle, std::uint16_t bufferSize);
  // Flushes, closes the handle and frees the buffer; failures are not reported
  // (use Close to see them).
  ~BufferedFileStream() override;

  // Writes the buffer's unwritten bytes to the file.
  void Flush() override;
  std::int32_t Position() override;
  // The file's size including bytes still in the buffer.
  std::int32_t Size() override;
  void Read(void* buffer, std::uint16_t count) override;
  // Any position from 0 up, also past the end (a later write fills the gap with zeros).
  void Seek(std::int32_t position) override;
  void Truncate() override;
  // A write that would take the position past 2^31 - 1 fails with 101.
  void Write(const void* buffer, std::uint16_t count) override;

  // Flushes (while healthy) and closes the handle. A failure of either stays
  // in Status; later operations fail with ErrAccess 6 (invalid handle).
  void Close();
  // Flushes (while healthy) and forces the file's contents out to the disk,
  // so that a crash of the machine cannot leave the file shorter than
  // written. A failure stays in Status.
  void Sync();
  // From now on, each time another `bytes` have been written past the part
  // already handed over, the host is asked to start writing them to the
  // disk, so that Sync at the end waits for little. 0 turns it off.
  void WriteBackEvery(std::int32_t bytes) { WriteBackStep = bytes; }
  // From now on, a window filled by writing from its start to its end is
  // written to the file by a job of the pool, while writing goes on in a
  // second buffer; every write goes through the window, and a Flush with
  // nothing new to write does not wait. A failure of that write shows at
  // the next operation that writes, reads the file, syncs or closes, as
  // that operation's own. Without threads, or without the memory for the
  // buffer and the thread, nothing changes. For a file written from start
  // to end: the output, the builder's store.
  void WriteBehind();
  // Whether the stream still has its file open.
  bool IsOpen() const { return Handle != platform::NoHandle; }

 protected:
  BufferedFileStream() = default;
  // The one way every file stream is made: `stream`, just allocated (this
  // type or a descendant, with no file yet), gets a buffer of bufferSize
  // bytes. nullptr, the stream destroyed, when either could not be had.
  template <typename T>
  static T* WithBuffer(T* stream, std::uint16_t bufferSize) {
    if (stream != nullptr && !stream->AllocateBuffer(bufferSize)) {
      delete stream;
      return nullptr;
    }
    return stream;
  }
  // Starts using an open handle, positioned at 0 with an empty window.
  void Attach(platform::FileHandle handle);
  // The open file, for host calls the stream does not make itself.
  platform::FileHandle FileHandle() const { return Handle; }
  // Asks the host for the file's length and takes it as known; -1 when the
  // host cannot tell (nothing is recorded then).
  std::int64_t RefreshLength();
  // Closes the handle without writing the window, which is forgotten.
  void CloseUnflushed();
  // Gives up the handle, unclosed, without writing the window; the caller
  // closes it. The file's length as far as known is in length.
  platform::FileHandle ReleaseHandle(std::int64_t& length);

 private:
  [[nodiscard]] bool AllocateBuffer(std::uint16_t size);
  // Forgets the window without writing it.
  void DropBuffer();
  // False (with the error set) when the stream cannot be used.
  bool Ready();
  // Writes a dirty window; false with the error set on failure.
  bool FlushBuffer();
  // After a failed write that may have grown the file part of the way,
  // cuts it back so that a refused write adds nothing.
  void RestoreLength();
  // FlushBuffer for a whole window, by a job when writing behind.
  bool FlushFullWindow();
  // Waits for the job's write and takes its result: false with the error
  // set when it failed.
  bool Settle();

  // A window being written by the job.
  struct PendingWrite {
    platform::FileHandle Handle = platform::NoHandle;
    std::int64_t Position = 0;
    const std::uint8_t* Bytes = nullptr;
    std::uint32_t Count = 0;
    std::int64_t WriteBackFrom = 0;  // the hint's start, when one is due
    std::int64_t WriteBackCount = 0;
    std::uint16_t Code = 0;          // of the write, once done
    bool Busy = false;               // handed over and not yet settled
    static void Run(void* self);
  };

  platform::FileHandle Handle = platform::NoHandle;  // the open file, owned
  std::uint8_t* Buffer = nullptr;  // BufSize bytes from the platform heap
  std::uint16_t BufSize = 0;       // bytes of Buffer
  std::int64_t BufStart = 0;       // file position of Buffer[0]
  std::uint16_t BufPtr = 0;        // current position within the buffer, <= BufEnd
  std::uint16_t BufEnd = 0;        // bytes of the window that hold file contents
  bool Dirty = false;              // the window holds bytes not yet written:
  std::uint16_t DirtyStart = 0;    // those from DirtyStart
  std::uint16_t DirtyEnd = 0;      // up to here (a flush writes only these)
  std::int64_t FileLength = 0;     // length of the file on disk as far as known
  std::int32_t WriteBackStep = 0;  // see WriteBackEvery
  std::int64_t WriteBackFrom = 0;  // the file's bytes before this were handed to the host's write-back
  bool WritingBehind = false;      // see WriteBehind
  std::uint8_t* Spare = nullptr;   // the second buffer (BufSize bytes), while WritingBehind
  PendingWrite Pending;
  platform::Job WriteJob;          // writes Pending; last, so that it is waited for first
};

}  // namespace quombix
