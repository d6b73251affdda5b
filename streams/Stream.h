#pragma once
// The positioned byte stream that every piece of storage in the program is,
// and the contract every stream keeps (filters, storage streams and the
// buffered file alike).
//
// Status and StatusInfo: 0 and 0 while the stream is healthy. A failure sets
// Status to one of the codes below and StatusInfo to its detail (a host or
// driver code, the failed base's Status, or 0), and they stay until the
// owner calls ClearError: the first failure is what the owner finds. Streams
// never throw and never print.
//
// On failure each operation leaves the error and:
//   Read      a buffer whose unread bytes must not be used (most streams
//             zero them).
//   Seek      the position where it was.
//   Write     for a storage stream (memory, expanded or extended memory, a
//             file), a write that does not fit is refused whole: nothing is
//             added, size and position stay as they were, and so a work
//             stream can take the write to new storage instead. A filter
//             forwards what it can; its header says what a refusal beneath
//             it leaves.
//   Truncate  the size as it was; types that cannot truncate refuse with
//             ErrTruncate.
// While Status is non-zero a stream may skip its operations (filters and the
// file streams do; each header says so).
//
// Streams live on the platform heap (`new (std::nothrow)`), are owned by
// exactly one owner and are not copyable.

#include <cstdint>

#include "platform/Heap.h"
#include "platform/PString.h"

namespace quombix {

// Status codes.
constexpr std::int16_t ErrAccess = -1;    // a file call failed; info: DOS error code
constexpr std::int16_t ErrInit = -2;      // storage could not be created; info: driver code
constexpr std::int16_t ErrRead = -3;      // read or seek past the end
constexpr std::int16_t ErrWrite = -4;     // a write that does not fit
constexpr std::int16_t ErrBase = 3;       // a filter's base failed; info: the base's Status
constexpr std::int16_t ErrTruncate = 7;   // a chain asked to truncate inside its first part
constexpr std::int16_t ErrSecond = 8;     // a chain's second part failed; info: its Status

class Stream : public HeapObject {
 public:
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  virtual ~Stream() = default;

  // Records a failure; nothing else happens (no message, no callback).
  virtual void SetError(std::int16_t code, std::int16_t info) {
    Status = code;
    StatusInfo = info;
  }
  // Pushes buffered data to the medium. The base has nothing to push.
  virtual void Flush() {}
  virtual std::int32_t Position() = 0;
  virtual std::int32_t Size() = 0;
  // Fills count bytes of buffer from the position on.
  virtual void Read(void* buffer, std::uint16_t count) = 0;
  virtual void Seek(std::int32_t position) = 0;
  // Makes the current position the end. Types without truncation refuse
  // with ErrTruncate; nothing in the program truncates them.
  virtual void Truncate() { SetError(ErrTruncate, 0); }
  virtual void Write(const void* buffer, std::uint16_t count) = 0;

  void ClearError() {
    Status = 0;
    StatusInfo = 0;
  }
  // Moves count bytes from source to this stream in pieces of 1024 bytes,
  // without looking at either status between pieces.
  void CopyFrom(Stream& source, std::int32_t count);
  // The length byte and the characters; a missing string (nullptr) is one 0 byte.
  void WriteString(const PString* s);

  std::int16_t Status = 0;      // 0 while healthy, else the first failure not cleared
  std::int16_t StatusInfo = 0;  // detail of Status
};

}  // namespace quombix
