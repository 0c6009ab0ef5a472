#include "cw/engine/time_index.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace cw::engine::detail {

TimeIndex::TimeIndex(std::vector<double> sorted) : times_(std::move(sorted)) {
  if (times_.empty()) return;
  // Offsets are 32-bit to keep the table small; a scene never has billions
  // of slices.
  if (times_.size() >= std::numeric_limits<std::uint32_t>::max()) std::abort();
  std::size_t buckets = times_.size();
  // The buckets span the finite times; infinite ones land in the end buckets.
  auto finite = [](double t) { return std::isfinite(t); };
  auto lo = std::find_if(times_.begin(), times_.end(), finite);
  auto hi = std::find_if(times_.rbegin(), times_.rend(), finite);
  if (lo != times_.end() && *hi > *lo) {
    low_ = *lo;
    buckets_per_ms_ = static_cast<double>(buckets) / (*hi - *lo);
    if (!std::isfinite(buckets_per_ms_)) buckets_per_ms_ = 0;
  } else {
    buckets = 1;
  }
  last_bucket_ = static_cast<double>(buckets - 1);

  first_in_bucket_.resize(buckets + 1);
  std::size_t p = 0;
  for (std::size_t b = 0; b <= buckets; ++b) {
    while (p < times_.size() && bucket(times_[p]) < b) ++p;
    first_in_bucket_[b] = static_cast<std::uint32_t>(p);
  }
}

}  // namespace cw::engine::detail
