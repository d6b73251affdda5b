#include "writer/CodingJob.h"

#include "streams/MemoryStream.h"

namespace quombix {
namespace {

// The most bytes `characters` of text and the end byte can code to: three
// nibbles a character at most (an escaped one; a run codes two or more in
// five), and the last byte's padding.
std::uint32_t CodedBound(std::uint32_t characters) { return (3 * (characters + 1) + 1) / 2; }

}  // namespace

void CodingJob::Clear() {
  Count = 0;
  TextTotal = 0;
  StoredUsed = 0;
  CodedUsed = 0;
}

bool CodingJob::Takes(std::uint16_t textLength, std::uint16_t listLength) const {
  if (Count == 0) return true;
  if (Full() || TextTotal >= EnoughText) return false;
  const std::uint32_t bound = CodedBound(textLength);
  return bound <= MaxRecordBody && CodedUsed + bound <= CodedSize &&
         StoredUsed + textLength + listLength <= StoredSize;
}

CodingJob::Topic& CodingJob::Add(std::uint16_t textLength, std::uint16_t listLength) {
  Topic& t = Topics[Count++];
  t = Topic{};
  t.Stored = true;
  t.Text = StoredUsed;
  t.TextLength = textLength;
  t.ListLength = listLength;
  const std::uint32_t bound = CodedBound(textLength);
  t.Coded = StoredSize + CodedUsed;
  t.Room = bound <= MaxRecordBody ? bound : MaxRecordBody;
  StoredUsed += static_cast<std::uint32_t>(textLength) + listLength;
  CodedUsed += t.Room;
  TextTotal += textLength;
  return t;
}

void CodingJob::AddList(Topic& t, std::uint16_t listLength) {
  t.ListLength = listLength;
  StoredUsed += listLength;
}

CodingJob::Topic& CodingJob::AddEmpty() {
  Topic& t = Topics[Count++];
  t = Topic{};
  return t;
}

void CodingJob::Code(void* context) {
  auto& job = *static_cast<CodingJob*>(context);
  for (unsigned k = 0; k < job.Count; ++k) {
    Topic& t = job.Topics[k];
    if (!t.Read) continue;
    MemoryStream coded(job.Block + t.Coded, static_cast<std::uint16_t>(t.Room));
    t.Result = CodeStoredText(job.Block + t.Text, t.TextLength, *job.Table, coded);
    t.CodedLength = coded.Length;
  }
}

}  // namespace quombix
