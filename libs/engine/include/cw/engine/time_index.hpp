// A sorted list of times with a bucket table over their range, so that the
// place of a time among them is found by one lookup and a binary search over
// the few times of its bucket (over all of them at worst, when the times
// crowd into one bucket): O(1) for times spread like slice bounds, O(log n)
// always. Searches allocate nothing; the index is immutable once built and
// may be read from any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cw::engine::detail {

class TimeIndex {
 public:
  TimeIndex() = default;
  // `sorted` must be in ascending order and hold no NaN.
  explicit TimeIndex(std::vector<double> sorted);

  [[nodiscard]] std::size_t size() const { return times_.size(); }
  [[nodiscard]] std::span<const double> times() const { return times_; }

  // How many times are at or below `t` (the place of the first time greater
  // than `t`). `t` must not be NaN.
  [[nodiscard]] std::size_t count_up_to(double t) const {
    if (times_.empty()) return 0;
    std::size_t b = bucket(t);
    auto first = times_.begin() + first_in_bucket_[b];
    auto last = times_.begin() + first_in_bucket_[b + 1];
    return static_cast<std::size_t>(std::upper_bound(first, last, t) - times_.begin());
  }

 private:
  // Non-decreasing in t, so every time of a lower bucket is below t and
  // every time of a higher one above it. An infinite time times a zero
  // scale (all times alike) is not a number and goes to bucket 0.
  [[nodiscard]] std::size_t bucket(double t) const {
    double u = (t - low_) * buckets_per_ms_;
    if (!(u > 0)) return 0;
    return u < last_bucket_ ? static_cast<std::size_t>(u) : static_cast<std::size_t>(last_bucket_);
  }

  std::vector<double> times_;
  std::vector<std::uint32_t> first_in_bucket_;  // per bucket, and one past the last
  double low_ = 0;
  double buckets_per_ms_ = 0;
  double last_bucket_ = 0;
};

}  // namespace cw::engine::detail
