#pragma once
// A stream that forwards every operation to a base stream, with the base's
// position at construction as its own position 0.
//
// Errors travel in two steps: a base failure is copied up right after the
// forwarded call as ErrBase with the base's code as detail, after which the
// filter does nothing; once the owner clears the filter's error, the next
// forwarding operation clears the base's stale error before forwarding.

#include "streams/Stream.h"

namespace quombix {

class FilterStream : public Stream {
 public:
  // base may be nullptr only for a descendant that then sets an error itself.
  explicit FilterStream(Stream* base);
  ~FilterStream() override;

  void Flush() override;
  std::int32_t Position() override;
  std::int32_t Size() override;
  void Read(void* buffer, std::uint16_t count) override;
  void Seek(std::int32_t position) override;
  void Truncate() override;
  void Write(const void* buffer, std::uint16_t count) override;

  // Clears a stale base error while the filter is healthy; true when healthy.
  virtual bool CheckStatus();
  // Copies a base failure up as ErrBase.
  void CheckBase();

  Stream* Base = nullptr;     // receives all data; owned when OwnsBase
  std::int32_t StartPos = 0;  // base position that is the filter's position 0
  bool OwnsBase = false;      // destroying the filter destroys Base

 protected:
  // A descendant that replaces Flush runs its own Flush in its destructor and
  // sets this, so that the base part does not flush a second time.
  bool FlushedOnDestroy = false;
};

}  // namespace quombix
