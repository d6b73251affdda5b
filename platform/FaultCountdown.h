#pragma once
// The fault control that tests put on a host service (the heap, expanded
// memory, the XMS driver, file reservations): "the next n calls succeed,
// then m fail". Unarmed, every call succeeds.

#include <cstdint>

namespace quombix::platform {

class FaultCountdown {
 public:
  // The next `successes` calls succeed and the `failures` after them fail
  // (failures = 0: every later call fails).
  void Arm(std::uint64_t successes, std::uint64_t failures) {
    armed_ = true;
    successes_ = successes;
    failures_ = failures;
  }
  void Disarm() { armed_ = false; }

  // Counts one call; true when it is to fail.
  [[nodiscard]] bool Refuse() {
    if (!armed_) return false;
    if (successes_ > 0) {
      --successes_;
      return false;
    }
    if (failures_ > 0 && --failures_ == 0) armed_ = false;
    return true;
  }
  // Whether the next call would fail, without counting it.
  bool NextRefused() const { return armed_ && successes_ == 0; }

 private:
  bool armed_ = false;
  std::uint64_t successes_ = 0;  // calls still to succeed before failing
  std::uint64_t failures_ = 0;   // calls still to fail (0 = all)
};

}  // namespace quombix::platform
