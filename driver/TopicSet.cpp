#include "driver/TopicSet.h"

#include <cstring>

namespace quombix {

TopicSet::~TopicSet() { platform::HeapRelease(items_, capacity_ * sizeof(std::uint16_t)); }

// A lower bound without a branch per step: every cross reference of every
// topic is looked up here, and the steps' outcomes are unpredictable.
bool TopicSet::Search(std::uint16_t topic, std::uint16_t& position) const {
  const auto wanted = static_cast<std::int16_t>(topic);
  std::size_t first = 0;  // every item before it is smaller than wanted
  std::size_t n = count_;
  while (n > 1) {
    const std::size_t half = n / 2;
    first = static_cast<std::int16_t>(items_[first + half - 1]) < wanted ? first + half : first;
    n -= half;
  }
  if (n == 1 && static_cast<std::int16_t>(items_[first]) < wanted) ++first;
  position = static_cast<std::uint16_t>(first);
  return first < count_ && static_cast<std::int16_t>(items_[first]) == wanted;
}

bool TopicSet::Insert(std::uint16_t topic) {
  std::uint16_t position;
  if (Search(topic, position)) return true;
  if (count_ == capacity_) {
    if (capacity_ >= MaxCount) return false;
    auto grown = static_cast<std::uint16_t>(capacity_ + Delta);
    auto* items = static_cast<std::uint16_t*>(platform::HeapAllocate(grown * sizeof(std::uint16_t)));
    if (items == nullptr) return false;
    if (count_ > 0) std::memcpy(items, items_, count_ * sizeof(std::uint16_t));
    platform::HeapRelease(items_, capacity_ * sizeof(std::uint16_t));
    items_ = items;
    capacity_ = grown;
  }
  std::memmove(items_ + position + 1, items_ + position, (count_ - position) * sizeof(std::uint16_t));
  items_[position] = topic;
  ++count_;
  return true;
}

}  // namespace quombix
