#include "driver/TopicSet.h"

#include <cstring>

namespace quombix {

TopicSet::~TopicSet() { platform::HeapRelease(items_, capacity_ * sizeof(std::uint16_t)); }

bool TopicSet::Search(std::uint16_t topic, std::uint16_t& position) const {
  int low = 0;
  int high = count_ - 1;
  auto wanted = static_cast<std::int16_t>(topic);
  while (low <= high) {
    int mid = (low + high) / 2;
    auto item = static_cast<std::int16_t>(items_[mid]);
    if (item < wanted) {
      low = mid + 1;
    } else if (item > wanted) {
      high = mid - 1;
    } else {
      position = static_cast<std::uint16_t>(mid);
      return true;
    }
  }
  position = static_cast<std::uint16_t>(low);
  return false;
}

bool TopicSet::Insert(std::uint16_t topic) {
  std::uint16_t position;
  if (Search(topic, position)) return true;
  if (count_ == capacity_) {
    if (capacity_ > 0xFFFF - Delta) return false;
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
