#include "pophelp/ConvertedIndex.h"

#include <new>

#include "driver/FirstEmphasis.h"
#include "streams/NullStream.h"
#include "writer/TphRecords.h"

namespace quombix::pophelp {

namespace {
constexpr std::uint32_t TitleItemBytes = 4;  // item number, length byte, closing 0x00
}  // namespace

// A failed allocation leaves index_ null; the Add methods then return false and IndexBodySize
// returns 0.
ConvertedIndex::ConvertedIndex() : strings_(new (std::nothrow) StringPool()) {
  if (strings_ != nullptr) index_.reset(new (std::nothrow) KeywordIndex(32, 32, strings_.get()));
}

ConvertedIndex::~ConvertedIndex() {
  index_.reset();  // before the pool its entries refer to
}

std::uint32_t ConvertedIndex::TitleLength(const std::uint8_t* text, std::uint32_t length) {
  return static_cast<std::uint32_t>(FirstEmphasis(text, length).size());
}

bool ConvertedIndex::AddTopic(const PString& keyword, std::uint32_t titleLength, std::uint16_t target) {
  if (index_ == nullptr) return false;
  if (titleLength > 0) titleBytes_ += TitleItemBytes + titleLength;
  return index_->AddEntry(keyword, PString(), target);
}

bool ConvertedIndex::AddIndexTopic(const PString& keyword, std::uint16_t target) {
  return index_ != nullptr && index_->AddEntry(keyword, PString(), target);
}

std::uint32_t ConvertedIndex::IndexBodySize() const {
  if (index_ == nullptr) return 0;
  NullStream measure(0);
  WriteIndexBody(measure, *index_);
  return static_cast<std::uint32_t>(measure.Size());
}

// The file's title is an item of its own, counted even when empty.
std::uint32_t ConvertedIndex::TitlesBodySize(const PString& fileTitle) const {
  return TitleItemBytes + static_cast<std::uint32_t>(fileTitle.size()) + titleBytes_;
}

}  // namespace quombix::pophelp
