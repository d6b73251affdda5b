/*
 * Brackets each forwarded call with two checks: CheckStatus decides whether the base is called at
 * all, and CheckBase then copies up a failure the call left. Positions and sizes are shifted by
 * StartPos on the way through.
 */
#include "streams/FilterStream.h"

namespace quombix {

FilterStream::FilterStream(Stream* base) : Base(base) {
  if (Base != nullptr) {
    CheckBase();
    // A base that is already in error is not asked, and StartPos stays 0.
    if (Status == 0) StartPos = Base->Position();
  }
  OwnsBase = true;
}

FilterStream::~FilterStream() {
  if (Base == nullptr) return;
  // Must come before the delete, since flushing calls into Base.
  if (!FlushedOnDestroy) FilterStream::Flush();
  if (OwnsBase) delete Base;
}

bool FilterStream::CheckStatus() {
  if (Base == nullptr) return false;
  if (Status == 0 && Base->Status != 0) Base->ClearError();
  return Status == 0;
}

void FilterStream::CheckBase() {
  if (Base->Status != 0) SetError(ErrBase, Base->Status);
}

void FilterStream::Flush() {
  if (!CheckStatus()) return;
  Base->Flush();
  CheckBase();
}

std::int32_t FilterStream::Position() {
  if (!CheckStatus()) return 0;
  std::int32_t p = Base->Position();
  CheckBase();
  // With StartPos 100, base position 130 is reported as 30; Seek(30) adds the 100 back.
  return p - StartPos;
}

std::int32_t FilterStream::Size() {
  if (!CheckStatus()) return 0;
  std::int32_t s = Base->Size();
  CheckBase();
  return s - StartPos;
}

void FilterStream::Read(void* buffer, std::uint16_t count) {
  if (!CheckStatus()) return;
  Base->Read(buffer, count);
  CheckBase();
}

void FilterStream::Seek(std::int32_t position) {
  if (!CheckStatus()) return;
  Base->Seek(position + StartPos);
  CheckBase();
}

void FilterStream::Truncate() {
  if (!CheckStatus()) return;
  Base->Truncate();
  CheckBase();
}

void FilterStream::Write(const void* buffer, std::uint16_t count) {
  if (!CheckStatus()) return;
  Base->Write(buffer, count);
  CheckBase();
}

}  // namespace quombix
