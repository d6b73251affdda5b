#pragma once
// The ascending set of source topic numbers that have text. A topic at
// position k becomes target topic k + 2. Numbers compare as signed 16-bit
// values. Storage comes from the platform heap: 128 numbers at first, then
// 128 more at a time.

#include <cstdint>

#include "platform/Heap.h"

namespace quombix {

class TopicSet {
 public:
  TopicSet() = default;
  ~TopicSet();
  TopicSet(const TopicSet&) = delete;
  TopicSet& operator=(const TopicSet&) = delete;

  // Inserts topic unless present; false when the set could not grow.
  [[nodiscard]] bool Insert(std::uint16_t topic);
  std::uint16_t Count() const { return Count_; }
  // REQUIRES: position < Count().
  std::uint16_t At(std::uint16_t position) const { return Items[position]; }
  // Whether topic is present; position is where it is or would be inserted.
  bool Search(std::uint16_t topic, std::uint16_t& position) const;

  static constexpr std::uint16_t Delta = 128;
  // The most numbers the set holds (its 16-bit capacity in whole steps).
  static constexpr std::uint16_t MaxCount = 0xFFFF / Delta * Delta;

 private:
  std::uint16_t* Items = nullptr;
  std::uint16_t Count_ = 0;
  std::uint16_t Capacity = 0;
};

}  // namespace quombix
