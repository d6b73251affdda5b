#include "driver/TopicSet.h"

#include <cstring>

namespace quombix {

TopicSet::~TopicSet() { platform::HeapRelease(Items, Capacity * sizeof(std::uint16_t)); }

// A lower bound without a branch per step: every cross reference of every
// topic is looked up here, and the steps' outcomes are unpredictable.
bool TopicSet::Search(std::uint16_t topic, std::uint16_t& position) const {
  const auto wanted = static_cast<std::int16_t>(topic);
  // Most sets have no gaps below most of their numbers: where the number
  // would stand without gaps is where it stands.
  if (Count_ > 0) {
    const std::int32_t guess = wanted - static_cast<std::int16_t>(Items[0]);
    if (guess >= 0 && guess < Count_ && Items[guess] == topic) {
      position = static_cast<std::uint16_t>(guess);
      return true;
    }
    // Numbers arrive in ascending order while the set is filled.
    if (static_cast<std::int16_t>(Items[Count_ - 1]) < wanted) {
      position = Count_;
      return false;
    }
  }
  std::size_t first = 0;  // every item before it is smaller than wanted
  std::size_t n = Count_;
  while (n > 1) {
    const std::size_t half = n / 2;
    first = static_cast<std::int16_t>(Items[first + half - 1]) < wanted ? first + half : first;
    n -= half;
  }
  if (n == 1 && static_cast<std::int16_t>(Items[first]) < wanted) ++first;
  position = static_cast<std::uint16_t>(first);
  return first < Count_ && static_cast<std::int16_t>(Items[first]) == wanted;
}

bool TopicSet::Insert(std::uint16_t topic) {
  std::uint16_t position;
  if (Search(topic, position)) return true;
  if (Count_ == Capacity) {
    if (Capacity >= MaxCount) return false;
    auto grown = static_cast<std::uint16_t>(Capacity + Delta);
    // In place where the heap can: copying the set at every step would cost
    // in proportion to the topics squared.
    void* items = Items == nullptr
                      ? platform::HeapAllocate(grown * sizeof(std::uint16_t))
                      : platform::HeapResize(Items, Capacity * sizeof(std::uint16_t), grown * sizeof(std::uint16_t));
    if (items == nullptr) return false;
    Items = static_cast<std::uint16_t*>(items);
    Capacity = grown;
  }
  if (position < Count_)
    std::memmove(Items + position + 1, Items + position, (Count_ - position) * sizeof(std::uint16_t));
  Items[position] = topic;
  ++Count_;
  return true;
}

}  // namespace quombix
