// One process-wide value behind a lock of its own, only ever copied or
// replaced whole, so a reader never sees half of a change.
#pragma once

#include <mutex>
#include <utility>

namespace cw::studio {

template <typename T>
class LockedSlot {
 public:
  explicit LockedSlot(T initial = {}) : value_(std::move(initial)) {}
  [[nodiscard]] T copy() {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // The old value is dropped after the lock is released.
  void replace(T value) {
    {
      std::lock_guard lock(mutex_);
      std::swap(value_, value);
    }
  }
  // Runs `f` on the value under the lock.
  template <typename F>
  auto with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace cw::studio
