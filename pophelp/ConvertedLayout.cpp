#include "pophelp/ConvertedLayout.h"

#include <new>

#include "streams/NullStream.h"
#include "writer/TphFormat.h"

namespace quombix::pophelp {

ConvertedLayout::ConvertedLayout() : counter_(new (std::nothrow) CharCounter()) {}

ConvertedLayout::~ConvertedLayout() = default;

std::uint32_t ConvertedLayout::FirstTopicAt(std::uint32_t slots, std::uint32_t indexBody, std::uint32_t titlesBody) {
  return static_cast<std::uint32_t>(TopicTableRecordOffset + RecordHeadSize + 2 + 3 * slots + RecordHeadSize +
                                    indexBody + RecordHeadSize + titlesBody);
}

std::uint32_t ConvertedLayout::MostCoded(std::uint32_t length) { return (3 * (length + 1) + 1) / 2; }

void ConvertedLayout::Count(std::string_view text) {
  if (counter_ != nullptr) CountBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), *counter_);
  characters_ += text.size();
}

std::uint64_t ConvertedLayout::MostCodedTotal(std::uint32_t texts) const {
  bool inTable[256] = {};
  for (std::uint8_t c : table_->Chars) inTable[c] = true;
  std::uint64_t runs = 0;
  std::uint64_t nibbles = 0;
  for (unsigned c = 0; c < 256; ++c) {
    const auto n = static_cast<std::uint64_t>(counter_->Count(static_cast<std::uint8_t>(c)));
    runs += n;
    nibbles += inTable[c] ? n : 3 * n;
  }
  nibbles += 2 * (characters_ > runs ? characters_ - runs : 0);
  return nibbles / 2 + 1 + 3u * std::uint64_t{texts};
}

bool ConvertedLayout::FitTable(std::uint32_t first) {
  next_ = first;
  if (counter_ != nullptr) table_.reset(BuildTable(*counter_));
  return table_ != nullptr;
}

std::uint32_t ConvertedLayout::Place(std::string_view text, std::uint32_t links) {
  const auto at = static_cast<std::uint32_t>(next_ < 0xFFFFFFFFu ? next_ : 0xFFFFFFFFu);
  NullStream measure(0);
  {
    CompressStream coder(&measure, table_.get());
    coder.OwnsBase = false;
    coder.Write(text.data(), static_cast<std::uint16_t>(text.size()));
    coder.Write(&EndOfText, 1);
    coder.Flush();
  }
  next_ += 2 * RecordHeadSize + static_cast<std::uint32_t>(measure.Size()) + CrossRefHeaderSize + 2u * links;
  return at;
}

}  // namespace quombix::pophelp
